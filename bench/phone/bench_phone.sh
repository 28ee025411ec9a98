#!/usr/bin/env bash
# Battery: CPU time over wall time of the real game with an idle rider in the world, under Xvfb, at the display's
# refresh rate as the cap, first shown (running), then with its window hidden (paused, as a phone's home button
# does), measured in the same run:
#   BENCH phone.idle_cpu_share <cores> cores       the whole process while an idle rider is drawn (aim: <= 1/3)
#   BENCH phone.idle_game_cpu_share <cores> cores  of that, the game's own threads (all but the GL driver's)
#   BENCH phone.idle_gl_cpu_share <cores> cores    of that, Mesa llvmpipe's drawing threads (a phone's GPU does this)
#   BENCH phone.idle_fps <fps> fps                 frames drawn per second meanwhile (the cap holds it)
#   BENCH phone.paused_cpu_share <cores> cores     the whole process while the window is hidden
#   BENCH phone.paused_over_idle <ratio> x         paused against running
#   BENCH phone.idle_headless_cpu_share <cores> cores  the same rider without a window at 60 frames a second: the
#                                                  game's own code, with no GL driver at all
# The game runs as a local host in its own network namespace (its fixed port stays there). Needs root for the
# namespace, xdotool to hide the window, and a display (started with xvfb-run when there is none).
# PHONE_BENCH_SECONDS sets each measured stretch (default 6); PHONE_BENCH_QUALITY=0|1|2 rides at that quality
# level (high, medium, low; default: the game's default, high).
set -euo pipefail
game="@RL_GAME@"
seconds="${PHONE_BENCH_SECONDS:-6}"
names=(phone.idle_cpu_share phone.idle_game_cpu_share phone.idle_gl_cpu_share phone.idle_fps phone.paused_cpu_share
       phone.paused_over_idle phone.idle_headless_cpu_share)
if [ "${1:-}" = "--list" ]; then printf '%s\n' "${names[@]}"; exit 0; fi
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$@"; fi
for tool in xdotool unshare ip; do
  command -v "$tool" >/dev/null || { echo "phone bench: $tool is missing (scripts/setup installs it); skipping" >&2; exit 0; }
done
if ! unshare -n true 2>/dev/null; then echo "phone bench: cannot make a network namespace (needs root); skipping" >&2; exit 0; fi

work=$(mktemp -d)
pid=""
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; rm -rf "$work"; }
trap cleanup EXIT
if [ -n "${PHONE_BENCH_QUALITY:-}" ]; then
  mkdir -p "$work/data"
  printf '{"format": 1, "values": {"Quality": {"i": %d}}}\n' "$PHONE_BENCH_QUALITY" > "$work/data/prefs.json"
fi
# Sound to a file nobody reads, so no device is needed; the services address is closed (nothing is asked).
printf '[general]\ndrivers=wave\n[wave]\nfile=%s/out.wav\n' "$work" > "$work/alsoft.conf"
ALSOFT_CONF="$work/alsoft.conf" unshare -n sh -c 'ip link set lo up && exec "$0" --world --no-ads --services http://127.0.0.1:9 --data-dir "$1"' \
  "$game" "$work/data" 2> "$work/log" >/dev/null &
pid=$!

window=""
for _ in $(seq 1 200); do
  window=$(xdotool search --pid "$pid" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "phone bench: the game ended early:" >&2; tail -5 "$work/log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "phone bench: no game window appeared" >&2; exit 1; }

# CPU ticks of the game process (user + system, every thread that ever ran), of its llvmpipe threads (named
# "llvmpipe-N"; they live as long as the GL context) and a wall clock, all read now.
ticks() { awk '{ print $14 + $15 }' "$1" 2>/dev/null || echo 0; }
sample() {
  local total gl=0 t
  total=$(ticks "/proc/$pid/stat")
  for t in /proc/"$pid"/task/*; do
    case "$(cat "$t/comm" 2>/dev/null)" in llvmpipe-*) gl=$((gl + $(ticks "$t/stat"))) ;; esac
  done
  echo "$total $gl $(date +%s.%N)"
}
# share A B: cores used between two samples, as "total gl"
share() {
  awk -v a="$1" -v b="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN {
    split(a, x, " "); split(b, y, " "); wall = y[3] - x[3]
    printf "%.4f %.4f", (y[1] - x[1]) / hz / wall, (y[2] - x[2]) / hz / wall }'
}
# wait_for PATTERN N: waits (up to 5 s) until the log has N lines matching PATTERN; prints the frame number of the
# last one and the wall clock when it was seen.
wait_for() {
  local line
  for _ in $(seq 1 100); do
    if [ "$(grep -c "$1" "$work/log")" -ge "$2" ]; then
      line=$(grep "$1" "$work/log" | tail -1)
      echo "$(echo "$line" | sed -E 's/.*at frame ([0-9]+).*/\1/') $(date +%s.%N)"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  return 1
}

sleep 4   # the scene loads and the rider settles
xdotool windowunmap "$window"
wait_for '] Paused at frame' 1 >/dev/null || { echo "phone bench: hiding the window did not pause the game" >&2; exit 1; }
sleep 0.5
a=$(sample); sleep "$seconds"; b=$(sample)
paused=$(share "$a" "$b")
xdotool windowmap "$window"
resumed=$(wait_for '] Resumed at frame' 1) || { echo "phone bench: showing the window did not resume the game" >&2; exit 1; }
sleep 0.5
a=$(sample); sleep "$seconds"; b=$(sample)
running=$(share "$a" "$b")
xdotool windowunmap "$window"
again=$(wait_for '] Paused at frame' 2) || { echo "phone bench: the game did not survive the resume" >&2; exit 1; }

kill "$pid"; wait "$pid" 2>/dev/null || true

# The same idle rider with nothing drawn (no window: the frame is still built, but no GL driver runs), paced at
# 60 frames a second as on a 60 Hz display: what the game's own code costs, whatever draws the pixels.
unshare -n sh -c 'ip link set lo up && exec "$0" --world --headless --no-ads --services http://127.0.0.1:9 --data-dir "$1"' \
  "$game" "$work/data" 2> "$work/headless.log" >/dev/null &
pid=$!
sleep 4
kill -0 "$pid" 2>/dev/null || { echo "phone bench: the headless game ended early:" >&2; tail -5 "$work/headless.log" >&2; exit 1; }
a=$(sample); sleep "$seconds"; b=$(sample)
read -r headless _ <<< "$(share "$a" "$b")"

read -r total gl <<< "$running"
read -r ptotal _ <<< "$paused"
awk -v t="$total" -v g="$gl" -v p="$ptotal" -v r="$resumed" -v e="$again" -v h="$headless" 'BEGIN {
  split(r, x, " "); split(e, y, " ")
  printf "BENCH phone.idle_cpu_share %.4f cores\n", t
  printf "BENCH phone.idle_game_cpu_share %.4f cores\n", t - g
  printf "BENCH phone.idle_gl_cpu_share %.4f cores\n", g
  printf "BENCH phone.idle_fps %.1f fps\n", (y[2] > x[2] ? (y[1] - x[1]) / (y[2] - x[2]) : 0)
  printf "BENCH phone.paused_cpu_share %.4f cores\n", p
  printf "BENCH phone.paused_over_idle %.4f x\n", (t > 0 ? p / t : 0)
  printf "BENCH phone.idle_headless_cpu_share %.4f cores\n", h
}'

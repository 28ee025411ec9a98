#!/usr/bin/env bash
# Battery: CPU time over wall time of the real game with an idle rider in the world, under Xvfb, at the display's
# refresh rate as the cap, first shown (running), then with its window hidden (paused, as a phone's home button
# does), measured in the same run:
#   BENCH phone.idle_cpu_share <cores> cores       the whole process while an idle rider is shown (aim: <= 1/3)
#   BENCH phone.idle_game_cpu_share <cores> cores  of that, the game's own threads (all but the GL driver's)
#   BENCH phone.idle_gl_cpu_share <cores> cores    of that, Mesa llvmpipe's drawing threads (a phone's GPU does this)
#   BENCH phone.idle_fps <fps> fps                 frames run per second meanwhile (the cap holds it)
#   BENCH phone.idle_drawn_fps <fps> fps           of those, frames drawn per second (the rest showed nothing new)
#   BENCH phone.paused_cpu_share <cores> cores     the whole process while the window is hidden
#   BENCH phone.paused_over_idle <ratio> x         paused against running
#   BENCH phone.idle_every_frame_cpu_share <cores> cores  the same idle rider drawing every frame (--draw-every-frame),
#                                                  the baseline of this run
#   BENCH phone.idle_every_frame_drawn_fps <fps> fps  frames drawn per second meanwhile
#   BENCH phone.idle_vs_every_frame <ratio> x      idle against that baseline
#   BENCH phone.riding_cpu_share <cores> cores     the whole process while the rider rides (throttle held)
#   BENCH phone.riding_gl_cpu_share <cores> cores  of that, llvmpipe's
#   BENCH phone.riding_drawn_fps <fps> fps         frames drawn per second while riding
#   BENCH phone.idle_headless_cpu_share <cores> cores  the same rider without a window at 60 frames a second: the
#                                                  game's own code, with no GL driver at all
# The game runs as a local host in its own network namespace (its fixed port stays there). Needs root for the
# namespace, xdotool to hide the window, and a display (started with xvfb-run at 1280x720 when there is none).
# PHONE_BENCH_SECONDS sets each measured stretch (default 6); PHONE_BENCH_QUALITY=0|1|2 rides at that quality
# level (high, medium, low; default: the level the game picks for a new player on this machine).
set -euo pipefail
game="@RL_GAME@"
seconds="${PHONE_BENCH_SECONDS:-6}"
names=(phone.idle_cpu_share phone.idle_game_cpu_share phone.idle_gl_cpu_share phone.idle_fps phone.idle_drawn_fps
       phone.paused_cpu_share phone.paused_over_idle phone.idle_every_frame_cpu_share
       phone.idle_every_frame_drawn_fps phone.idle_vs_every_frame phone.riding_cpu_share phone.riding_gl_cpu_share
       phone.riding_drawn_fps phone.idle_headless_cpu_share)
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

# start LOG ARGS...: the game in the world on a local host, in a namespace of its own; sets pid (and window when
# it opens one).
start() {
  local log="$1"; shift
  ALSOFT_CONF="$work/alsoft.conf" unshare -n sh -c 'ip link set lo up && d="$1"; shift; exec "$0" --world --no-ads --services http://127.0.0.1:9 --data-dir "$d" "$@"' \
    "$game" "$work/data" "$@" 2> "$log" >/dev/null &
  pid=$!
}
open_window() {
  window=""
  for _ in $(seq 1 200); do
    window=$(xdotool search --pid "$pid" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "phone bench: the game ended early:" >&2; tail -5 "$1" >&2; exit 1; }
    sleep 0.1
  done
  echo "phone bench: no game window appeared" >&2
  exit 1
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }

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
# wait_for LOG PATTERN N: waits (up to 5 s) until the log has N lines matching PATTERN; prints the wall clock when
# it was seen.
wait_for() {
  for _ in $(seq 1 100); do
    if [ "$(grep -c "$2" "$1")" -ge "$3" ]; then date +%s.%N; return 0; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  return 1
}
# stretch LOG LABEL: the window is shown for the measured stretch, then hidden (which pauses the game and logs
# how many frames it ran and drew); prints "total gl run-fps drawn-fps".
stretch() {
  local log="$1" a b shown hidden pauses counts
  pauses=$(grep -c '] Paused at frame' "$log" || true)
  xdotool windowmap "$window"
  wait_for "$log" '] Resumed at frame' 1 >/dev/null || { echo "phone bench: showing the window did not resume the game ($2)" >&2; exit 1; }
  shown=$(date +%s.%N)
  sleep 0.5
  a=$(sample); sleep "$seconds"; b=$(sample)
  xdotool windowunmap "$window"
  hidden=$(wait_for "$log" '] Paused at frame' $((pauses + 1))) || { echo "phone bench: the game did not pause ($2)" >&2; exit 1; }
  sleep 0.2
  # "Frames drawn: N of M" at the pause: drawn and run since the resume.
  counts=$(grep 'Frames drawn: ' "$log" | tail -1 | sed -E 's/.*Frames drawn: ([0-9]+) of ([0-9]+).*/\1 \2/')
  awk -v s="$(share "$a" "$b")" -v c="$counts" -v t0="$shown" -v t1="$hidden" 'BEGIN {
    split(c, n, " "); wall = t1 - t0; printf "%s %.1f %.1f", s, (wall > 0 ? n[2] / wall : 0), (wall > 0 ? n[1] / wall : 0) }'
}
# begin LOG ARGS...: the game started, its window up, the scene loaded and the rider settled, then hidden.
begin() {
  local log="$1"
  start "$@"
  open_window "$log"
  sleep 4
  xdotool windowunmap "$window"
  wait_for "$log" '] Paused at frame' 1 >/dev/null || { echo "phone bench: hiding the window did not pause the game" >&2; exit 1; }
  sleep 0.5
}

# The idle rider: hidden (paused), then shown.
begin "$work/log"
a=$(sample); sleep "$seconds"; b=$(sample)
read -r ptotal _ <<< "$(share "$a" "$b")"
read -r total gl fps drawn <<< "$(stretch "$work/log" idle)"
grep -o -e 'Drawing with .*' -e 'Frames are drawn on the CPU.*' "$work/log" | sed 's/^/phone bench: /' >&2 || true
stop

# The same, drawing every frame: the baseline.
begin "$work/every.log" --draw-every-frame
read -r etotal _ efps edrawn <<< "$(stretch "$work/every.log" "every frame")"
stop

# Riding: the throttle held from the start.
begin "$work/ride.log" --hold up
read -r rtotal rgl _ rdrawn <<< "$(stretch "$work/ride.log" riding)"
stop

# The same idle rider with nothing drawn (no window: the frame is still built, but no GL driver runs), paced at
# 60 frames a second as on a 60 Hz display: what the game's own code costs, whatever draws the pixels.
start "$work/headless.log" --headless
sleep 4
kill -0 "$pid" 2>/dev/null || { echo "phone bench: the headless game ended early:" >&2; tail -5 "$work/headless.log" >&2; exit 1; }
a=$(sample); sleep "$seconds"; b=$(sample)
read -r headless _ <<< "$(share "$a" "$b")"
stop

echo "phone bench: $(xdpyinfo 2>/dev/null | awk '/dimensions:/ { print $2 }') screen, quality ${PHONE_BENCH_QUALITY:-as the game picks}, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
awk -v t="$total" -v g="$gl" -v f="$fps" -v d="$drawn" -v p="$ptotal" -v e="$etotal" -v ed="$edrawn" \
    -v r="$rtotal" -v rg="$rgl" -v rd="$rdrawn" -v h="$headless" 'BEGIN {
  printf "BENCH phone.idle_cpu_share %.4f cores\n", t
  printf "BENCH phone.idle_game_cpu_share %.4f cores\n", t - g
  printf "BENCH phone.idle_gl_cpu_share %.4f cores\n", g
  printf "BENCH phone.idle_fps %.1f fps\n", f
  printf "BENCH phone.idle_drawn_fps %.1f fps\n", d
  printf "BENCH phone.paused_cpu_share %.4f cores\n", p
  printf "BENCH phone.paused_over_idle %.4f x\n", (t > 0 ? p / t : 0)
  printf "BENCH phone.idle_every_frame_cpu_share %.4f cores\n", e
  printf "BENCH phone.idle_every_frame_drawn_fps %.1f fps\n", ed
  printf "BENCH phone.idle_vs_every_frame %.4f x\n", (e > 0 ? t / e : 0)
  printf "BENCH phone.riding_cpu_share %.4f cores\n", r
  printf "BENCH phone.riding_gl_cpu_share %.4f cores\n", rg
  printf "BENCH phone.riding_drawn_fps %.1f fps\n", rd
  printf "BENCH phone.idle_headless_cpu_share %.4f cores\n", h
}'

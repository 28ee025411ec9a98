#!/usr/bin/env bash
# Battery: CPU time over wall time of the real game with an idle rider in the world, under Xvfb, at the display's
# refresh rate as the cap, first shown (running), then with its window hidden (paused, as a phone's home button
# does), measured in the same run:
#   BENCH phone.running_cpu_share <cores> cores   CPU seconds per wall second while an idle rider is drawn
#   BENCH phone.paused_cpu_share <cores> cores    the same while the window is hidden
#   BENCH phone.idle_cpu_share <ratio> x          paused against running
# The game runs as a local host in its own network namespace (its fixed port stays there). Needs root for the
# namespace, xdotool to hide the window, and a display (started with xvfb-run when there is none).
set -euo pipefail
game="@RL_GAME@"
seconds="${PHONE_BENCH_SECONDS:-6}"
names=(phone.running_cpu_share phone.paused_cpu_share phone.idle_cpu_share)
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

# CPU seconds of the game process (user + system) and a wall clock, both read now.
cpu() { awk -v t="$(getconf CLK_TCK)" '{ print ($14 + $15) / t }' "/proc/$pid/stat"; }
share() {
  local c0 w0 c1 w1
  c0=$(cpu); w0=$(date +%s.%N)
  sleep "$seconds"
  c1=$(cpu); w1=$(date +%s.%N)
  awk -v a="$c0" -v b="$c1" -v s="$w0" -v e="$w1" 'BEGIN { printf "%.4f", (b - a) / (e - s) }'
}
sleep 4   # the scene loads and the rider settles
running=$(share)
xdotool windowunmap "$window"
for _ in $(seq 1 50); do grep -q '] Paused' "$work/log" && break; sleep 0.1; done
grep -q '] Paused' "$work/log" || { echo "phone bench: hiding the window did not pause the game" >&2; exit 1; }
sleep 0.5
paused=$(share)
xdotool windowmap "$window"
for _ in $(seq 1 50); do grep -q 'Resumed after' "$work/log" && break; sleep 0.1; done
grep -q 'Resumed after' "$work/log" || { echo "phone bench: showing the window did not resume the game" >&2; exit 1; }
sleep 0.5
kill -0 "$pid" || { echo "phone bench: the game did not survive the resume" >&2; exit 1; }

echo "BENCH phone.running_cpu_share $running cores"
echo "BENCH phone.paused_cpu_share $paused cores"
awk -v p="$paused" -v r="$running" 'BEGIN { printf "BENCH phone.idle_cpu_share %.4f x\n", (r > 0 ? p / r : 0) }'

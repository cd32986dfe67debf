#!/usr/bin/env bash
# The studio window's start against a bare GTK+WebKit window showing a static page
# (bench/window/bare_window.c), in the same run on the same virtual display, as whole
# processes: the time from the start to the page drawn and, for the studio, to the engine
# link done (the studio shown); and the memory of the process with its WebKit processes
# (proportional set sizes summed) at that moment. Medians of several runs, and the ratios
# studio / bare window.
#
# What is timed is the shipped program, velko-desktop, as it is: nothing inside it tells
# the bench anything. "Page drawn" is seen from outside, for both windows alike, by
# bench/window/first_frame.c watching the display for a page with text on it; "link
# done" is the studio's own debug log line for the link's last command (the first
# restore of the queue, asked once the engine link has answered), at its timestamp.
#
#   bench/window_start.sh [build-dir] [runs]     # defaults: build, 7
#
# The goal: the studio within 1.2x of the bare window on each figure.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-7}"
desktop="$PWD/$build/velko-desktop"
[ -x "$desktop" ] || { echo "window_start: no $desktop (build first)"; exit 1; }

bench_name=window_start
# shellcheck source=bench/private_pulse.sh
source bench/private_pulse.sh

bare="$work/bare_window"
# shellcheck disable=SC2046
cc -O2 -o "$bare" bench/window/bare_window.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) ||
  { echo "window_start: the bare window does not build"; exit 1; }
watch="$work/first_frame"
# shellcheck disable=SC2046
cc -O2 -o "$watch" bench/window/first_frame.c $(pkg-config --cflags --libs x11) ||
  { echo "window_start: the display watcher does not build"; exit 1; }

display=":$((300 + $$ % 500))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
trap 'kill "$xvfb_pid" 2>/dev/null; cleanup' EXIT
export DISPLAY="$display" WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1

now_ms() { date +%s%3N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# Proportional set size of a process and all its descendants, in MiB.
tree_pss() {
  local pids=("$1") all=() p kids
  while [ ${#pids[@]} -gt 0 ]; do
    p=${pids[0]} && pids=("${pids[@]:1}") && all+=("$p")
    kids=$(ps -o pid= --ppid "$p" 2>/dev/null) && for k in $kids; do pids+=("$k"); done
  done
  for p in "${all[@]}"; do awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null; done |
    awk '{s += $1} END {printf "%.1f\n", s / 1024}'
}
# Waits until the file holds a line matching the pattern (two minutes at most).
wait_for() {
  for _ in $(seq 2400); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}
json_num() { sed -E "s/.*\"$2\":([0-9.]+).*/\1/" "$1"; }

# The link's last command answered, as epoch ms, from the studio's log line of it.
link_line='\[ipc\] queue_snapshot answered'
linked_ms() { date -d "$(grep -m1 "$link_line" "$1" | cut -d' ' -f1)" +%s%3N; }

for f in studio_drawn studio_linked studio_mem bare_drawn bare_mem; do : >"$work/$f"; done
for run in $(seq "$runs"); do
  # The studio, in a fresh home each time.
  out="$work/out$run" && mkdir -p "$out/home" "$out/data" "$out/config"
  "$watch" 120 >"$out/drawn" &
  watcher=$!
  t0=$(now_ms)
  HOME="$out/home" XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" VELKO_LOG=debug \
    "$desktop" >"$out/stdout" 2>"$out/stderr" &
  studio=$!
  if wait_for "$out/stderr" "$link_line" && wait "$watcher"; then
    echo $(($(json_num "$out/drawn" drawnAt) - t0)) >>"$work/studio_drawn"
    echo $(($(linked_ms "$out/stderr") - t0)) >>"$work/studio_linked"
    tree_pss "$studio" >>"$work/studio_mem"
  else
    echo "window_start: run $run of the studio did not link or draw"; tail -5 "$out/stderr"
  fi
  kill -TERM "$studio" "$watcher" 2>/dev/null
  wait "$studio" 2>/dev/null

  "$watch" 120 >"$work/bare.drawn" &
  watcher=$!
  t0=$(now_ms)
  "$bare" >"$work/bare.out" 2>/dev/null &
  bare_pid=$!
  if wait "$watcher"; then
    echo $(($(json_num "$work/bare.drawn" drawnAt) - t0)) >>"$work/bare_drawn"
    tree_pss "$bare_pid" >>"$work/bare_mem"
  else
    echo "window_start: run $run of the bare window drew nothing"
  fi
  kill -TERM "$bare_pid" 2>/dev/null
  wait "$bare_pid" 2>/dev/null
done

sd=$(median <"$work/studio_drawn") sl=$(median <"$work/studio_linked") sm=$(median <"$work/studio_mem")
bd=$(median <"$work/bare_drawn") bm=$(median <"$work/bare_mem")
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
printf 'window_start (%s runs, medians; the bare window is a GTK window with a web view on a static page)\n' "$runs"
printf '  %-34s %10s %10s %8s\n' "" studio bare ratio
printf '  %-34s %8s ms %8s ms %8s\n' "start to page drawn" "$sd" "$bd" "$(ratio "$sd" "$bd")"
printf '  %-34s %8s ms %8s ms %8s\n' "start to engine link done" "$sl" "$bd" "$(ratio "$sl" "$bd")"
printf '  %-34s %7s MiB %7s MiB %8s\n' "memory with WebKit's processes" "$sm" "$bm" "$(ratio "$sm" "$bm")"

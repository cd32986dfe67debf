#!/usr/bin/env bash
# What scripts/run costs with nothing changed, as whole processes: its setup and build
# steps, and the window's own start (velko-desktop-test under Xvfb, until the GTK loop
# runs with the window up). Medians of several runs.
#
#   bench/studio_start.sh [build-dir] [runs]     # defaults: build, 5
#
# The goal: with nothing changed the studio's window is there within a few seconds
# (the build does no work: no front-end build, no re-embedding, no relink).
# Uses the sound server of the session, or starts a private one with a null sink.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"
desktop="$PWD/$build/velko-desktop-test"
[ -x "$desktop" ] || { echo "studio_start: no $desktop (build first)"; exit 1; }

bench_name=studio_start
# shellcheck source=bench/private_pulse.sh
source bench/private_pulse.sh

now() { date +%s.%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

VELKO_BUILD_DIR="$build" scripts/build studio >/dev/null || exit 1  # brings the build up to date first
: >"$work/prepare" && : >"$work/window"
for _ in $(seq "$runs"); do
  t0=$(now)
  scripts/setup >/dev/null && VELKO_BUILD_DIR="$build" scripts/build studio >/dev/null || exit 1
  t1=$(now)
  out="$work/out" && rm -rf "$out" && mkdir -p "$out/home" "$out/data" "$out/config"
  echo 'return null;' >"$work/probe.js"
  HOME="$out/home" XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" VELKO_TEST_PROBE="$work/probe.js" \
    VELKO_TEST_OUT="$out" WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 \
    xvfb-run -a -s "-screen 0 1920x1080x24" "$desktop" >/dev/null 2>&1 &
  runner=$!
  while [ ! -s "$out/pid" ] && kill -0 "$runner" 2>/dev/null; do sleep 0.02; done
  t2=$(now)
  [ -s "$out/pid" ] && kill -TERM "$(cat "$out/pid")"
  wait "$runner"
  awk "BEGIN { print $t1 - $t0 }" >>"$work/prepare"
  awk "BEGIN { print $t2 - $t1 }" >>"$work/window"
done
printf 'studio_start (%s runs, medians)\n  setup + build, nothing changed: %.2f s\n  window up:                     %.2f s\n' \
  "$runs" "$(median <"$work/prepare")" "$(median <"$work/window")"

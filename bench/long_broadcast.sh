#!/usr/bin/env bash
# A long broadcast with the WAV and with the FLAC encoder feeding a file output, as whole
# velko-cmd processes (one per encoder, side by side) while a deck plays: the studio's
# RSS at the end of the first minute and at the end, its growth after the first minute,
# and whether the file on disk grew and decoded each time it was looked at (soxi, flac -t
# on a copy). Then the time a stop_broadcast takes while an SRT caller is connecting to
# a port nobody answers on (median and largest of a few runs).
#
#   bench/long_broadcast.sh [build-dir] [seconds] [stop-runs] [rows]   # defaults: build, 600, 5, "long,stop"
#
# The goals: RSS flat within a few MiB after the first minute; the file growing and
# decodable at every look; a stop during an SRT connect within one 50 ms slice (plus the
# command's own round trip). Uses the session's sound server, or a private one.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
secs="${2:-600}"
runs="${3:-5}"
rows="${4:-long,stop}"
case $build in /*) cmd="$build/velko-cmd" ;; *) cmd="$PWD/$build/velko-cmd" ;; esac
[ -x "$cmd" ] || { echo "long_broadcast: no $cmd (build first)"; exit 1; }
for tool in sox soxi flac python3; do
  command -v "$tool" >/dev/null || { echo "long_broadcast: $tool missing"; exit 1; }
done

bench_name=long_broadcast
# shellcheck source=bench/private_pulse.sh
source bench/private_pulse.sh
python3 bench/long_broadcast.py "$cmd" "$work" "$secs" "$runs" "$rows"

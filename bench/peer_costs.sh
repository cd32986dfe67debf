#!/usr/bin/env bash
# The studio against the tools a station would use instead, as whole processes in the
# same run: one MP3 stream to icecast2 (against lame, ffmpeg and paplay), a track load
# (against ffmpeg decoding to 48 kHz), a library search (against python's sqlite3) and
# a scan (against one ffmpeg decode of the files). Prints medians and ratios.
#
#   bench/peer_costs.sh [build-dir] [seconds] [runs] [rows]   # defaults: build, 20, 3, all
#
# rows: a comma list of stream, load, search, scan. The goals (studio / peer):
# the whole studio streaming at most 1.0 CPU s per 60 s; the sound server at most
# 1.2x its cost for paplay; the encoder thread at most 1.2x lame; a load at most 1.2x
# ffmpeg's wall time, its peak RSS at most the decoded track + 10 %; search at most
# 1.5x; a scan at most 1.3x. Always runs a private sound server (so that its CPU is
# the studio's alone) and a private icecast2. Media is made once with ffmpeg
# (VELKO_BENCH_MEDIA_DIR, else /tmp/velko-peer-costs-media).
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
secs="${2:-20}"
runs="${3:-3}"
rows="${4:-}"
case "$build" in /*) cmd="$build/velko-cmd" ;; *) cmd="$PWD/$build/velko-cmd" ;; esac
[ -x "$cmd" ] || { echo "peer_costs: no $cmd (build first)"; exit 1; }
for tool in lame ffmpeg paplay icecast2 python3; do
  command -v "$tool" >/dev/null || { echo "peer_costs: $tool missing"; exit 1; }
done

# A sound server of our own: hide the session's from private_pulse.sh.
unset PULSE_SERVER DISPLAY
export XDG_RUNTIME_DIR=/nonexistent
bench_name=peer_costs
# shellcheck source=bench/private_pulse.sh
source bench/private_pulse.sh
[ -n "$pulse_pid" ] || { echo "peer_costs: could not start a private sound server"; exit 1; }

pids=()
# shellcheck source=scripts/peers/icecast.sh
source scripts/peers/icecast.sh
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; cleanup' EXIT
[ -n "${VELKO_TEST_ICECAST_PORT:-}" ] || { echo "peer_costs: icecast2 did not start"; exit 1; }

python3 bench/peer_costs.py "$cmd" "$work" "$pulse_pid" "$VELKO_TEST_ICECAST_PORT" \
  "$VELKO_TEST_ICECAST_SOURCE_PASSWORD" "$secs" "$runs" "$rows"

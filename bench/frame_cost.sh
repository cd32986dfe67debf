#!/usr/bin/env bash
# Frame cost of the studio page with both decks playing, over the simulated back end in
# Debian's chromium (web/bench/frame_cost.bench.ts): the main thread's tasks from a
# performance trace, as medians of several runs. The goal: no long task over 16 ms.
#
#   bench/frame_cost.sh [runs] [seconds]     # defaults: 3 runs of 10 s
set -uo pipefail
cd "$(dirname "$0")/../web"
runs="${1:-3}"
export VELKO_FRAME_SECONDS="${2:-10}" VELKO_E2E_PORT="${VELKO_E2E_PORT:-4290}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for _ in $(seq "$runs"); do
  npx playwright test -c bench/playwright.bench.config.ts --reporter=line 2>&1 | grep -E '^\{"seconds"' >>"$out" ||
    { echo "frame_cost: a run failed"; exit 1; }
done
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
field() { sed -E "s/.*\"$1\":([0-9.]+).*/\1/" "$out" | median; }
printf 'frame_cost (%s runs of %s s, both decks playing, medians)\n' "$runs" "$VELKO_FRAME_SECONDS"
for f in tasks medianMs p99Ms maxMs over16ms mainThreadBusy; do printf '  %-16s %s\n' "$f" "$(field "$f")"; done

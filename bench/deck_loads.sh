#!/usr/bin/env bash
# Ten rapid loads of one deck against a single load, as whole velko-cmd processes:
# peak resident memory (/usr/bin/time -v) and the time from the first load request
# until the deck reports "paused" with the track in.
#
#   bench/deck_loads.sh [build-dir] [runs]       # defaults: build, 5
#
# The goal: ten loads cost at most two decodes, so their peak stays under twice that
# of one load and the last load is in within 1.5 times the time of one load.
# Uses the sound server of the session, or starts a private one with a null sink.
# The 3-minute FLAC is made once with ffmpeg (VELKO_BENCH_MEDIA_DIR, else /tmp).
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"
case "$build" in /*) cmd="$build/velko-cmd" ;; *) cmd="$PWD/$build/velko-cmd" ;; esac
[ -x "$cmd" ] || { echo "deck_loads: no $cmd (build first)"; exit 1; }

bench_name=deck_loads
# shellcheck source=bench/private_pulse.sh
source bench/private_pulse.sh

media="${VELKO_BENCH_MEDIA_DIR:-/tmp/velko-deck-loads-media}"
track="$media/three-minutes.flac"
if [ ! -f "$track" ]; then
  mkdir -p "$media"
  ffmpeg -nostdin -y -loglevel error -f lavfi -i \
    "aevalsrc=(0.3*sin(2*PI*220*t)+0.2*sin(2*PI*330*t))*(0.6+0.4*sin(2*PI*0.5*t))+0.02*(random(0)-0.5)|(0.3*sin(2*PI*221*t)+0.1*sin(2*PI*440*t))+0.02*(random(1)-0.5):s=44100:d=180" \
    -c:a flac "$track" || { echo "deck_loads: ffmpeg could not make the track"; exit 1; }
fi

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One process: `loads` load requests in a row on deck A, then wait for "paused".
# Prints "<milliseconds> <peak RSS in KiB>".
run_case() {
  local loads=$1 home="$work/home-$loads-$RANDOM"
  mkdir -p "$home/data"
  coproc VC {
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
      /usr/bin/time -v -o "$home/time.txt" "$cmd" 2>"$home/stderr.log"
  }
  local to=${VC[1]} from=${VC[0]} pid=$VC_PID line start=0 ms=-1
  # A first answer: the engine is wired, so start-up does not count.
  echo '{"id":0,"cmd":"queue_snapshot"}' >&"$to"
  while IFS= read -r -t 60 line <&"$from"; do [[ $line == '{"id":0,'* ]] && break; done
  start=$(now_ms)
  for i in $(seq "$loads"); do
    printf '{"id":%d,"cmd":"load_track","args":{"deck":"A","path":"%s"}}\n' "$i" "$track" >&"$to"
  done
  if [ "$loads" -gt 0 ]; then
    while IFS= read -r -t 120 line <&"$from"; do
      if [[ $line == *'"state":"paused"'* ]]; then ms=$(($(now_ms) - start)); break; fi
    done
  else
    ms=0
  fi
  echo quit >&"$to"
  exec {to}>&-
  cat <&"$from" >/dev/null
  wait "$pid" 2>/dev/null
  echo "$ms $(awk -F': ' '/Maximum resident set size/ {print $2}' "$home/time.txt")"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

declare -A ms rss
for loads in 0 1 10; do
  : >"$work/ms-$loads" && : >"$work/rss-$loads"
  for _ in $(seq "$runs"); do
    read -r t r < <(run_case "$loads")
    echo "$t" >>"$work/ms-$loads"
    echo "$r" >>"$work/rss-$loads"
  done
  ms[$loads]=$(median <"$work/ms-$loads")
  rss[$loads]=$(median <"$work/rss-$loads")
done

echo "deck loads of a 3-minute FLAC, medians of $runs runs"
printf '%-22s %12s %14s\n' "case" "time (ms)" "peak RSS (MiB)"
printf '%-22s %12s %14.1f\n' "no load (baseline)" "-" "$(echo "${rss[0]} / 1024" | bc -l)"
printf '%-22s %12s %14.1f\n' "one load" "${ms[1]}" "$(echo "${rss[1]} / 1024" | bc -l)"
printf '%-22s %12s %14.1f\n' "ten rapid loads" "${ms[10]}" "$(echo "${rss[10]} / 1024" | bc -l)"
time_ratio=$(echo "${ms[10]} / ${ms[1]}" | bc -l)
rss_ratio=$(echo "${rss[10]} / ${rss[1]}" | bc -l)
printf 'ten/one: time %.2fx (goal < 1.5x), peak RSS %.2fx (goal < 2x)\n' "$time_ratio" "$rss_ratio"
ok=$(echo "$time_ratio < 1.5 && $rss_ratio < 2" | bc -l)
[ "$ok" -eq 1 ] || { echo "deck_loads: goal missed"; exit 1; }

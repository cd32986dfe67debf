#!/usr/bin/env bash
# What fanning the programme out costs, as whole processes: velko-cmd broadcasts a
# silent studio for a while with one output and with six outputs of one kind (file,
# HLS, RTP, SRT), for MP3 and for Opus, and /usr/bin/time gives its CPU time. Printed:
# CPU seconds per second of programme, the same less an idle studio's, and the
# six-to-one ratios. The goal: six outputs cost at most 1.2 times one.
#
#   bench/broadcast_fanout.sh [build-dir] [seconds] [runs] [kinds]
#   # defaults: build, 20, 3 (medians), "file hls rtp srt"; e.g. bench/broadcast_fanout.sh build 10 3 srt
#
# Receivers are processes of their own (not measured): a UDP sink for RTP and
# srt-live-transmit listeners for SRT callers. Uses the session's sound server, or a
# private one with a null sink.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
secs="${2:-20}"
runs="${3:-3}"
kinds="${4:-file hls rtp srt}"
case $build in /*) cmd="$build/velko-cmd" ;; *) cmd="$PWD/$build/velko-cmd" ;; esac
[ -x "$cmd" ] || { echo "broadcast_fanout: no $cmd (build first)"; exit 1; }
command -v srt-live-transmit >/dev/null || { echo "broadcast_fanout: srt-live-transmit missing (srt-tools)"; exit 1; }

bench_name=broadcast_fanout
# shellcheck source=bench/private_pulse.sh
source bench/private_pulse.sh
helpers=()
stop_helpers() {
  # A bare `wait` would also wait for the private sound server, which never ends.
  [ ${#helpers[@]} -gt 0 ] || return 0
  for p in "${helpers[@]}"; do kill "$p" 2>/dev/null; done
  wait "${helpers[@]}" 2>/dev/null
  helpers=()
}
trap 'stop_helpers; cleanup' EXIT

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
base_port=$((41000 + RANDOM % 2000))

# One output record of `kind`, number $2.
output_json() {
  local kind=$1 i=$2 port=$((base_port + $2))
  local head="\"id\":\"o$i\",\"output_type\":\"$kind\",\"label\":\"O$i\",\"enabled\":true"
  case $kind in
    file) echo "{$head,\"output_dir\":\"$work/run/file\",\"file_path\":\"o$i.bin\"}" ;;
    # Segments are named for the encoder's stream ($encoder of the loop below).
    hls) echo "{$head,\"output_dir\":\"$work/run/hls$i\",\"file_extension\":\"$encoder\"}" ;;
    rtp) echo "{$head,\"rtp_port\":$port}" ;;
    srt) echo "{$head,\"srt_mode\":\"caller\",\"srt_port\":$port}" ;;
  esac
}

start_receivers() {
  local kind=$1 n=$2
  if [ "$kind" = rtp ]; then
    python3 - "$base_port" "$n" <<'PY' &
import select, socket, sys
base, n = int(sys.argv[1]), int(sys.argv[2])
socks = []
for i in range(n):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", base + i))
    socks.append(s)
while True:
    for s in select.select(socks, [], [])[0]:
        s.recv(4096)
PY
    helpers+=($!)
  elif [ "$kind" = srt ]; then
    for i in $(seq 0 $((n - 1))); do
      srt-live-transmit -q "srt://127.0.0.1:$((base_port + i))?mode=listener" file://con >/dev/null 2>&1 &
      helpers+=($!)
    done
  fi
  sleep 1  # the receivers bind
}

# CPU seconds (user + system) of one velko-cmd run broadcasting `outputs` for $secs.
run_once() {
  local encoder=$1 outputs=$2
  rm -rf "$work/run" && mkdir -p "$work/run/home" "$work/run/data" "$work/run/config"
  local cfg="{\"encoder\":{\"encoder_type\":\"$encoder\",\"bitrate_kbps\":128,\"quality\":3,\"bits_per_sample\":16,\"bit_depth\":16},\"outputs\":[$outputs]}"
  {
    if [ -n "$outputs" ]; then
      echo "{\"id\":1,\"cmd\":\"configure_broadcast\",\"args\":{\"config\":$cfg}}"
      echo '{"id":2,"cmd":"start_broadcast"}'
    fi
    sleep "$secs"
    [ -n "$outputs" ] && echo '{"id":3,"cmd":"stop_broadcast"}'
  } | HOME="$work/run/home" XDG_DATA_HOME="$work/run/data" XDG_CONFIG_HOME="$work/run/config" \
    /usr/bin/time -f '%U %S' -o "$work/time" "$cmd" >"$work/answers" 2>/dev/null
  if [ -n "$outputs" ] && ! grep -q '"id":2,"ok"' "$work/answers"; then
    echo "broadcast_fanout: the broadcast did not start: $(grep '"id":2' "$work/answers")" >&2
    exit 1
  fi
  awk -v s="$secs" '{ printf "%.4f\n", ($1 + $2) / s }' "$work/time"
}

measure() {  # encoder outputs -> median CPU per second of programme
  for _ in $(seq "$runs"); do run_once "$1" "$2"; done | median
}

idle=$(measure mp3 "")
printf 'broadcast_fanout: %s s of programme per run, medians of %s runs; CPU s per s of programme\n' "$secs" "$runs"
printf 'idle studio: %.4f\n\n' "$idle"
printf '%-6s %-5s %9s %9s %7s %9s %9s %7s\n' encoder kind "1 out" "6 out" ratio "1 net" "6 net" "net x"
for encoder in mp3 opus; do
  for kind in $kinds; do
    one=$(output_json "$kind" 0)
    six=$one
    for i in 1 2 3 4 5; do six="$six,$(output_json "$kind" "$i")"; done
    start_receivers "$kind" 1
    c1=$(measure "$encoder" "$one")
    stop_helpers
    start_receivers "$kind" 6
    c6=$(measure "$encoder" "$six")
    stop_helpers
    awk -v e="$encoder" -v k="$kind" -v a="$c1" -v b="$c6" -v i="$idle" 'BEGIN {
      # Below the spread of the idle studio the net figures say nothing: no ratio then.
      n1 = a - i; n6 = b - i
      nx = n1 >= 0.005 ? sprintf("%7.2f", n6 / n1) : "      -"
      printf "%-6s %-5s %9.4f %9.4f %7.2f %9.4f %9.4f %s\n", e, k, a, b, b / a, n1, n6, nx }'
  done
done

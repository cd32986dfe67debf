#!/usr/bin/env bash
# CPU of the network ingest per second of a 128 kb/s MP3 stream (44.1 kHz stereo), against
# `ffmpeg -re -i URL -f null -` reading the same stream in the same run: both take the
# stream in real time from a small loopback HTTP server, for the same number of seconds.
# The ingest's CPU is that of its own thread ("stream-…" in /proc), so the rest of the
# studio does not count.
#
#   bench/stream_ingest.sh [build-dir] [seconds] [runs]     # defaults: build, 20, 3
#
# The goal: the ingest costs no more CPU per second than ffmpeg's decode of the same stream.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-20}"
runs="${3:-3}"
case "$build" in /*) cmd="$build/velko-cmd" ;; *) cmd="$PWD/$build/velko-cmd" ;; esac
[ -x "$cmd" ] || { echo "stream_ingest: no $cmd (build first)"; exit 1; }

bench_name=stream_ingest
# shellcheck source=bench/private_pulse.sh
source bench/private_pulse.sh

ticks=$(getconf CLK_TCK)
mp3="$work/stream.mp3"
ffmpeg -nostdin -y -loglevel error -f lavfi -i "sine=frequency=1000:sample_rate=44100:d=$((seconds * 3))" \
  -ac 2 -c:a libmp3lame -b:a 128k "$mp3" || { echo "stream_ingest: ffmpeg could not make the stream"; exit 1; }

# A loopback server that sends the file at its own bit rate (16 KiB every 1/8 s after a
# 64 KiB burst), as a live server would.
cat >"$work/serve.py" <<'PY'
import http.server, socketserver, sys, time
data = open(sys.argv[1], "rb").read()
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Type", "audio/mpeg"); self.end_headers()
        self.wfile.write(data[:65536]); at = 65536; start = time.time(); sent = 0
        while at < len(data):
            self.wfile.write(data[at:at + 16384]); at += 16384; sent += 16384
            time.sleep(max(0, start + sent / 16000.0 - time.time()))
class S(socketserver.ThreadingMixIn, http.server.HTTPServer): daemon_threads = True
s = S(("127.0.0.1", 0), H); print(s.server_address[1], flush=True); s.serve_forever()
PY
# A plain background process (bash keeps one coproc at a time, and velko-cmd is that one);
# a listener that hangs up is no error worth printing.
python3 "$work/serve.py" "$mp3" >"$work/port" 2>/dev/null &
srv_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
read -r port <"$work/port" || { echo "stream_ingest: the stream server did not start"; exit 1; }
url="http://127.0.0.1:$port/stream.mp3"

thread_ticks() {  # utime + stime of the process's threads whose name starts with "stream-"
  local total=0 f
  for f in /proc/"$1"/task/*/stat; do
    local stat; stat=$(cat "$f" 2>/dev/null) || continue
    [[ $stat == *"(stream-"* ]] || continue
    local rest=${stat##*) }
    read -r -a fields <<<"$rest"
    total=$((total + fields[11] + fields[12]))
  done
  echo "$total"
}

velko_run() {
  local home="$work/home-$RANDOM"
  mkdir -p "$home/data"
  # exec: VC_PID is then velko-cmd itself, whose threads are measured.
  coproc VC { HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" exec "$cmd" 2>/dev/null; }
  local to=${VC[1]} from=${VC[0]} pid=$VC_PID line
  printf '{"id":1,"cmd":"open_mic","args":{"slotId":"mic1","deviceName":"%s"}}\n' "$url" >&"$to"
  while IFS= read -r -t 60 line <&"$from"; do
    [[ $line == *'"state":"open"'* ]] && break
    [[ $line == *'"state":"error"'* ]] && { echo "stream_ingest: the slot did not open: $line" >&2; break; }
  done
  local before; before=$(thread_ticks "$pid")
  sleep "$seconds"
  local after; after=$(thread_ticks "$pid")
  echo quit >&"$to"
  exec {to}>&-
  cat <&"$from" >/dev/null
  wait "$pid" 2>/dev/null
  echo "scale=4; ($after - $before) / $ticks / $seconds" | bc -l
}

ffmpeg_run() {
  /usr/bin/time -f "%U %S" -o "$work/ff.txt" timeout -s INT "$seconds" \
    ffmpeg -nostdin -loglevel error -re -i "$url" -f null - 2>/dev/null
  # The last line: time also notes the exit status of the interrupted ffmpeg before it.
  read -r u s < <(tail -n 1 "$work/ff.txt" 2>/dev/null) || { u=0; s=0; }
  echo "scale=4; ($u + $s) / $seconds" | bc -l
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
: >"$work/velko" && : >"$work/ffmpeg"
for _ in $(seq "$runs"); do
  velko_run >>"$work/velko"
  ffmpeg_run >>"$work/ffmpeg"
done
v=$(median <"$work/velko")
f=$(median <"$work/ffmpeg")
echo "network ingest of a 128 kb/s MP3 stream, CPU seconds per second, medians of $runs runs of ${seconds}s"
printf '%-28s %10s\n' "velko ingest thread" "$v" "ffmpeg -re -i URL -f null -" "$f"
ratio=$(echo "scale=3; $v / $f" | bc -l)
printf 'velko/ffmpeg: %sx (goal <= 1x)\n' "$ratio"
kill "$srv_pid" 2>/dev/null

#!/usr/bin/env bash
# A script of N statements `queue.push(library.all())` run through velko-cmd on a real
# engine and database: the run's time, how many times the queue was announced and
# rewritten (one per statement), and the queue rows stored at the end.
#
#   bench/script_queue.sh [build-dir] [statements] [library-tracks]   # defaults: build, 20000, 1
#
# Every rewrite stores the whole queue, so the cost grows with the square of what the
# script pushes; the figures show how much a long script costs the studio.
# Uses the sound server of the session, or starts a private one with a null sink.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
statements="${2:-20000}"
tracks="${3:-1}"
case "$build" in /*) cmd="$build/velko-cmd" ;; *) cmd="$PWD/$build/velko-cmd" ;; esac
[ -x "$cmd" ] || { echo "script_queue: no $cmd (build first)"; exit 1; }

bench_name=script_queue
# shellcheck source=bench/private_pulse.sh
source bench/private_pulse.sh

home="$work/home"
mkdir -p "$home/data" "$home/config"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
echo quit | "$cmd" >/dev/null 2>"$work/first.log" || { echo "script_queue: velko-cmd did not start"; exit 1; }
python3 - "$home/data/velko/library.db" "$tracks" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executemany("INSERT INTO tracks (path, title, duration_secs) VALUES (?, ?, 180)",
               [(f"/bench/t{i}.flac", f"Track {i}") for i in range(int(sys.argv[2]))])
db.commit()
PY

now_ms() { echo $(($(date +%s%N) / 1000000)); }

coproc VC { "$cmd" 2>"$work/stderr.log"; }
to=${VC[1]} from=${VC[0]} pid=$VC_PID
python3 -c '
import json, sys
source = "queue.push(library.all())\n" * int(sys.argv[1])
print(json.dumps({"id": 1, "cmd": "create_automation_script",
                  "args": {"name": "bench", "description": "", "source": source}}))' "$statements" >&"$to"
id=""
while IFS= read -r -t 60 line <&"$from"; do
  if [[ $line == '{"id":1,'* ]]; then id=$(sed -E 's/.*"id":"([0-9a-f-]{36})".*/\1/' <<<"$line"); break; fi
done
[ -n "$id" ] || { echo "script_queue: the script was not stored"; exit 1; }

start=$(now_ms)
printf '{"id":2,"cmd":"run_automation_script","args":{"id":"%s"}}\n' "$id" >&"$to"
changes=0 answer=""
while IFS= read -r -t 3600 line <&"$from"; do
  [[ $line == '{"event":"queue-changed"'* ]] && changes=$((changes + 1))
  if [[ $line == '{"id":2,'* ]]; then answer=$line; break; fi
done
ms=$(($(now_ms) - start))
echo quit >&"$to"
exec {to}>&-
cat <&"$from" >/dev/null
wait "$pid" 2>/dev/null
rows=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM broadcast_queue").fetchone()[0])' \
  "$home/data/velko/velko.db" 2>/dev/null || echo "?")

[[ $answer == *'"success":true'* ]] || { echo "script_queue: the run failed: ${answer:0:300}"; exit 1; }
echo "queue.push(library.all()) x $statements over $tracks library track(s), one run"
printf '%-28s %12s\n' "run time (ms)" "$ms" "queue announcements" "$changes" "queue rows stored" "$rows"

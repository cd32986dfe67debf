#!/usr/bin/env bash
# A script of N statements `queue.push(library.all())` run through velko-cmd on a real
# engine and database: the whole process's time, how many times the queue was announced
# and rewritten (one per statement), the bytes those announcements carried, and the
# queue rows stored at the end.
#
#   bench/script_queue.sh [build-dir] [statements] [library-tracks]   # defaults: build, 2000, 1
#
# Every rewrite stores the whole queue and every announcement carries it, so the cost
# grows with the square of what the script pushes (2,000 statements over one track
# announce about 680 MB); the figures show how much a long script costs the studio.
# Uses the sound server of the session, or starts a private one with a null sink.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
statements="${2:-2000}"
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

python3 - "$home/data/velko/velko.db" "$statements" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO automation_scripts (id, name, description, source, created_at, updated_at) "
           "VALUES ('bench', 'bench', '', ?, 0, 0)", ("queue.push(library.all())\n" * int(sys.argv[2]),))
db.commit()
PY

# One process: the run, then quit. Every "queue-changed" line carries the whole queue, so
# the output goes to a file and is counted afterwards.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
start=$(now_ms)
printf '%s\n' '{"id":1,"cmd":"run_automation_script","args":{"id":"bench"}}' quit |
  "$cmd" >"$work/out.jsonl" 2>"$work/stderr.log"
ms=$(($(now_ms) - start))
changes=$(grep -c '^{"event":"queue-changed"' "$work/out.jsonl")
bytes=$(grep '^{"event":"queue-changed"' "$work/out.jsonl" | wc -c)
rows=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM broadcast_queue").fetchone()[0])' \
  "$home/data/velko/velko.db" 2>/dev/null || echo "?")
grep -q '^{"id":1,"ok":{"success":true' "$work/out.jsonl" || { echo "script_queue: the run failed"; head -c 300 "$work/out.jsonl"; exit 1; }
echo "queue.push(library.all()) x $statements over $tracks library track(s), one velko-cmd process (start, run, quit)"
printf '%-30s %12s\n' "process time (ms)" "$ms" "queue announcements" "$changes" "announced bytes" "$bytes" \
  "queue rows stored" "$rows"

#!/usr/bin/env python3
"""What the studio costs against the tools a station would use instead, as whole
processes in the same run: one MP3 stream to icecast2, the sound server while the
studio plays, a track load, a library search and a scan. Run through
bench/peer_costs.sh, which starts a private sound server and icecast2 and passes:

  peer_costs.py CMD WORK PULSE_PID ICECAST_PORT SOURCE_PASSWORD SECONDS RUNS [ROWS]

ROWS is a comma list of stream,load,search,scan (default all). Figures are medians
of RUNS runs; the ratios are the studio's figure over the peer's.
"""
import json
import os
import select
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

CMD, WORK, PULSE_PID, ICE_PORT, ICE_PW = sys.argv[1:6]
SECS = float(sys.argv[6])
RUNS = int(sys.argv[7])
ROWS = sys.argv[8].split(",") if len(sys.argv) > 8 and sys.argv[8] else ["stream", "load", "search", "scan"]
MEDIA = os.environ.get("VELKO_BENCH_MEDIA_DIR", "/tmp/velko-peer-costs-media")
TICK = os.sysconf("SC_CLK_TCK")
SIGNAL = ("aevalsrc=(0.3*sin(2*PI*220*t)+0.2*sin(2*PI*330*t))*(0.6+0.4*sin(2*PI*0.5*t))+0.02*(random(0)-0.5)"
          "|(0.3*sin(2*PI*221*t)+0.1*sin(2*PI*440*t))+0.02*(random(1)-0.5)")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-y", "-loglevel", "error", *args], check=True)


def media(name, *codec, seconds=300, rate=44100):
    """A file of the test signal, made once and kept in MEDIA."""
    path = os.path.join(MEDIA, name)
    if not os.path.exists(path):
        os.makedirs(MEDIA, exist_ok=True)
        ffmpeg("-f", "lavfi", "-i", f"{SIGNAL}:s={rate}:d={seconds}", *codec, path + ".part." + name.split(".")[-1])
        os.rename(path + ".part." + name.split(".")[-1], path)
    return path


def cpu_of(pid, task=None):
    """User + system seconds of a process (or one of its threads)."""
    path = f"/proc/{pid}/task/{task}/stat" if task else f"/proc/{pid}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def threads_of(pid):
    out = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
            out[task] = (name, cpu_of(pid, task))
        except OSError:
            pass
    return out


def timed(argv, **kw):
    """Wall seconds, CPU seconds and peak RSS (MiB) of a whole process."""
    t0 = time.monotonic()
    r = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", f"{WORK}/time.txt", *argv], **kw)
    wall = time.monotonic() - t0
    if r.returncode != 0:
        raise SystemExit(f"peer_costs: {argv[0]} failed ({r.returncode})")
    with open(f"{WORK}/time.txt") as f:
        u, s, m = f.read().split()[-3:]
    return wall, float(u) + float(s), int(m) / 1024


class Studio:
    """velko-cmd over a fresh home, under /usr/bin/time for its peak RSS."""

    def __init__(self, home=None):
        self.home = home or f"{WORK}/home-{time.monotonic_ns()}"
        for d in ("home", "data", "config"):
            os.makedirs(f"{self.home}/{d}", exist_ok=True)
        env = dict(os.environ, HOME=f"{self.home}/home", XDG_DATA_HOME=f"{self.home}/data",
                   XDG_CONFIG_HOME=f"{self.home}/config")
        self.proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", f"{self.home}/time.txt", CMD],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(f"{self.home}/stderr.log", "wb"),
                                     env=env)
        self.buf = b""
        # One buffer for every read: a fresh 1 MiB object per read (mapped, faulted in and
        # unmapped each time) cost the reader milliseconds of its own per answer.
        self.chunk = memoryview(bytearray(1 << 20))
        self.next_id = 1
        self.call("queue_snapshot")  # wired: start-up does not count
        # The studio is the child of /usr/bin/time.
        self.pid = int(open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children").read().split()[0])

    def settle(self, timeout=60):
        """Waits until the start-up pad decodes are done: the "velko-pads" lane asleep with
        its CPU time unchanged for half a second. Their sounds are the idle studio's, not a
        load's: read before them, a baseline would put them in the load's figure."""
        deadline = time.monotonic() + timeout
        task = next((t for t, (name, _) in threads_of(self.pid).items() if name == "velko-pads"), None)
        if task is None:
            return
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            with open(f"/proc/{self.pid}/task/{task}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            cpu = cpu_of(self.pid, task)
            now = time.monotonic()
            if state != "S" or cpu != last:
                last, since = cpu, now
            elif now - since >= 0.5:
                return
            time.sleep(0.05)
        raise SystemExit("peer_costs: the studio's start-up pad decodes did not end in time")

    def line(self, deadline):
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise SystemExit("peer_costs: the studio did not answer in time")
            n = os.readv(self.proc.stdout.fileno(), [self.chunk])
            if not n:
                raise SystemExit("peer_costs: the studio ended")
            self.buf += self.chunk[:n]
        text, self.buf = self.buf.split(b"\n", 1)
        return text

    def send(self, cmd, args=None):
        i = self.next_id
        self.next_id += 1
        self.proc.stdin.write((json.dumps({"id": i, "cmd": cmd, "args": args or {}}) + "\n").encode())
        self.proc.stdin.flush()
        return i

    def answer(self, i, timeout=60, parse=True):
        deadline = time.monotonic() + timeout
        prefix = f'{{"id":{i},'.encode()
        while True:
            text = self.line(deadline)
            if text.startswith(prefix):
                # A page reads its answer too, but the parse is the reader's cost, not the studio's.
                if not parse and text.startswith(prefix + b'"ok"'):
                    return text
                got = json.loads(text)
                if "err" in got:
                    raise SystemExit(f"peer_costs: {got['err']}")
                return got.get("ok")

    def call(self, cmd, args=None, timeout=60, parse=True):
        return self.answer(self.send(cmd, args), timeout, parse)

    def wait_line(self, needle, timeout=600):
        deadline = time.monotonic() + timeout
        while needle not in self.line(deadline):
            pass

    def quit(self):
        """Ends the studio; its peak RSS in MiB."""
        self.proc.stdin.write(b"quit\n")
        self.proc.stdin.close()
        self.proc.stdout.read()
        self.proc.wait()
        with open(f"{self.home}/time.txt") as f:
            text = f.read()
        if self.proc.returncode != 0 or not text.split():
            raise SystemExit(f"peer_costs: the studio ended with {self.proc.returncode}: {text}")
        return int(text.split()[-1]) / 1024


def med(values):
    return statistics.median(values)


def row(name, ours, peer, unit):
    ratio = ours / peer if peer else float("nan")
    print(f"  {name:<46} {ours:10.3f} {peer:10.3f} {ratio:7.2f}x  {unit}")


def header(title):
    print(f"\n{title}")
    print(f"  {'':<46} {'studio':>10} {'peer':>10} {'ratio':>8}")


# ---------------------------------------------------------------- the stream
def stream_row():
    track = media("stream-source.flac", "-c:a", "flac", seconds=max(300, int(SECS) + 60), rate=48000)
    wav = media(f"stream-{int(SECS)}s.wav", "-c:a", "pcm_s16le", seconds=int(SECS), rate=48000)
    per60 = 60.0 / SECS
    studio, threads, server = [], {}, []
    for n in range(RUNS):
        s = Studio()
        s.call("load_track", {"deck": "A", "path": track, "autoPlay": True})
        s.wait_line(b'"state":"playing"')
        cfg = {"encoder": {"encoder_type": "mp3", "bitrate_kbps": 128, "quality": 3, "bits_per_sample": 16,
                           "bit_depth": 16},
               "outputs": [{"id": "ice", "output_type": "icecast", "label": "Bench", "enabled": True,
                            "host": "127.0.0.1", "port": int(ICE_PORT), "mount": f"/bench{n}.mp3",
                            "password": ICE_PW}]}
        s.call("configure_broadcast", {"config": cfg})
        s.call("start_broadcast")
        deadline = time.monotonic() + 20
        while not any(o.get("state") == "on_air" for o in s.call("get_broadcast_status")["outputs"]):
            if time.monotonic() > deadline:
                raise SystemExit("peer_costs: the stream did not go on air")
            time.sleep(0.2)
        # Events keep coming (meters at 33 ms): drain them while the clock runs.
        a0, t0, p0 = cpu_of(s.pid), threads_of(s.pid), cpu_of(PULSE_PID)
        end = time.monotonic() + SECS
        while time.monotonic() < end:
            try:
                s.line(min(end, time.monotonic() + 0.5))
            except SystemExit:
                pass
        a1, t1, p1 = cpu_of(s.pid), threads_of(s.pid), cpu_of(PULSE_PID)
        studio.append((a1 - a0) * per60)
        server.append((p1 - p0) * per60)
        for task, (name, c) in t1.items():
            threads.setdefault(name, []).append((c - t0.get(task, (name, 0.0))[1]) * per60)
        s.call("stop_broadcast")
        s.quit()
    lame = [timed(["lame", "--silent", "-q", "3", "-b", "128", wav, f"{WORK}/lame.mp3"])[1] * per60
            for _ in range(RUNS)]
    # The stream the studio sends: constant 128 kb/s at LAME's algorithm quality 3 (ffmpeg's
    # -q:a would switch LAME to variable bit rate; -compression_level is lame's -q).
    ff = [timed(["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", wav, "-c:a", "libmp3lame", "-b:a", "128k",
                 "-compression_level", "3", "-content_type", "audio/mpeg", "-f", "mp3",
                 f"icecast://source:{ICE_PW}@127.0.0.1:{ICE_PORT}/ffmpeg{n}.mp3"])[1] * per60 for n in range(RUNS)]
    # paplay as it comes (a buffer of seconds), and at the studio's 40 ms latency.
    pa_server, pa_client, pa40_server, pa40_client = [], [], [], []
    for _ in range(RUNS):
        for server_cpu, client_cpu, extra in ((pa_server, pa_client, []),
                                              (pa40_server, pa40_client, ["--latency-msec=40"])):
            p0 = cpu_of(PULSE_PID)
            _, c, _ = timed(["paplay", *extra, wav])
            server_cpu.append((cpu_of(PULSE_PID) - p0) * per60)
            client_cpu.append(c * per60)
    header(f"one MP3 128 kb/s stream to icecast2, one deck playing: CPU s per 60 s ({RUNS} runs of {SECS:g} s)")
    row("whole studio vs lame -q 3 encoding alone", med(studio), med(lame), "CPU s")
    row("whole studio vs ffmpeg streaming to icecast2", med(studio), med(ff), "CPU s")
    enc = [k for k in threads if "enc" in k.lower()]
    if enc:
        row(f"encoder thread ({enc[0]}) vs lame -q 3", med(threads[enc[0]]), med(lame), "CPU s")
    row("sound server while the studio plays vs paplay", med(server), med(pa_server), "CPU s")
    row("sound server: studio vs paplay --latency-msec=40", med(server), med(pa40_server), "CPU s")
    print(f"  {'paplay itself (default / 40 ms)':<46} {med(pa_client):10.3f} {med(pa40_client):10.3f}")
    print("  the studio's threads (CPU s per 60 s):")
    for name, vals in sorted(threads.items(), key=lambda kv: -med(kv[1])):
        if med(vals) >= 0.01:
            print(f"    {name:<20} {med(vals):8.3f}")


# ---------------------------------------------------------------- the loads
def load_row():
    files = {
        "MP3": media("five-minutes.mp3", "-c:a", "libmp3lame", "-b:a", "192k"),
        "FLAC": media("five-minutes.flac", "-c:a", "flac"),
        "M4A": media("five-minutes.m4a", "-c:a", "aac", "-b:a", "192k"),
        "WAV": media("five-minutes.wav", "-c:a", "pcm_s16le"),
    }
    idle = []
    for _ in range(RUNS):
        s = Studio()
        s.settle()
        idle.append(s.quit())
    header(f"load_track of a 5-minute track, command to \"paused\" ({RUNS} runs); peer: ffmpeg to 48 kHz f32")
    print(f"  idle studio (start-up pad decodes done) peak RSS {med(idle):.1f} MiB; a decoded 5-minute track at 48 kHz is "
          f"{300 * 48000 * 2 * 4 / 2**20:.1f} MiB")
    for kind, path in files.items():
        walls, rss = [], []
        for _ in range(RUNS):
            s = Studio()
            s.settle()
            t0 = time.monotonic()
            s.send("load_track", {"deck": "A", "path": path})
            s.wait_line(b'"state":"paused"')
            walls.append(time.monotonic() - t0)
            rss.append(s.quit())
        peer = [timed(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "f32le", "-ar", "48000", "-ac",
                       "2", "-"], stdout=subprocess.DEVNULL) for _ in range(RUNS)]
        row(f"{kind} wall time", med(walls), med(p[0] for p in peer), "s")
        row(f"{kind} peak RSS (studio: over idle)", med(rss) - med(idle), med(p[2] for p in peer), "MiB")


# ---------------------------------------------------------------- scan and search
def library_files():
    folder = os.path.join(MEDIA, "library-2000")
    if not os.path.exists(os.path.join(folder, "done")):
        os.makedirs(folder, exist_ok=True)
        seed = media("three-seconds.mp3", "-c:a", "libmp3lame", "-b:a", "128k", seconds=3)
        words = ["river", "night", "blue", "station", "morning", "city", "echo", "summer", "radio", "light"]
        procs = []
        for i in range(2000):
            title = f"{words[i % 10]} {words[(i // 10) % 10]} song {i}"
            artist = f"{words[(i // 100) % 10]} band {i % 37}"
            procs.append(subprocess.Popen(
                ["ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", seed, "-c", "copy", "-metadata",
                 f"title={title}", "-metadata", f"artist={artist}", "-metadata", f"album=album {i % 50}",
                 os.path.join(folder, f"track-{i:04}.mp3")]))
            if len(procs) >= 8 or i == 1999:
                if any(p.wait() != 0 for p in procs):
                    raise SystemExit("peer_costs: ffmpeg could not make the library files")
                procs = []
        open(os.path.join(folder, "done"), "w").close()
    return folder


QUERIES = ["river", "night", "blue station", "morning", "city", "echo", "summer radio", "light", "band", "song 12*",
           "album", "river night", "blue", "station", "radio", "echo band", "song", "summer", "light song", "city band"]
# The studio's own search statement.
SEARCH_SQL = ("SELECT t.id, t.path, t.title, t.artist, t.album, t.genres_json, t.year, t.duration_secs, t.sample_rate, "
              "t.channels, t.added_at, t.bpm, t.musical_key, t.loudness_lufs, t.energy, t.mood_tags_json, t.explicit, "
              "t.custom_tags_json, COALESCE(t.waveform_peaks_json, '[]') FROM tracks t JOIN tracks_fts f "
              "ON f.rowid = t.id WHERE tracks_fts MATCH ?1 ORDER BY rank LIMIT ?2 OFFSET ?3")
# The keys of the studio's track record, in its order: the peer turns every row into the
# same record the studio answers with (the studio also writes them as JSON text and sends
# them through a pipe; the peer does neither).
TRACK_KEYS = ("id", "path", "title", "artist", "album", "genresJson", "year", "durationSecs", "sampleRate", "channels",
              "addedAt", "bpm", "musicalKey", "loudnessLufs", "energy", "moodTagsJson", "explicit", "customTagsJson",
              "waveformPeaksJson")


def scan_and_search_rows():
    folder = library_files()
    mp3s = sorted(f for f in os.listdir(folder) if f.endswith(".mp3"))
    with open(f"{WORK}/concat.txt", "w") as f:
        for name in mp3s:
            f.write(f"file '{os.path.join(folder, name)}'\n")
    scans, homes = [], []
    for _ in range(RUNS):
        s = Studio()
        t0 = time.monotonic()
        s.send("scan_folder", {"folderPath": folder})
        s.wait_line(b'"library-scan-complete"')
        scans.append(time.monotonic() - t0)
        homes.append(s.home)
        s.quit()
    peer = [timed(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i",
                   f"{WORK}/concat.txt", "-f", "null", "-"])[0] for _ in range(RUNS)]
    header(f"scan of {len(mp3s)} three-second MP3 files ({RUNS} runs); peer: one ffmpeg decode of all of them")
    row("wall time", med(scans), med(peer), "s")

    if "search" not in ROWS:
        return
    ours, theirs, tuples = [], [], []
    for home in homes[:RUNS]:
        # The peer reads a copy of the same file, and the two take turns query by query,
        # so that both meet the same load on a busy machine.
        db = [os.path.join(r, f) for r, _, fs in os.walk(f"{home}/data") for f in fs if f == "library.db"][0]
        copy = f"{WORK}/library-copy.db"
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(copy + suffix):
                os.remove(copy + suffix)
            if os.path.exists(db + suffix):
                shutil.copy(db + suffix, copy + suffix)
        con = sqlite3.connect(copy)
        s = Studio(home)
        times, peer_times, bare = [], [], []
        for q in QUERIES:
            t0 = time.monotonic()
            s.call("search_library", {"query": q}, parse=False)
            times.append(time.monotonic() - t0)
            t0 = time.monotonic()
            [dict(zip(TRACK_KEYS, r)) for r in con.execute(SEARCH_SQL, (q, 200, 0))]
            peer_times.append(time.monotonic() - t0)
            t0 = time.monotonic()
            con.execute(SEARCH_SQL, (q, 200, 0)).fetchall()
            bare.append(time.monotonic() - t0)
        s.quit()
        con.close()
        ours.append(med(times) * 1000)
        theirs.append(med(peer_times) * 1000)
        tuples.append(med(bare) * 1000)
    header(f"search_library p50 of {len(QUERIES)} queries on the scanned library ({RUNS} runs); "
           "peer: the FTS5 statement in python's sqlite3, each row made a record of the studio's keys")
    row("p50, command round trip included", med(ours), med(theirs), "ms")
    print(f"  {'(peer fetching the rows as tuples only)':<46} {'':>10} {med(tuples):10.3f}")


print(f"peer_costs: medians of {RUNS} runs; ratio = studio / peer")
if "stream" in ROWS:
    stream_row()
if "load" in ROWS:
    load_row()
if "scan" in ROWS or "search" in ROWS:
    scan_and_search_rows()

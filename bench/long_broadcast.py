#!/usr/bin/env python3
"""A long WAV and FLAC broadcast to a file output, and a stop during an SRT connect, as
whole velko-cmd processes. Run through bench/long_broadcast.sh, which passes:

  long_broadcast.py CMD WORK SECONDS STOP_RUNS [ROWS]

ROWS is a comma list of long (the long broadcast) and stop (the SRT stop), both by default.
"""
import json
import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import time

CMD, WORK = sys.argv[1], sys.argv[2]
SECS = float(sys.argv[3])
RUNS = int(sys.argv[4])
ROWS = sys.argv[5].split(",") if len(sys.argv) > 5 and sys.argv[5] else ["long", "stop"]
LOOK_EVERY = 10.0  # seconds between looks at RSS and the file
FIRST_MINUTE = min(60.0, SECS / 2)


class Studio:
    """velko-cmd over a fresh home."""

    def __init__(self, name):
        self.home = f"{WORK}/{name}"
        for d in ("home", "data", "config"):
            os.makedirs(f"{self.home}/{d}", exist_ok=True)
        env = dict(os.environ, HOME=f"{self.home}/home", XDG_DATA_HOME=f"{self.home}/data",
                   XDG_CONFIG_HOME=f"{self.home}/config")
        self.proc = subprocess.Popen([CMD], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(f"{self.home}/stderr.log", "wb"), env=env)
        self.buf = b""
        self.next_id = 1
        self.call("queue_snapshot")

    def drain(self, until):
        """Reads what the studio says (events) until `until` (monotonic) passes."""
        while True:
            left = until - time.monotonic()
            if left <= 0:
                return
            if select.select([self.proc.stdout], [], [], left)[0]:
                chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
                if not chunk:
                    raise SystemExit("long_broadcast: the studio ended")
                self.buf += chunk
                self.buf = self.buf[self.buf.rfind(b"\n") + 1:]  # whole lines are events: dropped

    def line(self, deadline):
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise SystemExit("long_broadcast: the studio did not answer in time")
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise SystemExit("long_broadcast: the studio ended")
            self.buf += chunk
        text, self.buf = self.buf.split(b"\n", 1)
        return text

    def call(self, cmd, args=None, timeout=60):
        i = self.next_id
        self.next_id += 1
        self.proc.stdin.write((json.dumps({"id": i, "cmd": cmd, "args": args or {}}) + "\n").encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        prefix = f'{{"id":{i},'.encode()
        while True:
            text = self.line(deadline)
            if text.startswith(prefix):
                got = json.loads(text)
                if "err" in got:
                    raise SystemExit(f"long_broadcast: {cmd}: {got['err']}")
                return got.get("ok")

    def rss_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return float("nan")

    def quit(self):
        self.proc.stdin.write(b"quit\n")
        self.proc.stdin.close()
        self.proc.stdout.read()
        self.proc.wait()


def encoder_cfg(kind):
    return {"encoder_type": kind, "bitrate_kbps": 128, "quality": 3, "bits_per_sample": 16, "bit_depth": 16}


def decodes(kind, path):
    """The file as it is now (a copy, as a reader finds it) decodes to its end: a FLAC
    file passes flac -t; a WAV file's header states no more than it holds. Its seconds."""
    copy = f"{path}.look"
    shutil.copyfile(path, copy)
    try:
        if kind == "flac":
            if subprocess.run(["flac", "-s", "-t", copy], stderr=subprocess.DEVNULL).returncode != 0:
                return None
            out = subprocess.run(["flac", "-s", "-d", "-c", "--force-raw-format", "--endian=little", "--sign=signed",
                                  copy], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            return len(out) / 4 / 48000
        r = subprocess.run(["soxi", "-s", copy], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if r.returncode != 0:
            return None
        stated = int(r.stdout)
        return stated / 48000 if stated * 4 <= os.path.getsize(copy) - 44 else None
    finally:
        os.remove(copy)


def long_broadcast():
    track = f"{WORK}/programme.flac"
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", track, "synth", str(int(SECS) + 120),
                    "pinknoise", "sine", "330", "vol", "0.3"], check=True)
    studios = {}
    for kind in ("wav", "flac"):
        s = Studio(f"studio-{kind}")
        rec = f"{s.home}/rec"
        s.call("configure_broadcast", {"config": {"encoder": encoder_cfg(kind), "outputs": [
            {"id": "file", "output_type": "file", "label": "Recorder", "enabled": True, "output_dir": rec,
             "file_path": f"long.{kind}"}]}})
        s.call("load_track", {"deck": "A", "path": track, "autoPlay": True})
        s.call("start_broadcast")
        studios[kind] = (s, f"{rec}/long.{kind}", [], [])
    t0 = time.monotonic()
    looks = 0
    while True:
        now = time.monotonic() - t0
        for kind, (s, path, rss, files) in studios.items():
            rss.append((now, s.rss_mib()))
            size = os.path.getsize(path) if os.path.exists(path) else 0
            files.append((now, size, decodes(kind, path) if size else None))
        looks += 1
        if now >= SECS:
            break
        target = t0 + looks * LOOK_EVERY
        for s, *_ in studios.values():
            s.drain(min(target, t0 + SECS))
    print(f"\n{SECS:g} s broadcast with a deck playing, file output, looked at every {LOOK_EVERY:g} s")
    print(f"  {'encoder':<8} {'RSS at 1 min':>13} {'RSS at end':>11} {'growth after 1 min':>19} "
          f"{'largest after 1 min':>20} {'file MiB':>9} {'looks decodable':>16} {'always grew':>12}")
    for kind, (s, path, rss, files) in studios.items():
        s.call("stop_broadcast")
        after = [r for t, r in rss if t >= FIRST_MINUTE]
        start = after[0]
        end = rss[-1][1]
        ok = sum(1 for _, _, d in files if d is not None)
        grew = all(b[1] > a[1] for a, b in zip(files, files[1:]))
        print(f"  {kind:<8} {start:10.1f} MiB {end:8.1f} MiB {end - start:+15.1f} MiB {max(after) - start:+16.1f} MiB "
              f"{os.path.getsize(path) / 2**20:9.1f} {ok:>8}/{len(files):<7} {'yes' if grew else 'no':>12}")
        final = decodes(kind, path)
        print(f"           after the stop: {final if final is None else f'{final:.1f} s'} decoded")
        s.quit()


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    return s, port


def srt_stop():
    times = []
    silent, port = free_udp_port()  # takes the caller's handshakes, never answers
    s = Studio("studio-srt")
    s.call("configure_broadcast", {"config": {"encoder": encoder_cfg("mp3"), "outputs": [
        {"id": "srt", "output_type": "srt", "label": "SRT", "enabled": True, "srt_mode": "caller",
         "srt_host": "127.0.0.1", "srt_port": port}]}})
    for _ in range(RUNS):
        while True:  # nothing left over from the run before
            if not select.select([silent], [], [], 0)[0]:
                break
            silent.recv(2048)
        s.call("start_broadcast")
        # The caller's first handshake: it is connecting now.
        if not select.select([silent], [], [], 10)[0]:
            raise SystemExit("long_broadcast: the SRT caller sent nothing")
        s.drain(time.monotonic() + 0.3)
        t = time.monotonic()
        s.call("stop_broadcast")
        times.append((time.monotonic() - t) * 1000)
    s.quit()
    silent.close()
    print(f"\nstop_broadcast while an SRT caller is connecting ({RUNS} runs; libsrt's connect time-out is 3000 ms)")
    print(f"  median {statistics.median(times):.1f} ms, largest {max(times):.1f} ms")


if "long" in ROWS:
    long_broadcast()
if "stop" in ROWS:
    srt_stop()

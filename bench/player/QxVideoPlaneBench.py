"""Playback of a 720p clip with the picture shown, under headless weston (its GL renderer on Mesa's
software GL, or --renderer pixman, which draws waylandsink's surfaces at some 13 frames a second): the
program's video plane (lumo_qorvex, a full-screen "Video" component of
bench/player/video_plane/jsbundles, its video on waylandsink in a subsurface below the window)
against gst-launch-1.0 playbin of the same file into waylandsink (a window of its own), in the same
rounds, taking turns. The clip is made by tests/tools/make_timecoded_clip.py (1280 x 720, 30/s,
H.264 and AAC in MP4). For each run, from the start of playback to its end:

  - CPU per second of playback: the player process's user and system time, and the compositor's,
    from /proc/<pid>/stat, over the wall time;
  - frames shown per second: the sink's frame callbacks (waylandsink's "frame_redraw_cb" lines;
    the compositor may show fewer frames than the clip has);
  - CPU per frame shown (the player's and the compositor's together);
  - time to the first frame: from GStreamer's start (gst_init, which the program calls when it
    makes its first pipeline) to the sink's first "render buffer", as GStreamer's log stamps it.

Prints the median of each and the program's ratio to playbin's. --also NAME=COMMAND adds a
contender measured the same way ({uri} in COMMAND is the clip's URI); it marks the start and end of
playback with lines holding "PLAYING" and "EOS", counts lines holding "frame_redraw_cb" and
prints GStreamer's log or "first frame <ms> ms".

    python3 bench/player/QxVideoPlaneBench.py --program build/app/lumo_qorvex [--runs 5] [--seconds 10]

or `cmake --build build --target qx_bench_video_plane`. Run it pinned as the other benchmarks are
(taskset -c 2-14).
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tests/app"))
sys.path.insert(0, os.path.join(TOP, "tests/tools/compositor"))
from test_weston import HeadlessWeston  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
GST_STAMP = re.compile(r"^(\d+):(\d\d):(\d\d)\.(\d{9})\s")
PLAY_TIMEOUT = 120.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Run:
    """One contender's process, its output read on a thread; notes the moments and CPU times of
    the start and end of playback."""

    def __init__(self, argv, env, cwd, start_marker, end_marker, compositor_pid):
        self.start_marker, self.end_marker, self.compositor_pid = start_marker, end_marker, compositor_pid
        self.started = threading.Event()
        self.ended = threading.Event()
        self.frames = 0
        self.first_frame_ms = None
        self.samples = {}
        self.process = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def sample(self, name):
        self.samples[name] = (time.monotonic(), cpu_seconds(self.process.pid), cpu_seconds(self.compositor_pid))

    def read(self):
        for raw in self.process.stdout:
            line = re.sub(r"\x1b\[[0-9;]*m", "", raw.decode(errors="replace"))
            if not self.started.is_set() and self.start_marker in line:
                self.sample("start")
                self.started.set()
            elif self.started.is_set() and not self.ended.is_set() and self.end_marker in line:
                self.sample("end")
                self.ended.set()
            if "frame_redraw_cb" in line and self.started.is_set() and not self.ended.is_set():
                self.frames += 1
            if self.first_frame_ms is None:
                stamp = GST_STAMP.match(line)
                if stamp and "render buffer" in line:
                    h, m, s, ns = (int(value) for value in stamp.groups())
                    self.first_frame_ms = ((h * 60 + m) * 60 + s) * 1000 + ns / 1e6
                found = re.search(r"first frame ([\d.]+) ms", line)
                if found:
                    self.first_frame_ms = float(found.group(1))

    def finish(self):
        if not self.ended.wait(PLAY_TIMEOUT):
            raise RuntimeError("playback did not end")
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        (t0, p0, c0), (t1, p1, c1) = self.samples["start"], self.samples["end"]
        seconds = t1 - t0
        return {"player CPU/s": (p1 - p0) / seconds, "compositor CPU/s": (c1 - c0) / seconds,
                "frames shown/s": self.frames / seconds,
                "CPU ms/frame": 1000 * (p1 - p0 + c1 - c0) / max(1, self.frames),
                "first frame ms": self.first_frame_ms}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--renderer", choices=["gl", "pixman"], default="gl")
    parser.add_argument("--also", action="append", default=[], help="NAME=COMMAND, another contender")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="qx-bench-video-plane-")
    try:
        assets = os.path.join(folder, "assets")
        shutil.copytree(os.path.join(HERE, "video_plane"), assets)
        os.makedirs(os.path.join(assets, "video/default"))
        clip = os.path.join(assets, "video/default/clip.mp4")
        subprocess.run([sys.executable, os.path.join(TOP, "tests/tools/make_timecoded_clip.py"), clip, "--width", "1280",
                        "--height", "720", "--seconds", str(args.seconds)], check=True)
        uri = "file://" + clip
        contenders = [
            ("program's plane", [os.path.abspath(args.program), "--verbose", "--automation-port", "0"],
             "onPlaying", "onPlaybackComplete"),
            ("playbin", ["gst-launch-1.0", "playbin", f"uri={uri}", "video-sink=waylandsink"], "PLAYING", "EOS"),
        ]
        for extra in args.also:
            name, command = extra.split("=", 1)
            contenders.append((name, shlex.split(command.replace("{uri}", uri)), "PLAYING", "EOS"))
        results = {name: [] for name, _, _, _ in contenders}
        # One unmeasured round first: the first start pays for loading the libraries from disk.
        for round_number in range(args.runs + 1):
            for name, argv, start, end in contenders:
                weston = HeadlessWeston(shown=True, renderer=args.renderer)
                try:
                    problem = weston.wait_ready()
                    if problem:
                        sys.exit(problem)
                    env = dict(weston.client_env(), LIBGL_ALWAYS_SOFTWARE="1", GST_DEBUG="waylandsink:6")
                    run = Run(argv, env, folder, start, end, weston.process.pid)
                    result = run.finish()
                finally:
                    weston.stop()
                if round_number > 0:
                    results[name].append(result)
        baseline = results["playbin"]
        print(f"{args.runs} runs of {args.seconds} s of 1280 x 720 at 30/s under weston's {args.renderer} renderer, "
              "medians:")
        for key in ["player CPU/s", "compositor CPU/s", "CPU ms/frame", "frames shown/s", "first frame ms"]:
            base = statistics.median(r[key] for r in baseline)
            for name in results:
                value = statistics.median(r[key] for r in results[name])
                ratio = f"  ratio to playbin {value / base:.2f}" if name != "playbin" and base else ""
                print(f"  {key:17} {name:16} {value:9.3f}{ratio}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

"""The running program's cost on a screen it has settled on: its processor time (user + system,
from /proc/<pid>/stat) over a window, the wake-ups of its main thread (context switches, from
/proc/<pid>/task/<pid>/status) and the frames the fixture compositor saw, per second and per frame.
Each run gets a fresh compositor and a fresh copy of the asset folder; the contenders take turns,
so that a change in the machine's load falls on all alike. Prints each contender's medians and
its ratios to the last baseline given.

    python3 QxProgramCpuBench.py --program build/app/lumo_qorvex \\
        --compositor build/tests/tools/compositor/qx_fixture_compositor \\
        --assets tests/fixtures/program_animated/assets [--baseline-builtin] \\
        [--baseline-preload build/bench/app/libqx_bench_glibc_malloc_defaults.so] \\
        [--baseline-options "--full-redraw"]... [--compare <other lumo_qorvex>]... \\
        [--chromium] [--cog] [--page fading_boxes.html] [--runs 5] [--seconds 20]

--assets names a React application's asset folder whose bundle reports "qx-test: ready" once it
has settled; the window starts there. Baselines, measured in the same rounds:
--baseline-builtin   the same program on its built-in scene (no bundle), a still screen;
--baseline-preload   the same program with that library preloaded (the glibc-defaults library makes
                     mallopt a no-op: the allocator keeps glibc's own adaptive settings);
--baseline-options   the same program with these options ("--full-redraw",
                     "--assume-preserved-buffer"), once per option given.
Browsers, in the same rounds on the same compositor: --chromium and --cog show --page, a page of
bench/app/browser/ with the bundle's screen (fading_boxes.html: the 100 boxes of
bench/app/opacity_animations as CSS animations). A browser's processor time is that of every
process started for it (browser_contender.py; its wake-ups: n/a); at the end every contender's CPU
per frame is given as a ratio to the best browser's. A browser that is not installed is skipped;
browser_contender.py names the Debian packages (chromium; cog and libwpewebkit-1.1-0).
Run it from the repository's top folder (the built-in scene's assets are there).
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/tools/compositor"))
from fixture_compositor import FixtureCompositor, end_program, program_env, wait_for  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_contender import BrowserRun, add_browser_options, chosen_browsers  # noqa: E402
from program_run import READY, READY_TIMEOUT, cpu_seconds  # noqa: E402


def main_thread_switches(pid):
    switches = 0
    with open(f"/proc/{pid}/task/{pid}/status") as status:
        for line in status:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    return switches


def frames(compositor):
    return int(compositor.command("frames").split()[0])


def measure(program, assets, preload, options, seconds):
    """(cpu %, wake-ups/s, frames/s, cpu ms per frame) of one run."""
    folder = tempfile.mkdtemp(prefix="qx-bench-cpu-")
    compositor = FixtureCompositor(args.compositor, socket=f"qx-bench-cpu-{os.getpid()}")
    log_path = os.path.join(folder, "log.txt")
    try:
        if assets:
            shutil.copytree(assets, os.path.join(folder, "assets"))
            cwd = folder
        else:
            cwd = os.getcwd()
        env = program_env(dict(compositor.client_env(), XDG_DATA_HOME=folder))
        if preload:
            env["LD_PRELOAD"] = preload
        with open(log_path, "wb") as log:
            client = subprocess.Popen([program, "--automation-port", "0", "--verbose", *options], env=env, cwd=cwd,
                                      stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
        try:
            if assets:
                wait_for(lambda: READY in open(log_path, errors="replace").read(), READY_TIMEOUT,
                         f"{program}: no '{READY}'")
            else:
                compositor.command("wait-frames 1 60000", timeout=65)
            return window(compositor, lambda: cpu_seconds(client.pid), lambda: main_thread_switches(client.pid),
                          seconds)
        finally:
            end_program(client)
    finally:
        compositor.stop()
        shutil.rmtree(folder, ignore_errors=True)


def measure_browser(name, page, seconds):
    """As measure, for a browser showing page: the processor time of every process started for it;
    its wake-ups are not counted (nan), its work being spread over several processes."""
    with BrowserRun(args.compositor, name, page) as run:
        return window(run.compositor, run.browser.cpu_seconds, None, seconds)


def window(compositor, cpu_of, switches_of, seconds):
    """The window of a settled contender: (cpu %, wake-ups/s, frames/s, cpu ms per frame); the
    wake-ups are nan without switches_of."""
    # What the start left queued (the first layouts, uploads) is done within a second.
    time.sleep(1.0)
    begin = time.monotonic()
    cpu, woken, shown = cpu_of(), switches_of() if switches_of else 0, frames(compositor)
    time.sleep(seconds)
    elapsed = time.monotonic() - begin
    cpu = cpu_of() - cpu
    woken = (switches_of() - woken) / elapsed if switches_of else float("nan")
    shown = frames(compositor) - shown
    return 100.0 * cpu / elapsed, woken, shown / elapsed, 1000.0 * cpu / shown if shown else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--compositor", required=True)
    parser.add_argument("--assets", help="a React application's asset folder; none: the built-in scene")
    parser.add_argument("--baseline-builtin", action="store_true")
    parser.add_argument("--baseline-preload")
    parser.add_argument("--compare", action="append", default=[])
    parser.add_argument("--baseline-options", action="append", default=[],
                        help="the same program with these options, as one argument (\"--full-redraw\")")
    add_browser_options(parser, "--page")
    parser.add_argument("--page", help="a page of bench/app/browser/ showing the bundle's screen")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=20.0)
    global args
    args = parser.parse_args()
    # The program runs in a folder of its own.
    args.program = os.path.abspath(args.program)
    args.compare = [os.path.abspath(program) for program in args.compare]
    if args.baseline_preload:
        args.baseline_preload = os.path.abspath(args.baseline_preload)
    if (args.chromium or args.cog) and not args.page:
        parser.error("--chromium and --cog need --page")

    def program(path, assets=args.assets, preload=None, options=()):
        return lambda: measure(path, assets, preload, options, args.seconds)

    contenders = [("lumo_qorvex", program(args.program))]
    for number, path in enumerate(args.compare, 1):
        contenders.append((f"compared build {number}", program(path)))
    for options in args.baseline_options:
        contenders.append((f"lumo_qorvex {options}", program(args.program, options=options.split())))
    if args.baseline_builtin:
        contenders.append(("built-in scene", program(args.program, assets=None)))
    if args.baseline_preload:
        contenders.append(("glibc's own malloc settings", program(args.program, preload=args.baseline_preload)))
    baseline = contenders[-1][0] if len(contenders) > 1 else None
    browsers = chosen_browsers(args)
    for name in browsers:
        contenders.append((f"{name} on {args.page}", lambda name=name: measure_browser(name, args.page, args.seconds)))
    results = {name: [] for name, _ in contenders}
    for _ in range(args.runs):
        for name, run in contenders:
            results[name].append(run())

    def median(name, index):
        return statistics.median(run[index] for run in results[name])

    print(f"medians of {args.runs} interleaved runs, {args.seconds:.0f} s each, on {args.assets or 'the built-in scene'}:")
    for name, _ in contenders:
        woken = median(name, 1)
        line = (f"  {name}: CPU {median(name, 0):.2f} % of a core, main thread "
                f"{'n/a' if math.isnan(woken) else f'{woken:.1f}'} wake-ups/s, "
                f"{median(name, 2):.1f} frames/s, {median(name, 3):.2f} ms CPU per frame")
        if baseline and name != baseline:
            # A still baseline spends next to nothing: there the difference says more than a ratio.
            if median(baseline, 0) >= 0.5:
                line += f"; against {baseline}: CPU x{median(name, 0) / median(baseline, 0):.2f}"
            else:
                line += f"; against {baseline}: CPU {median(name, 0) - median(baseline, 0):+.2f} points"
            if median(baseline, 2) > 0:
                line += (f", frames/s x{median(name, 2) / median(baseline, 2):.2f}, "
                         f"CPU per frame x{median(name, 3) / median(baseline, 3):.2f}")
        print(line)
    if browsers:
        best = min((f"{name} on {args.page}" for name in browsers), key=lambda name: median(name, 3))
        print(f"CPU per frame against the best browser ({best}, {median(best, 3):.2f} ms):")
        for name, _ in contenders:
            print(f"  {name}: x{median(name, 3) / median(best, 3):.2f}")

if __name__ == "__main__":
    main()

"""Start-up time: from starting lumo_qorvex to its first frame committed on the fixture compositor,
against the floor of a plain Wayland + EGL client (the fixture's test client) that clears and
commits one frame on the same compositor. Each run gets a fresh compositor; the programs run
alternately, so that a change in the machine's load affects all alike. Prints the median of each
and its ratio to the floor's. With --compare, other builds of the program (the one before a
change, say, or one for each step of it) run in the same rounds; give it once per build.

    python3 QxStartupBench.py --program build/app/lumo_qorvex \
        --compositor build/tests/tools/compositor/qx_fixture_compositor \
        --floor build/tests/tools/compositor/qx_fixture_test_client [--runs 15] \
        [--compare <other lumo_qorvex>]...

or `cmake --build build --target qx_bench_startup`. Run it from the repository's top folder (the
program finds its assets there).
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/tools/compositor"))
from fixture_compositor import FixtureCompositor  # noqa: E402

FRAME_TIMEOUT_MS = 30000


def time_to_first_frame(compositor_binary, argv, stop):
    """Seconds from starting argv to the compositor's first committed frame of it."""
    compositor = FixtureCompositor(compositor_binary, socket=f"qx-bench-{os.getpid()}")
    try:
        begin = time.perf_counter()
        client = subprocess.Popen(argv, env=compositor.client_env(), stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            compositor.command(f"wait-frames 1 {FRAME_TIMEOUT_MS}", timeout=FRAME_TIMEOUT_MS / 1000 + 5)
            elapsed = time.perf_counter() - begin
        finally:
            stop(client)
            status = client.wait(30)
        if status != 0:
            raise RuntimeError(f"{argv[0]} ended with status {status}")
        return elapsed
    finally:
        compositor.stop()


def stop_program(client):
    client.send_signal(signal.SIGINT)
    client.stdin.close()


def stop_floor(client):
    client.stdin.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--compositor", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--compare", action="append", default=[],
                        help="another lumo_qorvex, measured in the same rounds (may be repeated)")
    args = parser.parse_args()

    floor_argv = [args.floor, "--xdg", "--frames", "1"]
    contenders = [("lumo_qorvex", [args.program], stop_program)]
    for number, program in enumerate(args.compare, 1):
        name = "compared build" if len(args.compare) == 1 else f"compared build {number}"
        contenders.append((name, [program], stop_program))
    contenders.append(("plain EGL client", floor_argv, stop_floor))
    times = {name: [] for name, _, _ in contenders}
    # One unmeasured run of each first: the first start pays for loading the libraries from disk.
    for _, argv, stop in contenders:
        time_to_first_frame(args.compositor, argv, stop)
    for _ in range(args.runs):
        for name, argv, stop in contenders:
            times[name].append(time_to_first_frame(args.compositor, argv, stop))

    floors = times["plain EGL client"]
    floor_median = statistics.median(floors)
    print(f"start to first committed frame, median of {args.runs} runs each")
    for name, samples in times.items():
        median = statistics.median(samples)
        # Each round's own ratio: on a shared machine the load drifts between rounds more than
        # within one, so their median holds steadier than the ratio of the two medians.
        in_round = statistics.median(sample / floor for sample, floor in zip(samples, floors))
        print(f"  {name:18} {median * 1000:8.1f} ms  (min {min(samples) * 1000:.1f}, max {max(samples) * 1000:.1f})"
              f"  ratio to the plain client {median / floor_median:.2f} (in-round {in_round:.2f})")


if __name__ == "__main__":
    main()

"""Crashes qx_crash_demo many times and checks that every line it logged reached its output,
that the installed handler ran once with SIGSEGV, and that the process ended by SIGABRT.

    crash_demo_test.py <path of qx_crash_demo> [<runs per mode>]
"""

import signal
import subprocess
import sys

DEMO = sys.argv[1]
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
THREADS, LINES = 4, 1500
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def crash(mode, run):
    result = subprocess.run([DEMO, str(THREADS), str(LINES), mode], capture_output=True, text=True,
                            timeout=60)
    name = f"{mode} run {run}"
    check(result.returncode == -signal.SIGABRT, f"{name}: exit status {result.returncode}")

    out = result.stdout.splitlines()
    check(len(out) == THREADS * LINES, f"{name}: {len(out)} of {THREADS * LINES} lines")
    # Lines of one thread keep their order; the threads interleave.
    next_line = [0] * THREADS
    for line in out:
        words = line.split(" I/Demo: line ")
        thread, number = (int(word) for word in words[1].split(":")) if len(words) == 2 else (-1, -1)
        if not 0 <= thread < THREADS or number != next_line[thread]:
            check(False, f"{name}: unexpected line {line!r}")
            break
        next_line[thread] += 1

    # The sanitizers may add their own report of the fault; only the handlers' lines count.
    err = [line for line in result.stderr.splitlines()
           if line.startswith(("OnCrash", "destroyed", "survived"))]
    check(err == ["destroyed first", "OnCrash second 11", "destroyed second"],
          f"{name}: handler reports {err}")


for mode in ("raise", "fault"):
    for run in range(RUNS):
        crash(mode, run)

for failure in FAILURES[:20]:
    print("FAIL:", failure)
print(f"{len(FAILURES)} failures")
sys.exit(1 if FAILURES else 0)

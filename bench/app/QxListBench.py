"""A TV list of 1,000 rows in the running program (bench/app/long_list: focusable rows of 1600 x
80 units at a pitch of 90 in a scroll view of 1600 x 900, restyled from JavaScript on focus and
blur). Measures, per contender:

- list step: the time from a Down or Up key the fixture compositor sends to the first presented
  frame whose colour at the newly focused row's centre is the focus colour (the compositor's
  "probe"), stepping between rows 0 and 5 of the first screen, so the list does not scroll;
- held Down: Down held for 5 s from row 0 with the compositor's key repeat (30 keys a second after
  500 ms, a TV remote's pace), which the program repeats itself: the frames per second the
  compositor saw over the hold and over its repeating part, the longest gap between two frames,
  the rows the focus moved (the bundle's "focus" reports), and the program's processor time
  (user + system, from /proc) and its main thread's, per frame.

The contenders are argument sets of the same program, taking turns in each round (one program run
each): the defaults, --assume-preserved-buffer (partial redraw on this machine's Mesa, which tells
no buffer age), --full-redraw, and each --compare build with the defaults. Browsers can contend in
the same rounds, on the same compositor: --chromium and --cog show the same list as a web page
(bench/app/browser/long_list.html, row 0 focused from the start), stepped from row 0 to row 8 and
back (browser_contender.list_steps) and held on Down with the same repeat; their rows moved and
main thread are n/a, their processor time is that of every process started for them. Prints each
contender's medians and its ratios to the defaults.

    python3 bench/app/QxListBench.py --program build/app/lumo_qorvex \\
        --compositor build/tests/tools/compositor/qx_fixture_compositor \\
        [--compare <other lumo_qorvex>]... [--chromium] [--cog] [--rounds 3] [--presses 40] [--hold 5]

Run it from the repository's top folder.
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_contender import BrowserRun, add_browser_options, chosen_browsers, list_steps  # noqa: E402
from program_run import ProgramRun, cpu_seconds, near, press_and_probe  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSETS = os.path.join(TOP, "bench/app/long_list/assets")
FOCUSED = "ff8000"
REPEAT_RATE = 30
REPEAT_DELAY = 500
# Rows stepped between: all of them are on the first screen.
LOW_ROW, HIGH_ROW = 0, 5


def row_centre(row):
    """Window pixels (units at 2/3) of a row's centre while the list is not scrolled."""
    return (640, round((90 + 90 * row + 40) * 2 / 3))


def focus_reports(run):
    return sum(1 for report in run.reports() if report.startswith("focus "))


def frames(compositor):
    return int(compositor.command("frames").split()[0])


def steps(run, presses):
    """Key → focus colour at the next row, in ms, for each press that showed it; the rows go
    LOW_ROW → HIGH_ROW and back, and end at LOW_ROW."""
    shown, row = [], LOW_ROW
    down = True
    for _ in range(presses):
        if row == HIGH_ROW:
            down = False
        elif row == LOW_ROW:
            down = True
        row += 1 if down else -1
        notes = press_and_probe(run.compositor, "Down" if down else "Up", row_centre(row))
        hits = [ms for ms, colour in notes if near(colour, FOCUSED)]
        if hits:
            shown.append(hits[0])
    while row > LOW_ROW:
        run.compositor.press("Up")
        row -= 1
    return shown


def hold(compositor, seconds, cpu_of, main_of=None, rows_of=None):
    """(frames/s over the hold, frames/s while repeating, longest gap ms, rows moved, CPU ms per
    frame, main thread ms per frame) of Down held from row 0; nan where main_of or rows_of is not
    given."""
    compositor.command("wait-idle 300 10000")
    compositor.command("probe 640 360")
    rows, shown = rows_of() if rows_of else 0, frames(compositor)
    cpu, main = cpu_of(), main_of() if main_of else 0
    evdev = compositor.command("key-name Down down")
    time.sleep(seconds)
    cpu, main = cpu_of() - cpu, main_of() - main if main_of else float("nan")
    shown = frames(compositor) - shown
    times = [int(note.split(":")[0]) / 1000.0 for note in compositor.command("probed").split()]
    compositor.command(f"key {evdev} up")
    compositor.command("wait-idle 300 10000")
    rows = rows_of() - rows if rows_of else float("nan")
    window = [ms for ms in times if ms <= seconds * 1000.0]
    repeating = [ms for ms in window if ms >= REPEAT_DELAY]
    gaps = [later - earlier for earlier, later in zip(repeating, repeating[1:])]
    return (shown / seconds, len(repeating) * 1000.0 / (seconds * 1000.0 - REPEAT_DELAY), max(gaps, default=0.0),
            rows, 1000.0 * cpu / shown if shown else float("nan"), 1000.0 * main / shown if shown else float("nan"))


def measure(program, arguments):
    with ProgramRun(args.compositor, program, ASSETS, arguments, repeat_rate=REPEAT_RATE,
                    repeat_delay=REPEAT_DELAY) as run:
        time.sleep(1.0)
        # The first key gives the screen its focus, on row 0.
        run.compositor.press("Down")
        time.sleep(0.3)
        shown = steps(run, args.presses)
        pid = run.client.pid
        return shown, hold(run.compositor, args.hold, lambda: cpu_seconds(pid), lambda: cpu_seconds(pid, pid),
                           lambda: focus_reports(run))


def measure_browser(name, _):
    """As measure, for a browser showing the same list, which has row 0 focused from the start."""
    with BrowserRun(args.compositor, name, "long_list.html", repeat_rate=REPEAT_RATE,
                    repeat_delay=REPEAT_DELAY) as run:
        # Even, so that the steps end on row 0, where the hold starts.
        shown, _ = list_steps(run.compositor, args.presses - args.presses % 2)
        return shown, hold(run.compositor, args.hold, run.browser.cpu_seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--compositor", required=True)
    parser.add_argument("--compare", action="append", default=[])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--presses", type=int, default=40)
    parser.add_argument("--hold", type=float, default=5.0)
    add_browser_options(parser, "the same list as a web page")
    global args
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    contenders = [("defaults", program, []), ("partial redraw", program, ["--assume-preserved-buffer"]),
                  ("full redraw", program, ["--full-redraw"])]
    contenders += [(f"compared build {n}", os.path.abspath(p), []) for n, p in enumerate(args.compare, 1)]
    contenders = [(name, binary, arguments, measure) for name, binary, arguments in contenders]
    browsers = chosen_browsers(args)
    contenders += [(name, name, [], measure_browser) for name in browsers]
    step_ms = {name: [] for name, _, _, _ in contenders}
    holds = {name: [] for name, _, _, _ in contenders}
    for _ in range(args.rounds):
        for name, target, arguments, run in contenders:
            shown, held = run(target, arguments)
            step_ms[name].extend(shown)
            holds[name].append(held)

    def median(values):
        return statistics.median(values) if values else float("nan")

    def summary(name):
        held = [median([run[i] for run in holds[name]]) for i in range(6)]
        return [median(step_ms[name])] + held

    base = summary("defaults")
    print(f"medians of {args.rounds} rounds ({args.presses} steps, {args.hold:.0f} s of held Down at "
          f"{REPEAT_RATE}/s after {REPEAT_DELAY} ms, each):")
    for name, _, _, _ in contenders:
        step, fps, repeating_fps, gap, rows, cpu, main_ms = summary(name)
        line = (f"  {name}: step {step:.1f} ms ({len(step_ms[name])} shown); held Down {fps:.1f} frames/s "
                f"({repeating_fps:.1f} while repeating, longest gap {gap:.0f} ms), {rows:.0f} rows, "
                f"{cpu:.2f} ms CPU per frame ({main_ms:.2f} on the main thread)")
        if name != "defaults":
            line += (f"; against the defaults: step x{step / base[0]:.2f}, frames/s x{fps / base[1]:.2f}, "
                     f"rows x{rows / base[4]:.2f}, CPU per frame x{cpu / base[5]:.2f}")
        print(line)


if __name__ == "__main__":
    main()

"""From a key to the frame that shows what it changed, on a React home screen of eight tiles
(tests/fixtures/program_keyframe): the time from each key the fixture compositor sends to the first
presented frame whose colour at the newly focused tile is the one JavaScript restyles it to (a
restyle), and, as the baseline in the same run, the time to the first frame at all after a key that
moves the focus between tiles JavaScript draws nothing for (a native-only focus change). It also
counts how many frames came after each restyling key up to the one that showed it (1: the first).
The compositor notes each frame's time and its colour at a point (its "probe" command). Contenders
take turns, one program run each per round; each prints its medians.

Browsers can contend in the same rounds, on the same compositor: --chromium and --cog show the same
screen as a web page (bench/app/browser/home.html, whose focus handler restyles the tile at once),
take the same presses and print the same medians, the native-only change excepted (a browser draws
no frame for it: n/a); at the end every contender's key -> restyle median is given as a ratio to
the best browser's. A browser that is not installed is skipped; browser_contender.py names the
Debian packages (chromium; cog and libwpewebkit-1.1-0).

    python3 QxKeyFrameBench.py --program build/app/lumo_qorvex \\
        --compositor build/tests/tools/compositor/qx_fixture_compositor \\
        [--compare <other lumo_qorvex>]... [--chromium] [--cog] [--rounds 3] [--presses 40]

Run it from the repository's top folder.
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_contender import BrowserRun, add_browser_options, chosen_browsers  # noqa: E402
from program_run import ProgramRun, near, press_and_probe  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSETS = os.path.join(TOP, "tests/fixtures/program_keyframe/assets")
# Window pixels (the bundle's 1920 x 1080 units at 2/3) of tile 4, upper row, and of tile 9, lower.
TILE_4 = (480, 226)
TILE_9 = (480, 493)
FOCUSED = "ff8000"
IDLE = "0000ff"


def restyles(compositor, presses):
    """(key → restyle ms, frames up to the restyle) lists of presses that move the focus between
    tiles 3 and 4, on a screen that has just started."""
    restyle, frames_to_restyle = [], []
    # The first key gives the screen its focus, on tile 3; then Right and Left move it to tile 4
    # and back, both restyled.
    compositor.press("Left")
    time.sleep(0.3)
    for number in range(presses):
        key, expected = ("Right", FOCUSED) if number % 2 == 0 else ("Left", IDLE)
        notes = press_and_probe(compositor, key, TILE_4)
        shown = [index for index, (_, colour) in enumerate(notes) if near(colour, expected)]
        if shown:
            restyle.append(notes[shown[0]][0])
            frames_to_restyle.append(shown[0] + 1)
    return restyle, frames_to_restyle


def native_changes(compositor, presses):
    """Key → first frame ms of presses that move the focus between tiles 8 and 9."""
    native = []
    press_and_probe(compositor, "Down", TILE_9)
    # Tiles 8 and 9 draw nothing for their focus.
    for number in range(presses):
        notes = press_and_probe(compositor, "Right" if number % 2 == 0 else "Left", TILE_9)
        if notes:
            native.append(notes[0][0])
    return native


def measure(program, presses):
    """(key → restyle ms, frames up to the restyle, key → first frame ms of a native-only change)
    lists of one run."""
    with ProgramRun(args.compositor, program, ASSETS) as run:
        time.sleep(1.0)
        restyle, frames_to_restyle = restyles(run.compositor, presses)
        native = native_changes(run.compositor, presses)
    return restyle, frames_to_restyle, native


def measure_browser(name, presses):
    """As measure, for a browser showing the same home screen; a focus change that draws nothing
    has no frame to wait for there, so the last list stays empty."""
    with BrowserRun(args.compositor, name, "home.html", repeat_rate=0, repeat_delay=0) as run:
        restyle, frames_to_restyle = restyles(run.compositor, presses)
    return restyle, frames_to_restyle, []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--compositor", required=True)
    parser.add_argument("--compare", action="append", default=[])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--presses", type=int, default=40)
    add_browser_options(parser, "the same screen as a web page")
    global args
    args = parser.parse_args()
    contenders = [("lumo_qorvex", os.path.abspath(args.program), measure)]
    contenders += [(f"compared build {n}", os.path.abspath(p), measure) for n, p in enumerate(args.compare, 1)]
    browsers = chosen_browsers(args)
    contenders += [(name, name, measure_browser) for name in browsers]
    results = {name: ([], [], []) for name, _, _ in contenders}
    for _ in range(args.rounds):
        for name, target, run in contenders:
            for kept, new in zip(results[name], run(target, args.presses)):
                kept.extend(new)

    def median(values):
        return statistics.median(values) if values else float("nan")

    print(f"medians of {args.rounds} rounds of {args.presses} presses each:")
    for name, _, run in contenders:
        restyle, frames, native = results[name]
        native_text = (f"{median(native):.1f} ms ({len(native)} presses)" if run is measure else
                       "n/a (a browser draws no frame for it)")
        print(f"  {name}: key -> frame showing the JavaScript restyle {median(restyle):.1f} ms "
              f"({len(restyle)} shown; frame number {median(frames):.0f} after the key, first in "
              f"{sum(1 for f in frames if f == 1)}); key -> first frame of a native-only focus change "
              f"{native_text}")
    if browsers:
        best = min(browsers, key=lambda name: median(results[name][0]))
        print(f"key -> restyle frame against the best browser ({best}, {median(results[best][0]):.1f} ms):")
        for name, _, _ in contenders:
            print(f"  {name}: x{median(results[name][0]) / median(results[best][0]):.2f}")


if __name__ == "__main__":
    main()

"""The program's first screen from one large batch: a bundle whose first batch builds a screen of
N views (a dark blue screen view holding a wrapped grid of small cells, attached to the root last,
as a renderer's first commit is) runs under the fixture compositor, and the frames it presents are
read as they come. Per run: the time from the start to the first frame, to the first frame that
shows the screen (its top-left cell's colour), and the frames presented in between, which say
that the loop kept drawing while the batch was applied. Sizes and runs take turns; prints the
medians and the growth of the build time (first frame to screen) from the smallest size to each.

    python3 QxFirstBatchBench.py --program build/app/lumo_qorvex \\
        --compositor build/tests/tools/compositor/qx_fixture_compositor [--sizes 1000 10000] [--runs 5]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/tools/compositor"))
from fixture_compositor import FixtureCompositor, end_program, program_env, read_png  # noqa: E402

TIMEOUT = 120.0
# The top-left cell's colour, and the screen view's.
FIRST_CELL = (0xC0, 0x40, 0x40)
BUNDLE = r"""
(function (global) {
  'use strict';
  var queue = [[], [], [], 0];
  var callable = {};
  function takeQueue() {
    if (queue[0].length === 0) return null;
    var taken = queue;
    queue = [[], [], [], taken[3] + taken[0].length];
    return taken;
  }
  global.__fbGenNativeModule = function (config, moduleId) {
    var module = {};
    (config[2] || []).forEach(function (methodName, methodId) {
      module[methodName] = function () {
        queue[0].push(moduleId);
        queue[1].push(methodId);
        queue[2].push(Array.prototype.slice.call(arguments));
      };
    });
    return { name: config[0], module: module };
  };
  global.__fbBatchedBridge = {
    callFunctionReturnFlushedQueue: function (moduleName, methodName, args) {
      callable[moduleName][methodName].apply(null, args);
      return takeQueue();
    },
    invokeCallbackAndReturnFlushedQueue: function () { return takeQueue(); },
    flushedQueue: function () { return takeQueue(); },
    callFunctionReturnResultAndFlushedQueue: function () { return [null, takeQueue()]; },
  };
  var CELLS = @CELLS@, COLUMNS = @COLUMNS@, ROWS = Math.ceil(CELLS / COLUMNS);
  var COLOURS = [0xffc04040, 0xff40c040, 0xff4040c0, 0xffc0c040];
  callable.RCTEventEmitter = { receiveEvent: function () {}, receiveTouches: function () {} };
  callable.RCTDeviceEventEmitter = { emit: function () {} };
  callable.AppRegistry = {
    runApplication: function (appKey, parameters) {
      var ui = global.nativeModuleProxy.UIManager;
      var root = parameters.rootTag;
      ui.createView(2, 'RCTView', root, { flex: 1, flexDirection: 'row', flexWrap: 'wrap', backgroundColor: 0xff102040 });
      var cells = [];
      for (var n = 0; n < CELLS; n += 1) {
        ui.createView(100 + n, 'RCTView', root, {
          width: 1920 / COLUMNS, height: 1080 / ROWS,
          backgroundColor: COLOURS[(n + Math.floor(n / COLUMNS)) % 4],
        });
        cells.push(100 + n);
      }
      ui.setChildren(2, cells);
      ui.setChildren(root, [2]);
    },
  };
})(globalThis);
"""


def near(colour, expected, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def run(program, compositor_binary, cells):
    """(seconds to the first frame, seconds to the screen, frames presented in between)."""
    folder = tempfile.mkdtemp(prefix="qx-bench-first-batch-")
    compositor = FixtureCompositor(compositor_binary, socket=f"qx-bench-fb-{os.getpid()}")
    try:
        os.makedirs(os.path.join(folder, "assets/jsbundles"))
        columns = max(1, int(round((cells * 16 / 9) ** 0.5)))
        with open(os.path.join(folder, "assets/jsbundles/index.qorvex.bundle"), "w") as bundle:
            bundle.write(BUNDLE.replace("@CELLS@", str(cells)).replace("@COLUMNS@", str(columns)))
        env = program_env(dict(compositor.client_env(), XDG_DATA_HOME=folder))
        begin = time.monotonic()
        client = subprocess.Popen([program, "--automation-port", "0"], env=env, cwd=folder,
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            first = None
            seen = 0
            while time.monotonic() - begin < TIMEOUT:
                count = int(compositor.command("frames").split()[0])
                if count > seen:
                    now = time.monotonic() - begin
                    if first is None:
                        first, first_count = now, count
                    seen = count
                    path = os.path.join(folder, "frame.png")
                    compositor.command(f"capture {path}")
                    width, _, channels, pixels = read_png(path)
                    at = (2 * width + 2) * channels
                    if near(tuple(pixels[at:at + 3]), FIRST_CELL):
                        return first, now, count - first_count
                time.sleep(0.01)
            raise TimeoutError(f"no screen of {cells} views within {TIMEOUT} s")
        finally:
            end_program(client)
    finally:
        compositor.stop()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--compositor", required=True)
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 10000])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    results = {size: [] for size in args.sizes}
    for _ in range(args.runs):
        for size in args.sizes:
            results[size].append(run(program, args.compositor, size))
    print(f"medians of {args.runs} interleaved runs:")
    smallest = args.sizes[0]
    built = {size: statistics.median(screen - first for first, screen, _ in results[size]) for size in args.sizes}
    for size in args.sizes:
        first = statistics.median(run_[0] for run_ in results[size])
        screen = statistics.median(run_[1] for run_ in results[size])
        frames = statistics.median(run_[2] for run_ in results[size])
        print(f"  {size} views: first frame {first:.2f} s, screen shown {screen:.2f} s, built in {built[size]:.2f} s "
              f"after the first frame with {frames:.0f} frames presented meanwhile; "
              f"build time x{built[size] / max(built[smallest], 1e-9):.1f} of {smallest} views")


if __name__ == "__main__":
    main()

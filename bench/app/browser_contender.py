"""A web browser as a contender in the program's frame benchmarks: it shows one of the pages in
bench/app/browser/ (the same screens as the bench bundles, in the same 1280 x 720 pixels) on a
fixture compositor, fullscreen, with the compositor's keyboard focus.

    with BrowserContender("chromium", "home.html", compositor, folder) as browser:
        browser.wait_ready()
        before = browser.cpu_seconds()
        ...

BrowserRun does all of that in one with block, compositor and folder included, as the drivers use it.

Contenders, with the Debian packages they need (the drivers skip one that is not installed):
  chromium   Chromium in its kiosk window, drawn by its own software compositor (--disable-gpu)
             (package chromium)
  cog        WPE WebKit through its launcher on the Wayland platform, drawn with Mesa's software
             GL as the program is here (package cog, which brings libwpewebkit-1.1-0 and
             libwpebackend-fdo-1.0-1)
Both hand the compositor wl_shm buffers, so it sees each of their frames.

A page logs "qx-bench: ready" to its console once its screen is drawn; each browser is asked to
write console lines to its output, which goes to log.txt in the given folder.

list_steps() times the steps of the long list (bench/app/browser/long_list.html, the screen of
bench/app/long_list) to the frame that shows the next row focused, with program_run's probes, for
a browser as for the program.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from program_run import TICKS, FixtureCompositor, near, press_and_probe, wait_for

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser")
READY = "qx-bench: ready"
READY_TIMEOUT = 60.0
FOCUSED = "ff8000"


def _chromium(url, folder):
    return ["chromium", "--no-sandbox", "--test-type", "--ozone-platform=wayland", "--disable-gpu", "--kiosk",
            f"--user-data-dir={os.path.join(folder, 'profile')}", "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--password-store=basic", "--enable-logging=stderr", url]


def _cog(url, folder):
    return ["cog", "--platform=wl", "--enable-write-console-messages-to-stdout=true", url]


BROWSERS = {"chromium": _chromium, "cog": _cog}


def installed(name):
    """True when the browser's launcher is on PATH."""
    return shutil.which(name) is not None


def available(names):
    """The names among names whose browser is installed; says which are skipped."""
    found = []
    for name in names:
        if installed(name):
            found.append(name)
        else:
            print(f"{name} is not installed: skipped (see browser_contender.py for its package)")
    return found


def add_browser_options(parser, shows):
    """The drivers' --chromium and --cog options: the browser shows what shows says."""
    parser.add_argument("--chromium", action="store_true", help=f"Chromium shows {shows}")
    parser.add_argument("--cog", action="store_true", help=f"WPE WebKit (cog) shows {shows}")


def chosen_browsers(args):
    """The browsers the options ask for that are installed (available says which are not)."""
    return available(name for name, wanted in (("chromium", args.chromium), ("cog", args.cog)) if wanted)


def list_row_point(row):
    """The window pixel, right of its text, of a row of the long list on its first screen (rows 0
    to 9): the container at 160, 90 units, rows 90 units apart and 80 high, at 2/3."""
    return round((160 + 1600 - 100) * 2 / 3), round((90 + 90 * row + 40) * 2 / 3)


def list_steps(compositor, presses, rows=9):
    """(key → first frame ms, frames up to it) lists of a list step: Down and Up keys walking the
    focus from row 0 to row rows - 1 and back, each timed to the first frame whose colour at the
    newly focused row is the focus's orange. The list shows row 0 focused at the start."""
    shown, frames_to_shown, row = [], [], 0
    for number in range(presses):
        step = 1 if (number // (rows - 1)) % 2 == 0 else -1
        row += step
        notes = press_and_probe(compositor, "Down" if step > 0 else "Up", list_row_point(row))
        first = [index for index, (_, colour) in enumerate(notes) if near(colour, FOCUSED)]
        if first:
            shown.append(notes[first[0]][0])
            frames_to_shown.append(first[0] + 1)
    return shown, frames_to_shown


def _parents():
    """Every process's parent: {pid: ppid}."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
    return parents


def _marked(pid, mark):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            return mark in environ.read().split(b"\0")
    except OSError:
        return False


def process_tree(root, mark=None):
    """root and every process started for it: those below it and, with mark (a "NAME=value"
    entry of the environment root was started with), those carrying it that a parent left
    behind (Chromium's crash handlers leave their parent at once)."""
    parents = _parents()
    tree = {root}
    if mark:
        tree |= {pid for pid in parents if _marked(pid, mark)}
    grown = True
    while grown:
        below = {pid for pid, parent in parents.items() if parent in tree} - tree
        tree |= below
        grown = bool(below)
    return tree


def tree_cpu_seconds(root, mark=None):
    """User + system time of root's process tree: the live processes' own and that of the children
    they have reaped (a helper that ended within the window still counts)."""
    total = 0
    for pid in process_tree(root, mark):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # utime, stime, cutime and cstime are fields 14 to 17 of the line; fields here start at 3.
        total += sum(int(value) for value in fields[11:15])
    return total / TICKS


def _signal(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


class BrowserContender:
    """One browser run: started by start() (or entering the with block), ended by stop()."""

    def __init__(self, name, page, compositor, folder):
        self.name = name
        self.url = "file://" + os.path.join(PAGES, page)
        self.compositor = compositor
        self.folder = folder
        self.log_path = os.path.join(folder, "log.txt")
        self.process = None
        # Every process started for this run carries it, wherever it has moved in the tree.
        self.mark = f"QX_BENCH_CONTENDER={folder}".encode()

    def start(self):
        env = dict(self.compositor.client_env(), HOME=self.folder, XDG_CONFIG_HOME=self.folder,
                   XDG_CACHE_HOME=self.folder, XDG_DATA_HOME=self.folder)
        env.update([self.mark.decode().split("=", 1)])
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(BROWSERS[self.name](self.url, self.folder), env=env, cwd=self.folder,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        return self

    def wait_ready(self, timeout=READY_TIMEOUT):
        """Until the page has logged that it is ready and the browser's window has the keyboard."""
        wait_for(lambda: READY in open(self.log_path, errors="replace").read(), timeout,
                 f"{self.name}: no '{READY}' in {self.log_path}")
        self.compositor.command("wait-focus 20000")

    def cpu_seconds(self):
        """User + system time so far of every process started for the browser."""
        return tree_cpu_seconds(self.process.pid, self.mark)

    def stop(self, timeout=10):
        """Ends the browser's processes (SIGTERM, then SIGKILL after timeout seconds), and then any
        helper of it still running."""
        if not self.process:
            return
        if self.process.poll() is None:
            tree = process_tree(self.process.pid, self.mark)
            for sig in (signal.SIGTERM, signal.SIGKILL):
                _signal(tree, sig)
                deadline = time.monotonic() + timeout
                while time.monotonic() < deadline and self.process.poll() is None:
                    time.sleep(0.05)
                if self.process.poll() is not None:
                    break
            self.process.wait()
        # The browser's pid may be taken again by now: only the mark tells its helpers.
        _signal({pid for pid in _parents() if _marked(pid, self.mark)}, signal.SIGKILL)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class BrowserRun:
    """A browser showing page under a fixture compositor of its own, in a fresh folder, from its
    page's ready line on (and a second to settle); the browser, compositor and folder go at the end.
    The browser's counterpart of program_run.ProgramRun.

        with BrowserRun(compositor_binary, "chromium", "home.html", repeat_rate=0) as run:
            notes = press_and_probe(run.compositor, "Right", (480, 226))
    """

    def __init__(self, compositor_binary, name, page, repeat_rate=None, repeat_delay=None):
        self.folder = tempfile.mkdtemp(prefix="qx-bench-browser-")
        self.browser = None
        self.compositor = None
        try:
            self.compositor = FixtureCompositor(compositor_binary, socket=f"qx-bench-browser-{os.getpid()}",
                                                repeat_rate=repeat_rate, repeat_delay=repeat_delay)
            self.browser = BrowserContender(name, page, self.compositor, self.folder).start()
            self.browser.wait_ready()
            time.sleep(1.0)
        except BaseException:
            self.close()
            raise

    def close(self):
        try:
            if self.browser:
                self.browser.stop()
        finally:
            if self.compositor:
                self.compositor.stop()
            shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

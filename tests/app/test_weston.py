"""lumo_qorvex under real headless weston: it starts, its frame is presented (the frame callback
comes back), and SIGINT ends it cleanly with status 0. weston runs on its own socket in a private
runtime folder and is stopped afterwards. The test is skipped only when weston cannot start here.

    QX_LUMO_QORVEX=<path> QX_COMPOSITOR_TOOLS=<folder> python3 -m unittest test_weston
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.environ.get("QX_COMPOSITOR_TOOLS",
                                  os.path.join(os.path.dirname(__file__), "../tools/compositor")))
from fixture_compositor import LineProcess, program_env  # noqa: E402
from test_lumo_qorvex import AUTOMATION_OFF, make_builtin_scene_assets  # noqa: E402

PROGRAM = os.environ.get("QX_LUMO_QORVEX", "lumo_qorvex")
WESTON = shutil.which("weston")
START_TIMEOUT = 30.0


class HeadlessWeston:
    """weston --backend=headless-backend.so on its own socket, in its own session (so that a
    signal meant for the program never reaches it). With `shown` it draws its output with its
    pixman renderer (or "gl", Mesa's software GL), offers its debug protocol (screenshots, the
    scene graph) and shows a desktop without a panel, so that a 1280 x 720 window covers the output
    from its origin."""

    def __init__(self, shown=False, renderer="pixman"):
        self.runtime_dir = tempfile.mkdtemp(prefix="qx-weston-")
        os.chmod(self.runtime_dir, 0o700)
        self.socket = f"qx-weston-{os.getpid()}"
        self.log = os.path.join(self.runtime_dir, "weston.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("WAYLAND_SOCKET", None)
        env.pop("DISPLAY", None)
        options = []
        if shown:
            config = os.path.join(self.runtime_dir, "weston.ini")
            with open(config, "w") as file:
                file.write("[shell]\npanel-position=none\nbackground-color=0xff000000\nlocking=false\n")
            options = [f"--use-{renderer}", "--debug", f"--config={config}"]
            env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        self.process = subprocess.Popen(
            [WESTON, "--backend=headless-backend.so", f"--socket={self.socket}", "--width=1280",
             "--height=720", "--idle-time=0", f"--log={self.log}"] + options,
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
            start_new_session=True)

    def screenshot(self, path):
        """The output as the compositor shows it, taken by weston-screenshooter, as a PNG at path
        (needs `shown`)."""
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["weston-screenshooter"], env=self.client_env(), cwd=folder, check=True, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
            shots = [name for name in os.listdir(folder) if name.endswith(".png")]
            if len(shots) != 1:
                raise AssertionError(f"weston-screenshooter wrote {shots}")
            shutil.copyfile(os.path.join(folder, shots[0]), path)

    def scene_graph(self):
        """The compositor's scene graph as weston-debug prints it (needs `shown`)."""
        return subprocess.run(["weston-debug", "scene-graph"], env=self.client_env(), check=True, timeout=30,
                              capture_output=True, text=True).stdout

    def wait_ready(self):
        """None when weston listens on its socket; else why it did not."""
        path = os.path.join(self.runtime_dir, self.socket)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if os.path.exists(path):
                return None
            if self.process.poll() is not None:
                return f"weston ended with status {self.process.returncode}: {self.log_tail()}"
            time.sleep(0.05)
        return f"weston opened no socket within {START_TIMEOUT} s: {self.log_tail()}"

    def log_tail(self):
        try:
            with open(self.log, errors="replace") as file:
                return " | ".join(file.read().splitlines()[-5:])
        except OSError:
            return "(no log)"

    def client_env(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir, WAYLAND_DISPLAY=self.socket)
        env.pop("WAYLAND_SOCKET", None)
        return env

    def stop(self):
        """Stops weston (SIGTERM, SIGKILL after a grace period) and removes its folder; returns
        whether it was still running until told to stop."""
        try:
            alive = self.process.poll() is None
            if alive:
                self.process.terminate()
                try:
                    self.process.wait(10)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
            return alive
        finally:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)


class HeadlessWestonRun(unittest.TestCase):
    def setUp(self):
        if WESTON is None:
            self.skipTest("weston is not installed (scripts/install-deps installs it)")
        self.weston = HeadlessWeston()
        problem = self.weston.wait_ready()
        if problem is not None:
            self.weston.stop()
            self.skipTest(f"headless weston cannot start here: {problem}")

    def tearDown(self):
        self.assertTrue(self.weston.stop(), "weston ended while the program ran: " + self.weston.log_tail())

    def test_starts_presents_frames_and_stops_on_sigint(self):
        # On the default asset folder without its application bundle: the built-in scene.
        folder = tempfile.mkdtemp(prefix="qx-program-assets-")
        self.addCleanup(shutil.rmtree, folder, True)
        make_builtin_scene_assets(folder)
        program = LineProcess([PROGRAM, "--verbose"] + AUTOMATION_OFF, env=program_env(self.weston.client_env()),
                              merge_stderr=True, cwd=folder)
        try:
            program.expect("ZAQWEL: SETTING LOGGING SEVERITY TO DEBUG", START_TIMEOUT)
            # The compositor offers the desktop's window role, and the program takes it.
            self.assertIn("lumo_qorvex: Running...", program.seen)
            self.assertTrue([line for line in program.seen if "interface (xdg_wm_base)" in line], program.seen)
            program.expect("frameHandleDone: frame 1", START_TIMEOUT)
            # The system assets reached the GPU through the draw loop without an error line.
            errors = [line for line in program.seen if line.lstrip().startswith("E/")]
            self.assertEqual(errors, [])
        except BaseException:
            program.process.kill()
            program.finish()
            raise

        program.seen.clear()
        program.process.send_signal(signal.SIGINT)
        while "lumo_qorvex: exit" not in program.seen:
            program.read_line()
        status = program.finish()
        self.assertEqual(status, 0)
        start = program.seen.index("signalHandler: signum 2")
        self.assertEqual(program.seen[start:],
                         ["signalHandler: signum 2", "lumo_qorvex: exiting...", "lumo_qorvex: exit"])


if __name__ == "__main__":
    unittest.main()

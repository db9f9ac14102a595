"""lumo_qorvex's frame loop under the fixture compositor: a still screen presents no frames and
nothing wakes the loop, what changes is drawn as a full refresh would draw it, and the program
ends cleanly on SIGINT, SIGTERM and SIGHUP, when the compositor holds frame callbacks back, and
when the compositor goes away.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_frame_loop
"""

import os
import pty
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from automation_session import AutomationClient, free_port
from test_lumo_qorvex import (AUTOMATION_OFF, COMPOSITOR, PROGRAM, QUIET_MS, WindowCase, make_builtin_scene_assets,
                              make_focus_assets, all_output)
from fixture_compositor import CommandError, FixtureCompositor, LineProcess, program_env

GOODBYE = ["lumo_qorvex: exiting...", "lumo_qorvex: exit"]


class Session(WindowCase):
    """Helpers for a scripted session: keys, and the check that the frame the program left on the
    screen is the one a full refresh draws."""

    def press(self, *names):
        self.compositor.press(*names)

    def frame_bytes(self, name):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "frame.png")
            self.compositor.command(f"capture {path}")
            if os.environ.get("QX_FRAME_DIR"):
                os.makedirs(os.environ["QX_FRAME_DIR"], exist_ok=True)
                shutil.copyfile(path, os.path.join(os.environ["QX_FRAME_DIR"], name + ".png"))
            with open(path, "rb") as file:
                return file.read()

    def resize(self, width, height):
        """A new output size, and the frame the program draws for it. A frame of the old size
        can still arrive after the new mode when a busy machine delayed it past settle()'s quiet
        time: the frames are read on until one has the new size."""
        frames = self.frame_count()
        self.compositor.command(f"output-mode {width} {height}")
        deadline = time.monotonic() + 20
        while True:
            reply = self.compositor.command(f"wait-frames {frames + 1} 20000").split()
            if reply[1:3] == [str(width), str(height)] or time.monotonic() > deadline:
                break
            frames = int(reply[0])
        self.assertEqual(reply[1:3], [str(width), str(height)])

    def wakeups(self, seconds):
        """How often the program's main thread, which runs the frame loop, woke from a sleep over
        that many seconds."""
        pid = self.program.process.pid

        def count():
            with open(f"/proc/{pid}/task/{pid}/status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        return int(line.split()[1])
            raise AssertionError("no voluntary_ctxt_switches line")

        before = count()
        time.sleep(seconds)
        return count() - before

    def assert_the_loop_sleeps(self):
        """On a still screen nothing wakes the loop: the clock's listeners that tick it about 60
        times a second are gone once everything rests."""
        self.settle()
        self.assertLess(self.wakeups(1.5), 15)

    def assert_full_refresh_matches(self, name):
        """The still screen equals, pixel for pixel, what the program draws when every node is
        redrawn: a new window size and back again make it redraw all."""
        self.settle()
        shown = self.frame_bytes(name)
        self.resize(1920, 1080)
        self.resize(1280, 720)
        self.settle()
        self.assertEqual(self.frame_bytes(name + "_refreshed"), shown, name)


class IdleWindow(Session):
    def test_a_still_screen_presents_no_frames(self):
        frames = self.settle()
        with self.assertRaises(CommandError):
            self.compositor.command(f"wait-frames {frames + 1} 1500")

    def test_a_still_screen_lets_the_loop_sleep(self):
        self.assert_the_loop_sleeps()

    def test_a_key_that_changes_the_screen_draws_it_and_then_the_loop_sleeps_again(self):
        frames = self.settle()
        self.press("Right")
        self.assertGreater(self.settle(), frames)
        self.press("Left")
        self.assert_full_refresh_matches("idle_square_back")


class BuiltInSessionFrames(Session):
    """The built-in scene and composition, the square moved by keys, and the developer panel
    sliding in, its focus moving, and sliding out again. (While it is open the panel redraws every
    frame, so the screen is still again only once it has slid out.)"""

    def test_each_still_screen_of_the_session_is_what_a_full_refresh_draws(self):
        self.assert_full_refresh_matches("session_start")
        self.press("Right", "Down")
        self.assert_full_refresh_matches("session_square_moved")
        self.press("Up", "Up", "Down", "Down", "Left", "Right", "Left", "Right", "Return")
        self.wait_frames(60)
        self.press("Down", "Down", "Left")
        self.wait_frames(10)
        self.press("Control_L")
        self.assert_full_refresh_matches("session_panel_closed")


class FocusSessionFrames(Session):
    """The focus screen of the focus test: the focus walks the scrolling list into the carousel,
    whose magnet animates each move."""

    make_assets = staticmethod(make_focus_assets)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.compositor.command("repeat 0 0")

    def test_each_still_screen_of_the_session_is_what_a_full_refresh_draws(self):
        self.assert_full_refresh_matches("focus_session_start")
        self.press("Down")
        self.assert_full_refresh_matches("focus_session_first_button")
        self.press("Down", "Down", "Down", "Down")
        self.assert_full_refresh_matches("focus_session_list_scrolled")
        self.press("Down", "Down")
        self.assert_full_refresh_matches("focus_session_carousel")
        self.press("Right")
        self.assert_full_refresh_matches("focus_session_carousel_moved")
        self.assert_the_loop_sleeps()


class Ending(unittest.TestCase):
    """Each test runs its own compositor and program, which shows the built-in scene."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="qx-program-assets-")
        make_builtin_scene_assets(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, arguments=("--verbose",), stdin=subprocess.PIPE, **compositor_options):
        compositor = FixtureCompositor(COMPOSITOR, **compositor_options)
        self.addCleanup(compositor.stop)
        program = LineProcess([PROGRAM] + AUTOMATION_OFF + list(arguments), env=program_env(compositor.client_env()),
                              cwd=self.folder, stdin=stdin)
        self.addCleanup(self.kill, program)
        return compositor, program

    @staticmethod
    def kill(program):
        if program.process.poll() is None:
            program.process.kill()
        program.finish()

    @staticmethod
    def read_to_the_end(program, timeout=20):
        """The lines up to the last goodbye line."""
        program.seen.clear()
        while GOODBYE[-1] not in program.seen:
            program.read_line(timeout)
        return program.seen

    def assert_ends_with_goodbye(self, program, first_line, status=0):
        """The program's last lines are first_line and the goodbye lines, and its status is status."""
        self.assertEqual(self.read_to_the_end(program)[-3:], [first_line] + GOODBYE)
        self.assertEqual(program.finish(), status)

    def test_sigterm_and_sighup_end_like_sigint_and_give_the_terminal_back(self):
        for signum in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                controller, terminal = pty.openpty()
                self.addCleanup(os.close, controller)
                try:
                    compositor, program = self.start(stdin=terminal)
                finally:
                    os.close(terminal)
                program.expect("ZAQWEL: SETTING LOGGING SEVERITY")
                # The last lines of the start: none may come after the signal's.
                program.expect("pointer enter surface")
                # The program reads keys from its terminal without echo while it runs.
                self.assertFalse(termios.tcgetattr(controller)[3] & termios.ECHO)
                program.process.send_signal(signum)
                self.assert_ends_with_goodbye(program, f"signalHandler: signum {int(signum)}")
                local_modes = termios.tcgetattr(controller)[3]
                self.assertTrue(local_modes & termios.ECHO)
                self.assertTrue(local_modes & termios.ICANON)

    def test_closeapp_gives_the_terminal_back(self):
        # "closeapp" ends the program at once, without its teardown; the terminal is still restored.
        port = free_port()
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        try:
            compositor, program = self.start(["--verbose", "--automation-port", str(port)], stdin=terminal)
        finally:
            os.close(terminal)
        program.expect("pointer enter surface")
        self.assertFalse(termios.tcgetattr(controller)[3] & termios.ECHO)
        with AutomationClient("127.0.0.1", port) as client:
            self.assertEqual(client.command("closeapp"), b'{"status":0}')
        self.assertEqual(program.process.wait(30), 0)
        local_modes = termios.tcgetattr(controller)[3]
        self.assertTrue(local_modes & termios.ECHO)
        self.assertTrue(local_modes & termios.ICANON)

    def test_sigint_ends_the_program_while_the_compositor_holds_frame_callbacks(self):
        compositor, program = self.start()
        program.expect("ZAQWEL: SETTING LOGGING SEVERITY")
        compositor.command("wait-focus 20000")
        compositor.command("wait-frames 1 20000")
        compositor.command("frame-callbacks hold")
        # Changes that want frames while the last frame's callback never comes.
        compositor.press("Right", "Down", "Left")
        compositor.command(f"wait-idle {QUIET_MS} 20000")
        program.process.send_signal(signal.SIGINT)
        self.assert_ends_with_goodbye(program, "signalHandler: signum 2")

    def test_a_lost_compositor_ends_the_program_with_a_line_saying_so(self):
        compositor, program = self.start()
        program.expect("ZAQWEL: SETTING LOGGING SEVERITY")
        compositor.command("wait-focus 20000")
        compositor.process.kill()
        compositor.process.wait()
        self.assert_ends_with_goodbye(program, "error: lost the connection to the Wayland compositor")

    def test_shell_without_the_simple_shell_global_is_an_error(self):
        _, program = self.start(["--verbose", "--shell"], simple_shell=False)
        self.assert_ends_with_goodbye(program, "error: the compositor offers no wl_simple_shell", status=253)

    def test_a_plain_run_prints_its_errors_only(self):
        # Keys, a signal and a lost compositor: without "--verbose" nothing but the error is printed.
        compositor, program = self.start(())
        compositor.command("wait-focus 20000")
        compositor.press("Right", "Down", "Return")
        compositor.command(f"wait-idle {QUIET_MS} 20000")
        program.process.send_signal(signal.SIGINT)
        self.assertEqual(all_output(program), [])
        self.assertEqual(program.finish(), 0)

        compositor, program = self.start(())
        compositor.command("wait-focus 20000")
        compositor.process.kill()
        compositor.process.wait()
        self.assertEqual(all_output(program), ["error: lost the connection to the Wayland compositor"])
        self.assertEqual(program.finish(), 0)


if __name__ == "__main__":
    unittest.main()

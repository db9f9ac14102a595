"""Checks the fixture compositor with a plain Wayland + EGL client (qx_fixture_test_client) under
Mesa's software GL: frames, PNG capture, keys through the xkb keymap, pointer, repeat settings,
the simple-shell events and a fullscreen toplevel.

    QX_FIXTURE_COMPOSITOR=<path> QX_FIXTURE_TEST_CLIENT=<path> python3 -m unittest test_fixture_compositor
"""

import os
import tempfile
import unittest

from fixture_compositor import CommandError, FixtureCompositor, LineProcess, read_png

COMPOSITOR = os.environ.get("QX_FIXTURE_COMPOSITOR", "qx_fixture_compositor")
CLIENT = os.environ.get("QX_FIXTURE_TEST_CLIENT", "qx_fixture_test_client")
# 0.2, 0.4 and 0.6 are exact in 8 bits: 51, 102, 153.
COLOUR = "0.2,0.4,0.6,1"
COLOUR_BYTES = bytes([51, 102, 153, 255])


class WindowCase(unittest.TestCase):
    """One compositor and one client window for all tests of a class."""

    role = "--xdg"
    compositor_options = {}

    @classmethod
    def setUpClass(cls):
        cls.compositor = FixtureCompositor(COMPOSITOR, **cls.compositor_options)
        cls.client = LineProcess([CLIENT, cls.role, "--frames", "3", "--color", COLOUR],
                                 env=cls.compositor.client_env())
        cls.client.expect("ready")
        cls.startup = list(cls.client.seen)

    @classmethod
    def tearDownClass(cls):
        client_status = cls.client.finish()
        compositor_status = cls.compositor.stop()
        assert (client_status, compositor_status) == (0, 0), \
            f"exit statuses: client {client_status}, compositor {compositor_status}"

    def assertFramesAtWindowSize(self):
        count, width, height, format_name = self.compositor.command("wait-frames 3 20000").split()
        self.assertGreaterEqual(int(count), 3)
        self.assertEqual((width, height), ("1280", "720"))
        self.assertIn(format_name, ("ARGB8888", "XRGB8888"))


class XdgToplevelWindow(WindowCase):
    compositor_options = {"repeat_rate": 30, "repeat_delay": 500}

    def test_window_is_configured_and_drawn_at_1280x720(self):
        self.assertIn("configure 1280 720 1", self.startup)
        config = next(line for line in self.startup if line.startswith("config "))
        red, green, blue, alpha, stencil = map(int, config.split()[1:])
        self.assertEqual((red, green, blue, alpha), (8, 8, 8, 8))
        self.assertGreaterEqual(stencil, 8)
        self.assertIn("output-mode 3 1280 720 60000", self.startup)  # current | preferred
        self.assertIn("frames-done 3", self.startup)
        self.assertFramesAtWindowSize()

    def test_capture_holds_the_cleared_colour(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "frame.png")
            self.assertEqual(self.compositor.command(f"capture {path}"), "1280 720")
            width, height, channels, pixels = read_png(path)
        self.assertEqual((width, height, channels), (1280, 720, 4))
        colours = {pixels[i:i + 4] for i in range(0, len(pixels), 4)}
        self.assertEqual(colours, {COLOUR_BYTES})

    def test_keys_arrive_through_the_keymap(self):
        self.compositor.command("wait-focus 20000")
        self.assertIn("keyboard-enter 1 0", self.client.seen)
        self.assertEqual(self.compositor.command("key-name Left down"), "105")
        self.client.expect("key 105 Left down")
        self.compositor.command("key 105 up")
        self.client.expect("key 105 Left up")
        # Modifiers follow the compositor's xkb state, so the client's keymap gives shifted keysyms.
        self.assertEqual(self.compositor.command("key-name Shift_L down"), "42")
        self.assertEqual(self.client.expect("modifiers "), "modifiers 1 0 0 0")
        self.compositor.command("key 30 down")
        self.client.expect("key 30 A down")
        self.compositor.command("key 30 up")
        self.compositor.command("key 42 up")
        self.assertEqual(self.client.expect("modifiers "), "modifiers 0 0 0 0")
        self.assertEqual(self.compositor.command("key-name Control_L down"), "29")
        self.assertEqual(self.client.expect("modifiers "), "modifiers 4 0 0 0")
        self.compositor.command("key 29 up")
        self.client.expect("modifiers 0 0 0 0")

    def test_output_mode_reaches_the_client(self):
        self.compositor.command("output-mode 1920 1080")
        self.client.expect("output-mode 3 1920 1080 60000")
        self.compositor.command("output-mode 1280 720")
        self.client.expect("output-mode 3 1280 720 60000")

    def test_repeat_info_arrives_as_set(self):
        self.assertIn("repeat-info 30 500", self.startup)
        self.compositor.command("repeat 0 0")
        self.client.expect("repeat-info 0 0")
        self.compositor.command("repeat 30 500")
        self.client.expect("repeat-info 30 500")

    def test_pointer_motion_buttons_and_axis(self):
        self.compositor.command("wait-focus 20000")
        self.compositor.command("pointer motion 100.5 -1.5")
        self.client.expect("pointer-motion 100.5 -1.5")
        self.compositor.command("pointer button 272 down")
        self.client.expect("pointer-button 272 down")
        self.compositor.command("pointer button 272 up")
        self.client.expect("pointer-button 272 up")
        self.compositor.command("pointer axis 0 10")
        self.client.expect("pointer-axis 0 10")


class SimpleShellWindow(WindowCase):
    role = "--shell"

    def test_shell_events_name_and_track_the_surfaces(self):
        lines = [line for line in self.startup if line.startswith("shell-")]
        status = "shell-surface-status 1 [fixture-client-1] 1 0 0 1280 720 1 0"
        self.assertEqual(lines, [
            "shell-surface-id 1 1",
            "shell-surface-created 1 []",
            status,  # answers get_status, after set_name
            "shell-surface-id 2 0",  # not the window
            "shell-surface-created 2 []",
            "shell-surface-destroyed 2 []",
            status,  # get_surfaces knows the window only
            "shell-get-surfaces-done",
        ])

    def test_window_is_drawn_and_focused_with_default_repeat(self):
        self.assertIn("repeat-info 25 600", self.startup)
        self.assertFramesAtWindowSize()
        self.compositor.command("wait-focus 20000")
        self.assertIn("keyboard-enter 1 0", self.client.seen)
        self.compositor.command("key-name Return down")
        self.client.expect("key 28 Return down")
        self.compositor.command("key 28 up")


class ControlChannel(unittest.TestCase):
    def test_bad_commands_are_answered_with_errors(self):
        cases = [
            ("bogus", "error unknown command: bogus"),
            ("key 105 sideways", "error usage: key <evdev code> down|up"),
            ("key 105 down", "error no keyboard focus"),
            ("key-name NoSuchKeysym down", "error unknown keysym NoSuchKeysym"),
            ("pointer motion 1 2", "error no pointer focus"),
            ("pointer axis 7 1", "error axis is 0 (vertical) or 1 (horizontal)"),
            ("repeat -1 5", "error usage: repeat <rate> <delay>"),
            ("capture /nonexistent/frame.png", "error no frame"),
            ("wait-frames 1 50", "error timeout 0 0 0 none"),
            ("wait-focus 0", "error timeout must be a positive number of milliseconds"),
            ("wait-idle 0 50", "error usage: wait-idle <quiet ms> <timeout ms>"),
            ("wait-idle 10 100", "ok 0 0 0 none"),
            ("output-mode 0 720", "error usage: output-mode <width> <height>"),
            ("frame-callbacks pause", "error unknown command: frame-callbacks pause"),
            ("frames", "ok 0 0 0 none"),
            ("probe -1 5", "error usage: probe <x> <y>"),
            ("probed", "ok"),
        ]
        with FixtureCompositor(COMPOSITOR) as compositor:
            for command, reply in cases:
                with self.subTest(command=command):
                    self.assertEqual(compositor.request(command), reply)
            self.assertEqual(compositor.request("quit"), "ok")
            self.assertEqual(compositor.finish(), 0)

    def test_a_buffer_with_too_small_a_stride_is_refused(self):
        with FixtureCompositor(COMPOSITOR) as compositor:
            client = LineProcess([CLIENT, "--bad-stride"], env=compositor.client_env())
            self.assertEqual(client.expect("protocol-error"), "protocol-error wl_surface 2")
            self.assertEqual(client.finish(), 0)
            self.assertEqual(compositor.command("frames"), "0 0 0 none")

    def test_held_frame_callbacks_stop_a_paced_client_until_released(self):
        # The client swaps with interval 1: each frame after the first waits for a frame callback.
        with FixtureCompositor(COMPOSITOR) as compositor:
            compositor.command("frame-callbacks hold")
            client = LineProcess([CLIENT, "--xdg", "--frames", "3"], env=compositor.client_env())
            compositor.command("wait-frames 1 20000")
            self.assertEqual(compositor.command("wait-idle 300 20000").split()[0], "1")
            compositor.command("frame-callbacks release")
            self.assertEqual(compositor.command("wait-frames 3 20000").split()[0], "3")
            client.expect("frames-done 3")
            self.assertEqual(client.finish(), 0)

    def test_a_step_lets_one_frame_through_however_soon_the_client_commits_again(self):
        # The client draws its next frame at once on each callback; each step gives it one.
        with FixtureCompositor(COMPOSITOR) as compositor:
            compositor.command("frame-callbacks hold")
            client = LineProcess([CLIENT, "--xdg", "--frames", "5"], env=compositor.client_env())
            compositor.command("wait-frames 1 20000")
            for count in (2, 3, 4):
                compositor.command("frame-callbacks step")
                compositor.command(f"wait-frames {count} 20000")
                self.assertEqual(compositor.command("wait-idle 300 20000").split()[0], str(count))
            compositor.command("frame-callbacks release")
            client.expect("frames-done 5")
            self.assertEqual(client.finish(), 0)

    def test_frame_callbacks_come_on_the_refresh_clock_whatever_the_client_spends(self):
        # 50 ms a period; a client spending 20 ms on each frame still gets one callback a period,
        # each with the tick's time (a callback timed from the commit would come 70 ms apart).
        with FixtureCompositor(COMPOSITOR, refresh=20) as compositor:
            client = LineProcess([CLIENT, "--xdg", "--frames", "6", "--frame-time", "20"], env=compositor.client_env())
            times = [int(client.expect(f"frame-done {i} ").split()[2]) for i in range(6)]
            client.expect("frames-done 6")
            self.assertEqual(client.finish(), 0)
        periods = [later - earlier for earlier, later in zip(times, times[1:])]
        self.assertTrue(all(period > 0 and period % 50 == 0 for period in periods), periods)

    def test_a_quiet_wait_ends_only_after_the_frames_stop(self):
        with FixtureCompositor(COMPOSITOR, refresh=20) as compositor:
            client = LineProcess([CLIENT, "--xdg", "--frames", "5"], env=compositor.client_env())
            compositor.command("wait-frames 1 20000")
            # 50 ms between frames: a quiet spell of 150 ms comes only after the last one.
            self.assertEqual(compositor.command("wait-idle 150 20000").split()[0], "5")
            client.expect("frames-done 5")
            self.assertEqual(client.finish(), 0)

    def test_probed_frames_note_their_time_after_the_key_and_their_colour(self):
        with FixtureCompositor(COMPOSITOR) as compositor:
            compositor.command("probe 10 10")
            client = LineProcess([CLIENT, "--xdg", "--frames", "3", "--color", COLOUR], env=compositor.client_env())
            compositor.command("wait-frames 3 20000")
            notes = [note.split(":") for note in compositor.command("probed").split()]
            self.assertEqual([colour for _, colour in notes], ["336699"] * 3)
            times = [int(time) for time, _ in notes]
            self.assertEqual(times, sorted(times))
            # Noted once: the next look finds nothing new.
            self.assertEqual(compositor.command("probed"), "")
            client.expect("frames-done 3")
            self.assertEqual(client.finish(), 0)

    def test_a_window_asking_for_fullscreen_is_configured_so_at_the_output_size(self):
        with FixtureCompositor(COMPOSITOR) as compositor:
            client = LineProcess([CLIENT, "--xdg", "--fullscreen", "--frames", "1"], env=compositor.client_env())
            client.expect("ready")
            # Two states: activated and fullscreen.
            self.assertIn("configure 1280 720 2", client.seen)
            self.assertEqual(client.finish(), 0)

    def test_end_of_input_ends_the_compositor(self):
        compositor = FixtureCompositor(COMPOSITOR)
        self.assertEqual(compositor.stop(), 0)
        self.assertFalse(os.path.exists(compositor.runtime_dir))

    def test_focus_passes_to_the_next_client(self):
        with FixtureCompositor(COMPOSITOR) as compositor:
            for _ in range(2):
                client = LineProcess([CLIENT, "--xdg", "--frames", "1"], env=compositor.client_env())
                client.expect("ready")
                compositor.command("wait-focus 20000")
                compositor.command("key 105 down")
                client.expect("key 105 Left down")
                compositor.command("key 105 up")
                self.assertEqual(client.finish(), 0)
            with self.assertRaises(CommandError):
                compositor.command("key 105 down")


if __name__ == "__main__":
    unittest.main()

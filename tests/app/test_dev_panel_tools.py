"""The developer panel's inspection tools in the running program, under the fixture compositor:
the key sequence opens the panel, the arrows and Enter switch on the view outlines, the focus
debugger and the file explorer, and the back key leaves.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_dev_panel_tools
"""

import unittest

from dev_panel_rows import downs_to, moves
# First: it puts the compositor's tools on the module path.
from test_lumo_qorvex import DARK, WindowCase, make_focus_assets  # isort: skip

# The panel's list is 550 pixels wide at the program's scale; the tools draw on the rest.
LIST_WIDTH = 550
OPENING_SEQUENCE = ["Up", "Up", "Down", "Down", "Left", "Right", "Left", "Right", "Return"]
# The focus debugger's outline of the focused view.
ORANGE = (255, 165, 0)


def changed(before, after, box, tolerance=8):
    """The points of box (x0, y0, x1, y1, every fourth pixel) whose colour differs between two frames."""
    x0, y0, x1, y1 = box
    return [(x, y) for y in range(y0, y1, 4) for x in range(x0, x1, 4)
            if max(abs(a - b) for a, b in zip(before(x, y), after(x, y))) > tolerance]


def colour_near(rgb, box, colour, tolerance=24):
    x0, y0, x1, y1 = box
    return [(x, y) for y in range(y0, y1) for x in range(x0, x1)
            if all(abs(a - b) <= tolerance for a, b in zip(rgb(x, y), colour))]


class DevPanelTools(WindowCase):
    """The program on the focus screen (a list of buttons and a carousel, focusable views for the
    focus debugger to show), one key press at a time."""

    repeat = (0, 0)
    make_assets = staticmethod(make_focus_assets)

    def test_rows_switch_the_tools_on_and_the_back_key_leaves(self):
        start = self.settled("tools_start", lambda rgb: rgb(1200, 400) == DARK)
        self.assertEqual(start(200, 500), DARK)
        right = (LIST_WIDTH + 10, 0, 1280, 720)

        # The keys of the sequence may be at most half a second apart.
        for name in OPENING_SEQUENCE:
            evdev = self.compositor.command(f"key-name {name} down")
            self.compositor.command(f"key {evdev} up")
        opened = self.settled("tools_panel_open", lambda rgb: rgb(40, 700) != start(40, 700))
        self.assertNotEqual(opened(40, 700), start(40, 700))
        # The sequence's arrows moved the program's focus until the last key opened the panel;
        # from now on the keys are the panel's.

        # The first Down reaches the header, the next ones the rows.
        for name in ["Down"] * (1 + downs_to("View Outlines")):
            self.tap(name)
        # The program's frame has long stopped moving: what changes now is the tools'.
        base = self.capture("tools_outlines_row")[2]
        self.tap("Return")
        outlines = self.settled("tools_outlines", lambda rgb: len(changed(base, rgb, right)) > 50)
        # Frames around the nodes, those outside the carousel's window (400..1000 x 550..650)
        # too: its tiles to the right, where only the outlines show, the first from x = 1000.
        self.assertGreater(len(changed(base, outlines, right)), 50)
        self.assertTrue([x for x in range(999, 1002) if outlines(x, 600) != base(x, 600)])

        for name in moves("View Outlines", "Focus Debugger") + ["Return"]:
            self.tap(name)
        focus = self.settled("tools_focus_debugger", lambda rgb: len(changed(outlines, rgb, right)) > 50)
        # Its information box joins the outlines, and the focused chip (the carousel's first,
        # white at 670..730 x 570..630) gets its orange frame.
        self.assertGreater(len(changed(outlines, focus, right)), 50)
        self.assertTrue(colour_near(focus, (664, 564, 736, 636), ORANGE, 30))

        for name in moves("Focus Debugger", "File Explorer") + ["Return"]:
            self.tap(name)

        def page_shown(rgb):
            # The page's close mark in the top right corner, white over the darkened screen.
            return bool(colour_near(rgb, (1200, 10, 1270, 60), (255, 255, 255), tolerance=40))

        explorer = self.settled("tools_file_explorer", page_shown)
        self.assertTrue(page_shown(explorer))
        self.assertFalse(page_shown(focus))

        # Back closes the explorer's page first, then the panel; the outlines and the focus
        # debugger stay on, over the program's frame.
        self.tap("Control_L")
        no_page = self.settled("tools_explorer_closed", lambda rgb: not page_shown(rgb))
        self.assertFalse(page_shown(no_page))
        self.assertNotEqual(no_page(40, 700), DARK)
        self.tap("Control_L")

        def list_gone(rgb):
            # The rows' white titles gone from where the list was; the outlines are coloured.
            return rgb(40, 700) == DARK and not colour_near(rgb, (8, 420, 390, 712), (255, 255, 255), 40)

        closed = self.settled("tools_left", list_gone)
        self.assertTrue(list_gone(closed))
        self.assertGreater(len(changed(base, closed, right)), 50)


if __name__ == "__main__":
    unittest.main()

"""The developer panel's default rows in list order, and how many Down presses reach one.

Tests that open a row go through downs_to, so that a row added to the panel's list changes this
table alone."""

DEFAULT_WIDGET_TITLES = [
    "Toggle HUD",
    "User Signal Hook",
    "Scene Tree Inspector",
    "Assets Viewer",
    "Virtual Mouse",
    "Scene Tree Viewer",
    "Log Console",
    "View Outlines",
    "Magnets Debugger",
    "View Overdraw",
    "Focus Debugger",
    "Time Dilation",
    "FPS Graph",
    "Profiling",
    "Renderer Tools",
    "Device Information",
    "File Explorer",
    "Player Details",
]

# Rows whose widget is disabled in the program (no application code connects to the user signal
# hook): the focus passes over them.
DISABLED_TITLES = {"User Signal Hook"}


def downs_to(title):
    """The Down presses that move the focus from the list's header to the row of the title."""
    rows = [row for row in DEFAULT_WIDGET_TITLES if row not in DISABLED_TITLES]
    return rows.index(title) + 1


def moves(from_title, to_title):
    """The key names that move the focus from one row to another."""
    steps = downs_to(to_title) - downs_to(from_title)
    return ["Down"] * steps if steps >= 0 else ["Up"] * -steps

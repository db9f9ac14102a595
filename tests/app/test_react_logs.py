"""What a React application's text does to the running program's log, under the fixture compositor,
with a hand-written bundle (tests/fixtures/program_logs/assets/jsbundles/index.qorvex.bundle) that
logs text made to forge lines ("\n[ERROR] forged") and to drive a terminal (ESC and C1 sequences,
BEL, DEL), reports a soft exception of that kind and stores a value under such a key. The verbose
output, read as bytes, holds every one of those texts on its own line, escaped; a second run on
the same store logs only the number and size of the keys it loads.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_logs
"""

import os
import unittest

from react_program_session import TOP, ReactProgramCase

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_logs/assets")
# The bundle's terminal sequence as the log writes it.
TERMINAL = r"\x1b[2J\x1b]0;owned\x07\x7f\xc2\x9b31m"
KEY = r"qx-key\n[ERROR] forged key" + TERMINAL


class ReactLogs(ReactProgramCase):
    """One program run, then a second one on the same data folder."""

    assets = FIXTURE_ASSETS

    def assert_no_raw_controls(self, lines):
        for line in lines:
            # The lines are what the program printed between line ends, decoded from UTF-8.
            raw = [c for c in line if ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f]
            self.assertEqual(raw, [], repr(line))
            # A forged text never begins a line of its own.
            self.assertFalse(line.startswith("[ERROR] forged"), repr(line))

    def test_text_from_the_script_and_a_store_key_cannot_forge_lines_or_reach_the_terminal(self):
        reports = self.wait_report("done")
        self.assertIn(r"forged line\n[ERROR] forged line\r[ERROR] forged return" + TERMINAL + r"\ttab", reports)
        # JSON escapes the C0 controls itself; the C1 one reaches the log as it is and is escaped there.
        self.assertIn(r'keys [null,["qx-key\n[ERROR] forged key\u001b[2J\u001b]0;owned\u0007\x7f\xc2\x9b31m"]]', reports)
        lines = self.program.seen
        self.assertEqual(len([line for line in lines if "Soft exception: forged exception\\n[ERROR] forged exception"
                              + TERMINAL in line]), 1)
        self.assertEqual(len([line for line in lines if "    frame\\n[ERROR] forged frame" + TERMINAL in line]), 1)
        self.assertEqual(len([line for line in lines if f'multiSet: ["{KEY}"]' in line]), 1)
        self.assertEqual(len([line for line in lines if f"Saved <{KEY}> to " in line]), 1)
        self.assert_no_raw_controls(lines)

        # The next start loads the key: at information level only how many keys and their bytes.
        self.assertEqual(self.stop_program(self.program), 0)
        again = self.start_program()
        self.wait_report("done", program=again)
        loading = [line for line in again.seen if " I/" in line and "Loading " in line]
        self.assertEqual(len(loading), 1, loading)
        self.assertIn("Loading 1 entries (45 bytes of keys) from ", loading[0])
        self.assertEqual([line for line in again.seen if " I/" in line and "qx-key" in line and "qx-test: " not in line],
                         [])
        self.assert_no_raw_controls(again.seen)


if __name__ == "__main__":
    unittest.main()

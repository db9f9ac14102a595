"""The automation server's server commands against the running program."""

import json
import unittest

from automation_session import AutomationCase


class ServerCommands(AutomationCase):
    def test_window_size_is_the_surface_size_whatever_the_case_of_the_name(self):
        with self.client() as client:
            for name in ("getwindowsize", "GETWINDOWSIZE"):
                self.assertEqual(client.command(name), b'{"status":0,"value":{"height":720,"width":1280}}', name)


if __name__ == "__main__":
    unittest.main()

"""The program under the fixture compositor with its automation server on a free port of
127.0.0.1, and a client of scripts/automation-client connected to it."""

import importlib.machinery
import importlib.util
import os
import socket

from test_lumo_qorvex import TOP, WindowCase


def _load_client_module():
    path = os.path.join(TOP, "scripts", "automation-client")
    loader = importlib.machinery.SourceFileLoader("automation_client", path)
    spec = importlib.util.spec_from_loader("automation_client", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


automation_client = _load_client_module()
AutomationClient = automation_client.AutomationClient
TERMINATOR = automation_client.TERMINATOR


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class AutomationCase(WindowCase):
    """One program run per test class, its server on `cls.port`."""

    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.arguments = ["--automation-port", str(cls.port)] + cls.arguments
        super().setUpClass()

    def client(self, timeout=30.0):
        """A new connection, closed when the test ends."""
        client = AutomationClient("127.0.0.1", self.port, timeout)
        self.addCleanup(client.close)
        return client

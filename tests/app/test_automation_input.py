"""The automation server's input commands against the running program."""

import unittest

from automation_session import AutomationCase

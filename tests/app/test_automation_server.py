"""The automation server's server commands against the running program."""

import unittest

from automation_session import AutomationCase

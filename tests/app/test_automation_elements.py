"""The automation server's elements commands against the running program."""

import unittest

from automation_session import AutomationCase

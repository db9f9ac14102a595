"""What a React application gets from its stores when their files fail them, in the running
program: a hand-written bundle (tests/fixtures/program_storage/assets/jsbundles/index.qorvex.bundle)
makes one pass over its stores as it starts and reports every answer. The plain store's data folder
is read-only (a read-only bind mount in a mount namespace of the program's own), full (a small tmpfs
there, whose files are copied back once the program has ended) or a file; each run is followed by a
run on the folder as it was, which reads what the failing run left on disk. (A file size limit
would stand in for a full disk badly: the JavaScript engine's memory files are held to it too.) The secure store holds
ten values sealed here with Python's cryptography package, one of them changed by a byte, or a value of the earlier
format put back under a forged vector.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_storage
"""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from react_program_session import COMPOSITOR, PROGRAM, REPORT, TOP, FixtureCompositor, LineProcess, program_env

sys.path.insert(0, os.path.join(TOP, "tests/tools"))
import secure_storage_value  # noqa: E402
from cryptography.hazmat.primitives import padding  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_storage/assets")
BUILT_IN_KEY = b"Zq_Standard_Sealing_Words"
KEPT = ["qx-kept", "stored before"]
LATER = ["qx-later", "written"]
# The size of the full run's data folder: room for the store's small files, not for the large value.
TMPFS_BYTES = 64 * 1024


def can_unshare_mounts():
    """Whether a process may have a mount namespace of its own here, and make a bind mount in it."""
    with tempfile.TemporaryDirectory() as folder:
        probe = subprocess.run(unshare() + ["sh", "-c", 'mount --bind "$0" "$0"', folder],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return probe.returncode == 0


def unshare():
    # Not as root: in a user namespace of its own, as its root.
    return ["unshare", "-m", "--propagation", "private"] + ([] if os.geteuid() == 0 else ["-r"])


class ReactStorage(unittest.TestCase):
    """One compositor; every test runs the program on a data folder of its own."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="qx-react-storage-")
        shutil.copytree(FIXTURE_ASSETS, os.path.join(cls.folder, "assets"))
        cls.compositor = FixtureCompositor(COMPOSITOR)

    @classmethod
    def tearDownClass(cls):
        cls.compositor.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.data_home = tempfile.mkdtemp(prefix="qx-react-storage-data-")
        self.data = os.path.join(self.data_home, "lumo_qorvex")
        os.mkdir(self.data)
        self.store = os.path.join(self.data, "AsyncStorage.txt")
        # The plain store as an earlier run left it.
        with open(self.store, "w", encoding="utf-8") as file:
            json.dump({KEPT[0]: KEPT[1]}, file)

    def tearDown(self):
        shutil.rmtree(self.data_home, ignore_errors=True)

    def run_program(self, wrapper=()):
        """Runs the program (under the wrapper's command, when given) until the bundle is done, and
        answers its reports by step: step -> the callback's arguments."""
        env = dict(self.compositor.client_env(), XDG_DATA_HOME=self.data_home)
        program = LineProcess(list(wrapper) + [PROGRAM, "--automation-port", "0", "--verbose"], env=program_env(env),
                              merge_stderr=True, cwd=self.folder)
        try:
            deadline = time.monotonic() + 60
            while not any(line.endswith(REPORT + "done") for line in program.seen):
                program.read_line(max(0.0, deadline - time.monotonic()))
            self.frames = int(self.compositor.command("frames").split()[0])
        finally:
            program.process.send_signal(signal.SIGINT)
            while program.process.poll() is None and "lumo_qorvex: exit" not in program.seen:
                try:
                    program.read_line()
                except EOFError:
                    break
            self.assertEqual(program.finish(), 0)
        self.seen = program.seen
        answers = {}
        for line in program.seen:
            at = line.find(REPORT)
            if at < 0 or line.endswith(REPORT + "done"):
                continue
            step, arguments = line[at + len(REPORT):].split(" [", 1)
            answers[step] = json.loads("[" + arguments)
        return answers

    def assert_failed_write(self, answers, cause, later_written):
        """The large write failed with the cause, named with the store's files; the value read after
        it is the one stored before; the later write went as the folder allowed."""
        self.assertTrue(answers["plain write"][0].startswith(cause + " (" + self.store), answers)
        self.assertEqual(answers["plain read again"], [None, [KEPT]])
        if later_written:
            self.assertEqual(answers["plain later"], [None])
        else:
            self.assertIsInstance(answers["plain later"][0], str)

    def test_a_read_only_data_folder_refuses_the_write_and_keeps_what_was_stored(self):
        if not can_unshare_mounts():
            self.skipTest("no mount namespace of its own here")
        read_only = unshare() + ["sh", "-c", 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && '
                                 'exec "$@"', self.data]
        answers = self.run_program(read_only)
        self.assertEqual(answers["plain read"], [None, [KEPT]])
        self.assert_failed_write(answers, "Local storage cannot be written: Read-only file system", False)
        # The next start reads what was stored before.
        self.assertEqual(self.run_program()["plain read"], [None, [KEPT]])

    def test_a_full_data_folder_refuses_the_large_write_and_a_later_small_one_saves_the_old_value(self):
        if not can_unshare_mounts():
            self.skipTest("no mount namespace of its own here")
        # The folder's files on a tmpfs smaller than the large value, copied back beside it (to
        # "<folder>.after") once the program has ended; an interrupt is passed on to the program.
        full = unshare() + ["sh", "-c", 'seed=$(mktemp -d) && cp -a "$0/." "$seed" && '
                            'mount -t tmpfs -o size=%d tmpfs "$0" && cp -a "$seed/." "$0" && rm -r "$seed" || exit 1\n'
                            '"$@" & program=$!\n'
                            'trap \'kill -INT $program\' INT\n'
                            'wait $program; wait $program; status=$?\n'
                            'mkdir "$0.after" && cp -a "$0/." "$0.after"\n'
                            'exit $status' % TMPFS_BYTES, self.data]
        answers = self.run_program(full)
        shutil.rmtree(self.data)
        os.rename(self.data + ".after", self.data)
        self.assertEqual(answers["plain read"], [None, [KEPT]])
        self.assert_failed_write(answers, "Local storage is full: No space left on device", True)
        self.assertEqual(self.run_program()["plain read"], [None, [KEPT, LATER]])

    def test_a_data_folder_that_is_a_file_refuses_the_write_and_the_old_value_stays_on_disk(self):
        away = self.data + ".away"
        os.rename(self.data, away)
        with open(self.data, "w", encoding="utf-8") as file:
            file.write("not a folder")
        answers = self.run_program()
        os.remove(self.data)
        os.rename(away, self.data)
        self.assertEqual(answers["plain read"], [None, []])
        self.assertEqual(answers["plain write"],
                         [f"Unknown error with local storage: the store's folder {self.data} is not a folder"])
        # The refused value is not read back as stored.
        self.assertEqual(answers["plain read again"], [None, []])
        self.assertIsInstance(answers["plain later"][0], str)
        self.assertEqual(self.run_program()["plain read"], [None, [KEPT]])

    def logged(self, text):
        return any(text in line for line in self.seen)

    def test_a_fifo_in_the_cache_folder_holds_neither_the_start_nor_the_cache(self):
        cache = os.path.join(self.data, "NetworkPersistentCache")
        os.mkdir(cache)
        fifo = os.path.join(cache, "0" * 32)
        os.mkfifo(fifo)
        answers = self.run_program()
        self.assertGreaterEqual(self.frames, 1)
        self.assertEqual(answers["plain read"], [None, [KEPT]])
        self.assertTrue(self.logged(f"Cache item {fifo} is a FIFO, not a regular file; it is not read"), self.seen)
        self.assertFalse(os.path.lexists(fifo))

    def test_what_is_planted_at_the_plain_store_is_refused_by_name_and_the_secure_store_still_works(self):
        """A FIFO (whose open used to block every storage request), a link, a sparse 700 MB file:
        the program starts and draws, the plain store's answers name the file and what it is, and
        the secure store beside it answers as ever."""
        def sparse(at):
            with open(at, "w", encoding="utf-8") as file:
                file.write("{}")
            os.truncate(at, 700 << 20)

        # Each planted at the store file's name, or at its journal's (".journal" after it).
        cases = [
            ("FIFO at the store file", "", os.mkfifo, "is a FIFO, not a regular file"),
            ("FIFO at its journal", ".journal", os.mkfifo, "is a FIFO, not a regular file"),
            ("dangling link", "", lambda at: os.symlink(os.path.join(self.data, "nowhere"), at),
             "is a symbolic link, not a regular file"),
            ("link to another file", "", lambda at: os.symlink(os.path.join(self.data, "other.json"), at),
             "is a symbolic link, not a regular file"),
            ("700 MB store file", "", sparse, "is 734003200 bytes, more than the 16777216 it may be"),
        ]
        full_key = b"SecureAsyncStorage/setting"
        sealed = secure_storage_value.seal_value(BUILT_IN_KEY, full_key, b"secret value")
        for name, suffix, plant, what in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                at = self.store + suffix
                with open(os.path.join(self.data, "SecureStorage.json"), "w", encoding="utf-8") as file:
                    json.dump({full_key.decode(): sealed}, file)
                with open(os.path.join(self.data, "other.json"), "w", encoding="utf-8") as file:
                    json.dump({KEPT[0]: "not this store's"}, file)
                if os.path.lexists(at):
                    os.remove(at)
                plant(at)
                answers = self.run_program()
                self.assertGreaterEqual(self.frames, 1)
                reason = f"{at} {what}; it is not read"
                self.assertEqual(answers["plain read"][0], "Local storage is corrupt: " + reason)
                self.assertTrue(self.logged(f"Attempting to load from {self.store} failed: {reason}"), self.seen)
                self.assertEqual(answers["secure read"], [None, [["setting", "secret value"]]])
                self.assertTrue(os.path.lexists(at))

    def test_one_damaged_secure_value_among_ten_withholds_none_of_the_others(self):
        entries = {}
        expected = []
        for index in range(10):
            key = f"setting-{index}"
            value = f"value {index}"
            full_key = f"SecureAsyncStorage/{key}".encode()
            sealed = secure_storage_value.seal_value(BUILT_IN_KEY, full_key, value.encode())
            if index == 5:
                # One byte of the cipher text changed.
                raw = bytearray(base64.b64decode(sealed[3:]))
                raw[14] ^= 1
                sealed = sealed[:3] + base64.b64encode(bytes(raw)).decode()
            entries[full_key.decode()] = sealed
            expected.append([key, None if index == 5 else value])
        with open(os.path.join(self.data, "SecureStorage.json"), "w", encoding="utf-8") as file:
            json.dump(entries, file)
        error, values = self.run_program()["secure read"]
        self.assertEqual(values, expected)
        self.assertEqual(error, 'Local storage is corrupt: the stored value of "setting-5" cannot be read: it fails '
                                'its authentication (it was changed, or written under another key)')

    def test_an_earlier_format_value_put_back_into_a_migrated_secure_store_is_refused(self):
        # What the writer of the stick makes of an old copy of the store: a value of the earlier
        # format (AES-256-CBC under the key's first 32 bytes) under a vector changed so that its
        # first block reads as they choose.
        old_iv = b"0123456789abcdef"
        forged_iv = bytes(a ^ b ^ c for a, b, c in zip(old_iv, b"viewer-account-0", b"admin-account-01"))
        padder = padding.PKCS7(128).padder()
        plain = padder.update(b"viewer-account-01") + padder.finalize()
        encryptor = Cipher(algorithms.AES(BUILT_IN_KEY.ljust(32, b"\0")), modes.CBC(old_iv)).encryptor()
        earlier = base64.b64encode(encryptor.update(plain) + encryptor.finalize()).decode()
        entries = {"SecureAsyncStorage/role": earlier,
                   "SecureAsyncStorage/Qx_Reserved_Key": base64.b64encode(forged_iv).decode(),
                   "SecureAsyncStorage/setting": secure_storage_value.seal_value(
                       BUILT_IN_KEY, b"SecureAsyncStorage/setting", b"kept")}
        for migrated, expected in [
                (False, [None, [["role", "admin-account-011"], ["setting", "kept"]]]),
                (True, ['Local storage is corrupt: the stored value of "role" cannot be read: it is of the '
                        'earlier format, which the store no longer holds', [["role", None], ["setting", "kept"]]])]:
            with self.subTest(migrated=migrated):
                if migrated:
                    entries["SecureAsyncStorage/Qx_Reserved_Sealed"] = "v2"
                with open(os.path.join(self.data, "SecureStorage.json"), "w", encoding="utf-8") as file:
                    json.dump(entries, file)
                # A store not yet migrated cannot tell the forgery; a migrated one refuses it.
                self.assertEqual(self.run_program()["secure read"], expected)


if __name__ == "__main__":
    unittest.main()

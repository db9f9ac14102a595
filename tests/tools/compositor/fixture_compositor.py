"""Starts qx_fixture_compositor for a test, drives it through its control channel and stops it.

    with FixtureCompositor(binary, repeat_rate=30, repeat_delay=500) as compositor:
        client = LineProcess([client_binary, "--xdg"], env=compositor.client_env())
        client.expect("ready")
        compositor.command("wait-focus 10000")
        compositor.command("key-name Left down")      # "105"
        client.expect("key 105 Left down")

Every wait has a deadline and reads what the process says; nothing sleeps for a fixed time.
"""

import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

DEFAULT_TIMEOUT = 30.0


class CommandError(Exception):
    """The compositor answered "error <reason>"."""


class LineProcess:
    """A child process whose standard output is read line by line, each wait with a deadline.

    Lines read while looking for another one stay in `seen`, so a test can check what came
    before. Standard error passes through to the test's own, or joins the lines read with
    merge_stderr (the engine's log lines go there). Standard input is a pipe unless stdin names
    another (a terminal, say).
    """

    def __init__(self, argv, env=None, merge_stderr=False, cwd=None, stdin=subprocess.PIPE):
        self.argv = argv
        self.seen = []
        self._pending = b""
        self.process = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT if merge_stderr else None, env=env,
                                        cwd=cwd)

    def send(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def read_line(self, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        stdout = self.process.stdout.fileno()
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{self._name()}: no line within {timeout} s; seen {self.seen}")
            ready, _, _ = select.select([stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(stdout, 65536)
            if not chunk:
                raise EOFError(f"{self._name()} ended with status {self.process.wait()}; "
                               f"seen {self.seen}")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        text = line.decode()
        self.seen.append(text)
        return text

    def drain(self):
        """Takes in, without waiting, the lines the process has printed so far: a test that talks to
        the process another way (its automation server, say) while it prints much must read them,
        or the process blocks on a full pipe and stops answering."""
        stdout = self.process.stdout.fileno()
        while select.select([stdout], [], [], 0)[0]:
            chunk = os.read(stdout, 65536)
            if not chunk:
                break
            self._pending += chunk
        *lines, self._pending = self._pending.split(b"\n")
        self.seen.extend(line.decode() for line in lines)

    def expect(self, prefix, timeout=DEFAULT_TIMEOUT):
        """Reads up to the first line that starts with prefix, and returns it."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.read_line(max(0.0, deadline - time.monotonic()))
            if line.startswith(prefix):
                return line

    def finish(self, timeout=DEFAULT_TIMEOUT):
        """Closes standard input, waits for the end (killing on timeout) and returns the status."""
        if self.process.stdin and not self.process.stdin.closed:
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        finally:
            self.process.stdout.close()

    def _name(self):
        return os.path.basename(self.argv[0])


class FixtureCompositor(LineProcess):
    """The fixture compositor on its own socket in a private XDG_RUNTIME_DIR."""

    def __init__(self, binary, socket="qx-fixture-0", repeat_rate=None, repeat_delay=None,
                 refresh=None, simple_shell=True):
        self.socket = socket
        self.runtime_dir = tempfile.mkdtemp(prefix="qx-fixture-")
        argv = [binary, "--socket", socket]
        for option, value in (("--repeat-rate", repeat_rate), ("--repeat-delay", repeat_delay),
                              ("--refresh", refresh)):
            if value is not None:
                argv += [option, str(value)]
        if not simple_shell:
            argv.append("--without-simple-shell")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir)
        try:
            super().__init__(argv, env=env)
            self.expect("ready ")
        except BaseException:
            self.stop()
            raise

    def client_env(self, base=None):
        """The environment of a client of this compositor, with Mesa's software GL forced so that
        frames arrive as wl_shm buffers."""
        env = dict(os.environ if base is None else base)
        env.pop("WAYLAND_SOCKET", None)
        env.update(XDG_RUNTIME_DIR=self.runtime_dir, WAYLAND_DISPLAY=self.socket,
                   LIBGL_ALWAYS_SOFTWARE="1")
        return env

    def request(self, line, timeout=DEFAULT_TIMEOUT):
        """Sends a command and returns the whole reply line."""
        self.send(line)
        return self.read_line(timeout)

    def command(self, line, timeout=DEFAULT_TIMEOUT):
        """Sends a command and returns what follows "ok" in the reply; raises CommandError when
        the reply is an error."""
        reply = self.request(line, timeout)
        if reply != "ok" and not reply.startswith("ok "):
            raise CommandError(f"{line!r}: {reply}")
        return reply[3:]

    def press(self, *names):
        """Presses and releases each named key in turn."""
        for name in names:
            evdev = self.command(f"key-name {name} down")
            self.command(f"key {evdev} up")

    def stop(self):
        """Ends the compositor (end of input makes it quit) and removes its runtime folder."""
        try:
            if self.__dict__.get("process"):
                return self.finish()
        finally:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
        return None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def wait_for(predicate, timeout, what):
    """Polls predicate every 50 ms until it holds; TimeoutError(what) after timeout seconds."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(0.05)


def end_program(process, timeout=30):
    """Ends a lumo_qorvex started with a stdin pipe as a user would (SIGINT) and waits for it."""
    process.send_signal(signal.SIGINT)
    process.stdin.close()
    process.wait(timeout)


def program_env(env):
    """The environment lumo_qorvex runs with in a test. A sanitizer build names, in
    QX_PROGRAM_PRELOAD, Mesa's software driver (after GCC's sanitizer runtime): preloaded, the driver stays
    mapped until the leak check at exit, which then sees the caches the driver keeps in its own
    globals as reachable instead of reporting them once the driver is unloaded."""
    preload = os.environ.get("QX_PROGRAM_PRELOAD")
    if not preload:
        return env
    env = dict(os.environ if env is None else env)
    env["LD_PRELOAD"] = preload
    return env


def read_png(path):
    """Reads an 8-bit, non-interlaced RGBA or RGB PNG: (width, height, channels, pixel bytes)."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    channels = {6: 4, 2: 3}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"{path}: only 8-bit RGB(A) without interlace is read")
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 0:
            # An unfiltered row (what the fixture compositor writes) is taken as it is.
            out += row
            previous = row
            continue
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[i] = (row[i] + predictor) & 0xFF
        out += row
        previous = row
    return width, height, channels, bytes(out)

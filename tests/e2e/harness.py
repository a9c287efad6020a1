"""Pieces of the whole-app tests, the shell tests and the benches: a private X display, the launcher
and the test shard as child processes with their output followed line by line, xdotool as the
player's hand, screenshots, and the one wait for a condition (wait_until).

As a program, it runs a command of another language's test on a private X display:

    harness.py on-display COMMAND [ARG]...

Standard library only. Every wait has a deadline and fails with what was seen so far.
"""
import errno
import fcntl
import hashlib
import hmac
import os
import pty
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import private_namespace  # noqa: E402

DEFAULT_TIMEOUT = 20.0
PORT_WAIT = 45.0
LOCK_WAIT = 600.0
CLIENT_WAIT = 120.0
WINDOW_TITLE = "Ultima Online Morvane - Launcher"
# The spread of grey levels (standard deviation, 0 to 1) above which a window shows a picture.
PAINTED_SPREAD = 0.05


class HarnessError(AssertionError):
    """A test's expectation about the running launcher did not come true."""


def wait_until(predicate, what, timeout=DEFAULT_TIMEOUT, step=0.1):
    """The first true value of `predicate()`, asked every `step` seconds; fails naming `what`
    once `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"{what}: not so after {timeout:.0f} s")
        time.sleep(step)


def scratch_folder(test, prefix):
    """A fresh folder that is removed when the test case `test` ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    return folder


def end_group(proc, grace=3.0):
    """Ends a child we started and everything it started (it leads its own process group), also
    what is left of the group once the child itself has ended."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(grace)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        pass


class LineLog:
    """Lines read from one stream by a thread, with waits for a line that matches.

    Reads the raw descriptor (never a buffered file object, whose close would wait for the reading
    thread's lock while a leftover process still holds the stream open)."""

    def __init__(self, name, fd_or_file, echo_to=None):
        self._owned = None if isinstance(fd_or_file, int) else fd_or_file
        if self._owned is not None:
            fd_or_file = fd_or_file.fileno()
        self.name = name
        self.lines = []
        self.times = []  # the monotonic time each line arrived, for the benches
        self._cond = threading.Condition()
        self._closed = False
        self._echo = echo_to
        self._thread = threading.Thread(target=self._read, args=(fd_or_file,), daemon=True)
        self._thread.start()

    def _read(self, source):
        buf = b""
        try:
            while True:
                try:
                    chunk = os.read(source, 65536)
                except OSError as e:  # a pty's other side closing reads as EIO
                    if e.errno == errno.EIO:
                        break
                    raise
                if not chunk:
                    break
                buf += chunk
                *complete, buf = buf.split(b"\n")
                for raw in complete:
                    self._add(raw)
            if buf:
                self._add(buf)
        finally:
            with self._cond:
                self._closed = True
                self._cond.notify_all()

    def _add(self, raw):
        line = raw.rstrip(b"\r").decode("utf-8", "replace")
        if self._echo is not None:
            self._echo.write(f"[{self.name}] {line}\n")
            self._echo.flush()
        now = time.monotonic()
        with self._cond:
            self.lines.append(line)
            self.times.append(now)
            self._cond.notify_all()

    def mark(self):
        """A position; waits from a mark only look at lines after it."""
        with self._cond:
            return len(self.lines)

    def wait_for(self, pattern, timeout=DEFAULT_TIMEOUT, since=0):
        """The first match of `pattern` in a line at or after `since`; (match, index)."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        i = since
        with self._cond:
            while True:
                while i < len(self.lines):
                    m = rx.search(self.lines[i])
                    if m:
                        return m, i
                    i += 1
                left = deadline - time.monotonic()
                if left <= 0 or self._closed:
                    tail = "\n".join(self.lines[-40:])
                    why = "stream ended" if self._closed else f"{timeout:.0f} s passed"
                    raise HarnessError(
                        f"{self.name}: no line matching {pattern!r} ({why}); last lines:\n{tail}")
                self._cond.wait(left)

    def matching(self, pattern, since=0):
        rx = re.compile(pattern)
        with self._cond:
            return [m for m in (rx.search(l) for l in self.lines[since:]) if m]

    def close(self, timeout=5.0):
        """Waits for the stream's end; closes a stream handed over as a file once it has ended."""
        self._thread.join(timeout)
        if self._owned is not None and not self._thread.is_alive():
            self._owned.close()


def something_listens(host, port):
    """True when a server answers on the port. A trial bind would not tell: connections of an
    earlier shard linger there in TIME_WAIT, and the shard binds with SO_REUSEPORT, beside which a
    second listener would bind without a word."""
    try:
        with socket.create_connection((host, port), timeout=2):
            return True
    except OSError:
        return False


class MachineLock:
    """Holds the machine-wide lock of the whole-app tests until released.

    CTest's RESOURCE_LOCK keeps these tests apart within one run; this keeps them apart from a run
    in another checkout on the same machine, which would serve the same fixed port (and, where
    the launcher cannot have a PID namespace of its own, start a ClassicUO.exe that the launcher
    under test would see running). Taken again within the process that holds it, it is shared:
    the lock ends with the last release."""

    PATH = os.path.join(tempfile.gettempdir(), "morvane-whole-app-tests.lock")
    _file = None
    _holders = 0

    def __init__(self, timeout=LOCK_WAIT):
        self._held = True
        if MachineLock._holders:
            MachineLock._holders += 1
            return
        lock_file = open(self.PATH, "a")

        def taken():
            try:
                fcntl.flock(lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except BlockingIOError:
                return False

        try:
            wait_until(taken, f"the lock {self.PATH}", timeout, step=0.5)
        except HarnessError:
            lock_file.close()
            raise HarnessError(f"another run of the whole-app tests held {self.PATH} "
                               f"for more than {timeout:.0f} s") from None
        MachineLock._file = lock_file
        MachineLock._holders = 1

    def release(self):
        if not self._held:
            return
        self._held = False
        MachineLock._holders -= 1
        if MachineLock._holders == 0:
            fcntl.flock(MachineLock._file, fcntl.LOCK_UN)
            MachineLock._file.close()
            MachineLock._file = None


def client_processes():
    """Ids of running processes named ClassicUO.exe, as the launcher's own check sees them."""
    r = subprocess.run(["ps", "-e", "-o", "pid=,comm="], capture_output=True, text=True, timeout=10)
    return [int(line.split()[0]) for line in r.stdout.splitlines()
            if line.split()[1:] == ["ClassicUO.exe"]]


def wait_no_client(timeout=CLIENT_WAIT):
    """The launcher reads any ClassicUO.exe on the machine as a running game. One left by another
    checkout's tests (or still ending from the previous test) would change what the page shows."""
    try:
        wait_until(lambda: not client_processes(), "no ClassicUO.exe runs", timeout, step=0.5)
    except HarnessError:
        raise HarnessError(f"a ClassicUO.exe still runs (ids {client_processes()}) after "
                           f"{timeout:.0f} s; the whole-app tests need none running") from None


def own_processes_only(argv, unshare_flags=()):
    """`argv` made to run in a private PID namespace (and the further namespaces that
    `unshare_flags` ask for), where it sees only the processes it starts; `argv` itself where the
    system refuses namespaces."""
    return private_namespace.command(argv, unshare_flags) or argv


def keep_clear_of_other_clients():
    """The launcher reads any ClassicUO.exe it can see as a running game. Started through
    own_processes_only it sees only its own; where the system refuses that, this waits until no
    ClassicUO.exe runs on the machine, and says so."""
    refused = private_namespace.refusal()
    if refused is None:
        return
    print(f"no private PID namespace here ({refused}): waiting until no ClassicUO.exe runs on "
          f"the machine", file=sys.stderr, flush=True)
    wait_no_client()


def wait_port_free(port, timeout=PORT_WAIT):
    """Another run of these tests on the same machine holds the port for seconds at a time."""
    try:
        wait_until(lambda: not something_listens("127.0.0.1", port), f"port {port} is free",
                   timeout, step=0.5)
        return True
    except HarnessError:
        return False


class Display:
    """A private Xvfb server; the number comes from Xvfb itself (-displayfd), never guessed."""

    def __init__(self, width=1280, height=800):
        self.width, self.height = width, height
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    end_group(self.proc)
                    raise HarnessError("Xvfb did not start")
                if not select.select([read_fd], [], [], min(left, 0.5))[0]:
                    continue
                chunk = os.read(read_fd, 16)
                if not chunk:
                    raise HarnessError("Xvfb did not report its display number")
                number += chunk
        finally:
            os.close(read_fd)
        self.name = ":" + number.decode().strip()

    def close(self):
        end_group(self.proc)


class Picture:
    """A window's picture: width, height and 8-bit RGB pixels, rows top down."""

    def __init__(self, width, height, rgb):
        if len(rgb) < width * height * 3:
            raise HarnessError(f"a {width} x {height} picture with only {len(rgb)} bytes")
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_ppm(cls, data):
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        if not m:
            raise HarnessError("not a binary 8-bit PPM picture")
        return cls(int(m.group(1)), int(m.group(2)), data[m.end():])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def unlike(self, colour, x_range, y, tolerance=24):
        """The x in `x_range` on row `y` whose pixel differs from `colour` by more than
        `tolerance` in some channel."""
        return [x for x in x_range
                if max(abs(a - b) for a, b in zip(self.pixel(x, y), colour)) > tolerance]


class X:
    """xdotool and friends on one display: the player's eyes and hand."""

    def __init__(self, display, artifacts_dir):
        self.display = display
        self.artifacts_dir = artifacts_dir
        os.makedirs(artifacts_dir, exist_ok=True)

    def _run(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.display.name)
        r = subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise HarnessError(f"{' '.join(args)} failed: {r.stderr.strip()}")
        return r

    def visible_windows(self, title=WINDOW_TITLE):
        r = self._run("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$",
                      check=False)
        return [int(w) for w in r.stdout.split()]

    def all_windows(self, title=WINDOW_TITLE):
        r = self._run("xdotool", "search", "--name", f"^{re.escape(title)}$", check=False)
        return [int(w) for w in r.stdout.split()]

    def wait_visible(self, title=WINDOW_TITLE, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: self.visible_windows(title),
                          f"a visible window titled {title!r}", timeout)[0]

    def wait_hidden(self, title=WINDOW_TITLE, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not self.visible_windows(title),
                   f"no visible window titled {title!r}", timeout)

    def painted(self, window):
        """Whether the window shows a picture rather than one flat colour (an unpainted window
        is black, white or the toolkit's grey all over)."""
        r = subprocess.run(["import", "-silent", "-window", str(window), "-depth", "8", "gray:-"],
                           env=dict(os.environ, DISPLAY=self.display.name), capture_output=True,
                           timeout=20)
        grey = r.stdout[::7] if r.returncode == 0 else b""
        return len(grey) > 1 and statistics.pstdev(grey) / 255 > PAINTED_SPREAD

    def picture(self, window):
        """What the window shows now, as a Picture."""
        r = subprocess.run(["import", "-silent", "-window", str(window), "-depth", "8", "ppm:-"],
                           env=dict(os.environ, DISPLAY=self.display.name), capture_output=True,
                           timeout=20)
        if r.returncode != 0:
            raise HarnessError(f"no picture of window {window}: {r.stderr.decode(errors='replace')}")
        return Picture.from_ppm(r.stdout)

    def wait_painted(self, window, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: self.painted(window), f"window {window} shows a picture", timeout)

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        r = self._run("xwininfo", "-id", str(window))
        values = {}
        for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                           ("width", "Width"), ("height", "Height")):
            m = re.search(rf"{label}:\s+(-?\d+)", r.stdout)
            if not m:
                raise HarnessError(f"xwininfo gave no {label} for window {window}")
            values[key] = int(m.group(1))
        return values["x"], values["y"], values["width"], values["height"]

    def click(self, window, x, y, button=1):
        """A press and release at window-relative coordinates (the screen's with no window), the
        pointer moved there first (the page sees the pointer arrive as a player's would)."""
        self.move(x, y, window=window)
        time.sleep(0.15)
        self._run("xdotool", "click", str(button))

    def move(self, x, y, window=None):
        """The pointer moved to coordinates relative to the window, or to the screen's without
        one."""
        where = ["--window", str(window)] if window is not None else []
        self._run("xdotool", "mousemove", *where, str(x), str(y))

    def focus(self, window):
        """The keyboard given to the window, as a desktop gives it to the window a player picks."""
        self._run("xdotool", "windowfocus", "--sync", str(window))

    def key(self, *keys):
        """Real key presses (XTEST) to whatever has the keyboard: the pointer's window, or a menu
        that grabbed it."""
        self._run("xdotool", "key", *keys)

    def screenshot(self, name):
        path = os.path.join(self.artifacts_dir, f"{name}.png")
        self._run("import", "-window", "root", path, check=False)
        return path


def launcher_env(display_name, data_home, extra_env=None, runtime=None):
    """The environment of one run of the launcher (or a program of its shell) on the display: this
    process's, with the data folder and a private runtime folder (by default beside the data
    folder), so that the single-instance guard of one run never meets another's."""
    runtime = os.path.realpath(runtime or os.path.join(data_home, "..", "runtime"))
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.chmod(runtime, 0o700)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update({"DISPLAY": display_name, "XDG_DATA_HOME": data_home, "XDG_RUNTIME_DIR": runtime,
                "NO_AT_BRIDGE": "1", "GTK_A11Y": "none", "LC_ALL": "C.UTF-8"})
    env.update(extra_env or {})
    return env


def line_terminal():
    """(reading end, writing end) of a pseudo-terminal for a program's output: every process
    writing to it writes whole lines at once, the web process that copies the page's console lines
    included. No echo and no CR insertion: the lines arrive as the program wrote them."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    return master, slave


class Launcher:
    """One run of the launcher: its own environment, working folder and followed output, in a
    private PID namespace where the system allows it (see own_processes_only). Standard output
    goes through a pseudo-terminal (line_terminal)."""

    def __init__(self, program, display, data_home, workdir, extra_env=None, args=(), echo=None):
        self.program = program
        self.data_home = data_home
        self.workdir = workdir
        os.makedirs(workdir, exist_ok=True)
        self.env = launcher_env(display.name, data_home, extra_env)
        master, slave = line_terminal()
        self.proc = subprocess.Popen(
            own_processes_only([program, *args]), cwd=workdir, env=self.env,
            stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE, start_new_session=True)
        os.close(slave)
        self._master = master
        self.out = LineLog("launcher stdout", master, echo)
        self.err = LineLog("launcher stderr", self.proc.stderr, echo)
        # WebKitGTK writes the page's console messages to standard error ("CONSOLE LOG ...").
        self.console = self.err

    STATE_LINE = r"CONSOLE LOG Launcher state changed: +(\S*)"

    def wait_state(self, state, timeout=DEFAULT_TIMEOUT, since=0):
        """Waits for the page to enter `state`; the index of its console line."""
        _, i = self.console.wait_for(
            rf"CONSOLE LOG Launcher state changed: +{re.escape(state)}\s*$", timeout, since)
        return i

    def states(self, since=0):
        return [m.group(1) for m in self.console.matching(self.STATE_LINE, since)]

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"launcher still running after {timeout:.0f} s")

    def close(self):
        end_group(self.proc)
        self.err.close()
        # The pseudo-terminal's reading end reads EIO once every writer is gone.
        self.out.close()
        if not self.out._thread.is_alive():
            try:
                os.close(self._master)
            except OSError:
                pass


class Shard:
    """The test shard server on a fixed loopback address (the launcher's compiled-in one); an
    https address needs the certificate among `args` (--tls)."""

    def __init__(self, program, base_url, root, args=(), echo=None):
        u = urllib.parse.urlsplit(base_url)
        if u.scheme not in ("http", "https") or u.hostname not in ("127.0.0.1", "localhost"):
            raise HarnessError(f"the whole-app tests need a loopback http or https base address, "
                               f"the build has {base_url}")
        self.host, self.port = u.hostname, u.port or 80
        taken = (f"port {self.port} on 127.0.0.1 is taken: the whole-app tests serve the "
                 f"launcher's compiled-in address {base_url} there. Stop what listens on it "
                 f"(ss -ltnp 'sport = :{self.port}') and run again.")
        if not wait_port_free(self.port):
            raise HarnessError(taken)
        self.base_url = base_url
        self.closed = False
        self.proc = subprocess.Popen([program, "--root", root, "--port", str(self.port), *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.out = LineLog("shard", self.proc.stdout, echo)
        try:
            self.out.wait_for(rf"listening on {u.scheme}://127\.0\.0\.1:\d+/", timeout=10)
        except HarnessError:
            self.close()
            if self.out.matching(r"cannot listen"):
                raise HarnessError(taken) from None
            raise

    def close(self):
        """Ends the shard; once (a test that replaced it closes it again at its end)."""
        if self.closed:
            return
        self.closed = True
        end_group(self.proc)
        self.out.close()


def read_key(path):
    """The token key as the build holds it: 64 hex digits, white space around them ignored."""
    with open(path, encoding="ascii") as f:
        return bytes.fromhex(f.read().strip())


def token_signature_ok(token, key_input):
    parts = token.split(":")
    if len(parts) != 3:
        return False
    key = hashlib.sha256(key_input).digest()
    expected = hmac.new(key, f"{parts[0]}:{parts[1]}".encode("ascii"), hashlib.sha256).hexdigest()
    return hmac.compare_digest(expected, parts[2])


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 16), b""):
            h.update(chunk)
    return h.hexdigest()


def run_on_display(argv):
    """Runs `argv` with DISPLAY naming a private Xvfb (Display) that ends with it, handing it the
    ending signals; its exit status, 128 + N for signal N as a shell gives it."""
    display = Display()
    try:
        child = subprocess.Popen(argv, env=dict(os.environ, DISPLAY=display.name))
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, lambda received, _frame: child.send_signal(received))
        code = child.wait()
    finally:
        display.close()
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    # For test scripts in other languages:  harness.py on-display COMMAND [ARG]...
    if sys.argv[1:2] != ["on-display"] or len(sys.argv) < 3:
        sys.exit(f"usage: {os.path.basename(__file__)} on-display COMMAND [ARG]...")
    sys.exit(run_on_display(sys.argv[2:]))

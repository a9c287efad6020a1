#!/usr/bin/env python3
"""Runs the desktop shell under its own Xvfb and checks what a player's desktop would see.

    shell_test.py probe         PROBE_EXE      page interface through the probe page
    shell_test.py window        LAUNCHER_EXE   the one window, its size and decorations, the data folder
    shell_test.py second        LAUNCHER_EXE   a second start hands over and ends
    shell_test.py options       LAUNCHER_EXE   arguments are no options of the toolkit's
    shell_test.py failure       LAUNCHER_EXE   a data folder that cannot be made: failure, no window
    shell_test.py folder_names  LAUNCHER_EXE   a data folder whose name is no UTF-8: failure, nothing stored
    shell_test.py guard_folder  LAUNCHER_EXE   no runtime folder, a deep data folder: the guard still holds
    shell_test.py tray          LAUNCHER_EXE   the tray item and its menu, through a stand-in tray host

Each run gets a fresh XDG_DATA_HOME, XDG_RUNTIME_DIR and HOME, and no session bus (guard_folder
takes XDG_RUNTIME_DIR away).
"""
import functools
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

# The X display and the waits are the whole-app tests' harness (standard library only); no
# compiled copy of it is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

TITLE = "Ultima Online Morvane - Launcher"
IDENTIFIER = "MorvaneLauncher"
STARTUP_FAILURE = "An error occurred while running the application: "
SLOW = 60  # seconds; the machine may be busy with other builds and tests

Failure = harness.HarnessError
wait_until = functools.partial(harness.wait_until, timeout=SLOW)


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Desktop:
    """An Xvfb of our own and a scratch home; everything started here is stopped at the end."""

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="morvane-shell-")
        self.data = os.path.join(self.root, "data")
        self.runtime = os.path.join(self.root, "runtime")
        self.home = os.path.join(self.root, "home")
        self.cwd = os.path.join(self.root, "cwd")
        for folder in (self.data, self.home, self.cwd):
            os.makedirs(folder)
        os.makedirs(self.runtime, mode=0o700)
        self.processes = []
        self.screen = harness.Display(1280, 1024)
        self.display = self.screen.name
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.screen.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self, **overrides):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_", "WAYLAND"))}
        env.update(DISPLAY=self.display, HOME=self.home, XDG_DATA_HOME=self.data,
                   XDG_RUNTIME_DIR=self.runtime, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        env.update(overrides)
        # An override of None takes the variable away.
        return {k: v for k, v in env.items() if v is not None}

    def start(self, exe, *args, **env):
        out = open(os.path.join(self.root, f"out-{len(self.processes)}.txt"), "w+")
        err = open(os.path.join(self.root, f"err-{len(self.processes)}.txt"), "w+")
        process = subprocess.Popen([exe, *args], cwd=self.cwd, env=self.env(**env), stdout=out, stderr=err)
        process.out, process.err = out, err
        self.processes.append(process)
        return process

    def run(self, exe, *args, timeout=SLOW, **env):
        return subprocess.run([exe, *args], cwd=self.cwd, env=self.env(**env), capture_output=True,
                              text=True, timeout=timeout)

    def x(self, *command):
        result = subprocess.run(list(command), env=self.env(), capture_output=True, text=True, timeout=SLOW)
        return result.stdout if result.returncode == 0 else ""

    def windows(self, title=TITLE):
        found = self.x("xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$")
        return found.split()

    def geometry(self, window):
        info = self.x("xwininfo", "-id", window)
        values = {key: int(value) for key, value in
                  re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)", info, re.M)}
        state = re.search(r"Map State:\s+(\w+)", info)
        return (values.get("Absolute upper-left X"), values.get("Absolute upper-left Y"),
                values.get("Width"), values.get("Height"), state.group(1) if state else None)

    def main_window(self, process):
        def found():
            expect(process.poll() is None, f"exited with {process.returncode}: {read(process.err)}")
            windows = self.windows()
            return windows if windows else None
        windows = wait_until(found, "the launcher window")
        expect(len(windows) == 1, f"{len(windows)} windows titled {TITLE!r}")
        return windows[0]


def read_json(path):
    """The file's JSON once it is complete; nothing while it is missing or half written."""
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def read(stream):
    stream.flush()
    stream.seek(0)
    return stream.read()


def check_undecorated(desktop, window):
    hints = desktop.x("xprop", "-id", window, "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS")
    motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", hints)
    expect(motif, f"no Motif hints: {hints}")
    fields = [int(v, 16) for v in motif.group(1).split(", ")]
    # flags bit 1: the decorations field is set; decorations 0: none at all.
    expect(fields[0] & 0x2 and fields[2] == 0, f"decorations asked for: {motif.group(1)}")
    frame = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (.*)", hints)
    expect(not frame or frame.group(1) == "0, 0, 0, 0", f"frame extents {frame and frame.group(1)}")


def test_window(exe):
    with Desktop() as desktop:
        local_data = os.path.join(desktop.data, IDENTIFIER)
        expect(not os.path.exists(local_data), "data folder exists before the first start")
        launcher = desktop.start(exe)
        window = desktop.main_window(launcher)
        x, y, width, height, state = desktop.geometry(window)
        expect((width, height) == (714, 505), f"window is {width} x {height}")
        expect(state == "IsViewable", f"window map state {state}")
        check_undecorated(desktop, window)
        expect(os.path.isdir(local_data), "the local application-data folder was not created")
        icon = desktop.x("xprop", "-id", window, "_NET_WM_ICON")
        expect("Icon (32 x 32)" in icon, "no 32 x 32 window icon")


def test_second(exe):
    with Desktop() as desktop:
        first = desktop.start(exe)
        window = desktop.main_window(first)
        before = desktop.geometry(window)
        other = os.path.join(desktop.root, "other folder")
        os.makedirs(other)
        second = subprocess.run([exe, "one", "two words"], cwd=other, env=desktop.env(), capture_output=True,
                                text=True, timeout=SLOW)
        expect(second.returncode == 0, f"second start ended with {second.returncode}: {second.stderr}")
        expected = f'Morvane-Launcher, ["{exe}", "one", "two words"], {other}\n'
        lines = wait_until(lambda: [l for l in read(first.out).splitlines(True)
                                    if l.startswith("Morvane-Launcher, ")], "the hand-over line")
        expect(lines == [expected], f"first copy printed {lines!r}, wanted {expected!r}")
        expect(first.poll() is None, "the first copy ended")
        expect(desktop.windows() == [window], f"windows now {desktop.windows()}")
        expect(desktop.geometry(window) == before, f"window changed: {before} -> {desktop.geometry(window)}")
        # The guard acts before the data folder matters: one that cannot be made still hands over.
        not_a_folder = os.path.join(desktop.root, "plain-file")
        with open(not_a_folder, "w") as f:
            f.write("x")
        mark = len(read(first.out))
        third_try = desktop.run(exe, "three", XDG_DATA_HOME=not_a_folder)
        expect(third_try.returncode == 0 and third_try.stderr == "",
               f"a start with no data folder ended with {third_try.returncode}: {third_try.stderr!r}")
        handed = f'Morvane-Launcher, ["{exe}", "three"], {desktop.cwd}\n'
        wait_until(lambda: handed in read(first.out)[mark:], "the second hand-over line")
        # More than the running copy takes: the start says so and fails, and nothing arrives.
        mark = len(read(first.out))
        too_large = desktop.run(exe, *["x" * 110_000] * 10)
        lines = too_large.stderr.splitlines()
        expect(too_large.returncode == 1 and len(lines) == 1 and lines[0].startswith(STARTUP_FAILURE)
               and "more than the 1048576 that the running launcher takes" in lines[0],
               f"a start of {sum(map(len, too_large.args))} bytes ended with {too_large.returncode}: "
               f"{too_large.stderr[:300]!r}")
        expect("Morvane-Launcher, " not in read(first.out)[mark:], "the running copy took the large hand-over")
        # A copy that died leaves its socket behind; the next start takes over instead of failing.
        first.send_signal(signal.SIGKILL)
        first.wait()
        expect(os.path.exists(os.path.join(desktop.runtime, IDENTIFIER + ".sock")), "socket file gone")
        third = desktop.start(exe)
        desktop.main_window(third)


def test_options(exe):
    """Every argument is the hand-over's payload only: the toolkit takes none as its own option."""
    with Desktop() as desktop:
        first = desktop.start(exe, "--foo", "--help", "--display=:9999", "--class=other", "--gtk-debug=all")
        window = desktop.main_window(first)
        _, _, width, height, state = desktop.geometry(window)
        expect((width, height, state) == (714, 505, "IsViewable"), f"window {width} x {height}, {state}")
        time.sleep(0.5)
        expect(first.poll() is None, f"the launcher ended with {first.returncode}: {read(first.err)}")
        out, err = read(first.out), read(first.err)
        expect("Usage" not in out + err and "Unknown option" not in out + err,
               f"the toolkit took an option: {out!r} {err!r}")
        second = desktop.run(exe, "--help", "--display=:9999", "--foo")
        expect(second.returncode == 0 and "Usage" not in second.stdout + second.stderr,
               f"second start ended with {second.returncode}: {second.stdout!r} {second.stderr!r}")
        expected = f'Morvane-Launcher, ["{exe}", "--help", "--display=:9999", "--foo"], {desktop.cwd}\n'
        wait_until(lambda: expected in read(first.out), "the hand-over line")


def test_failure(exe):
    with Desktop() as desktop:
        not_a_folder = os.path.join(desktop.root, "plain-file")
        with open(not_a_folder, "w") as f:
            f.write("x")
        result = desktop.run(exe, XDG_DATA_HOME=not_a_folder)
        expect(result.returncode != 0, "ended with success")
        lines = result.stderr.splitlines()
        expect(len(lines) == 1 and lines[0].startswith(STARTUP_FAILURE),
               f"standard error was {result.stderr!r}")
        expect(desktop.windows() == [], "a window is left")


def test_folder_names(exe):
    """The web view takes its data folder's name as UTF-8 only; it would store in the working folder."""
    with Desktop() as desktop:
        data = os.path.join(os.fsencode(desktop.root), b"data-\xff\xfe-\xb1")
        os.makedirs(data)
        launcher = desktop.start(exe, XDG_DATA_HOME=data)
        wait_until(lambda: launcher.poll() is not None or os.listdir(desktop.cwd),
                   "the launcher to end or store something")
        stored = os.listdir(desktop.cwd)
        expect(not stored, f"the web view's storage landed in the working folder: {stored}")
        lines = read(launcher.err).splitlines()
        expect(launcher.returncode != 0 and len(lines) == 1 and lines[0].startswith(STARTUP_FAILURE)
               and "UTF-8" in lines[0], f"ended with {launcher.returncode}: {read(launcher.err)!r}")
        expect(desktop.windows() == [], "a window is left")


def test_guard_folder(exe):
    """Without a runtime folder the socket lies in the data folder; one too deep for a socket's
    path gives the guard a short private folder instead."""
    with Desktop() as desktop:
        deep = os.path.join(desktop.data, "d" * 60, "e" * 60)
        temporary = os.path.join(desktop.root, "tmp")
        os.makedirs(deep)
        os.makedirs(temporary)
        env = dict(XDG_RUNTIME_DIR=None, XDG_DATA_HOME=deep, TMPDIR=temporary)
        first = desktop.start(exe, **env)
        window = desktop.main_window(first)
        second = desktop.start(exe, "again", **env)
        wait_until(lambda: second.poll() is not None or len(desktop.windows()) > 1, "the second start to end")
        expect(second.returncode == 0, f"second start: {second.returncode}, {read(second.err)!r}; "
                                       f"first said {read(first.err)!r}")
        expected = f'Morvane-Launcher, ["{exe}", "again"], {desktop.cwd}\n'
        wait_until(lambda: expected in read(first.out), "the hand-over line")
        expect(desktop.windows() == [window], f"windows now {desktop.windows()}")
        private = os.lstat(os.path.join(temporary, f"{IDENTIFIER}-{os.geteuid()}"))
        expect(stat.S_ISDIR(private.st_mode) and stat.S_IMODE(private.st_mode) == 0o700
               and private.st_uid == os.geteuid(), f"the private folder is {private}")
        expect("single-instance guard" not in read(first.err), f"the first copy said {read(first.err)!r}")


class ApiServer:
    """A loopback HTTP server that answers cross-origin requests as the shard API does."""

    def __enter__(self):
        import http.server
        import threading
        seen = self.seen = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "Platform")

            def do_OPTIONS(self):
                seen.append(("OPTIONS", self.headers.get("Origin")))
                self.send_response(204)
                self.cors()
                self.end_headers()

            def do_GET(self):
                seen.append(("GET", self.headers.get("Origin")))
                body = json.dumps({"platform": self.headers.get("Platform"),
                                   "origin": self.headers.get("Origin")}).encode()
                self.send_response(200)
                self.cors()
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def test_probe(exe):
    with Desktop() as desktop, ApiServer() as api:
        app_data = os.path.join(desktop.data, IDENTIFIER)
        game = os.path.join(app_data, "Ultima Online - Morvane")
        os.makedirs(os.path.join(game, "sub"))
        for name in ("a.txt", "sub/b.mul"):
            with open(os.path.join(game, name), "w") as f:
                f.write(name)
        outside = os.path.join(desktop.root, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("secret")
        os.symlink(outside, os.path.join(app_data, "escape"))
        os.symlink(os.path.join(outside, "created.txt"), os.path.join(app_data, "dangling"))

        with open(os.path.join(app_data, "probe-config.json"), "w") as f:
            json.dump({"api": api.url}, f)

        probe = desktop.start(exe)
        window = desktop.main_window(probe)
        result_file = os.path.join(app_data, "probe-result.json")
        results = wait_until(lambda: read_json(result_file), "the probe's results")
        failed = {name: r["detail"] for name, r in results.items() if not r["ok"]}
        expect(not failed, "probe checks failed:\n" + json.dumps(failed, indent=2))
        expect(len(results) >= 13, f"only {len(results)} checks ran")
        # The page's requests leave from its own origin, which the server can name in its answer.
        expect(("GET", "morvane://app") in api.seen, f"the API server saw {api.seen}")
        expect(os.listdir(outside) == ["secret.txt"], f"outside folder now holds {os.listdir(outside)}")
        expect(not os.path.exists(os.path.join(desktop.data, "outside.txt")), "wrote above the folder")

        out = wait_until(lambda: "opened: https://morvane.pl/wiki/" in read(probe.out) and read(probe.out),
                         "the opened addresses")
        opened = re.findall(r"^opened: (.*)$", out, re.M)
        expect(sorted(opened) == ["https://morvane.pl/wiki/", "mailto:someone@morvane.pl"], f"opened {opened}")

        # A second start: its arguments and folder reach every window's listeners as one event.
        second = desktop.run(exe, "--flag", "zażółć")
        expect(second.returncode == 0, f"second start ended with {second.returncode}: {second.stderr}")
        handed = os.path.join(app_data, "single-instance.json")
        payload = wait_until(lambda: read_json(handed), "the single-instance event", timeout=10)
        expect(payload == {"args": [exe, "--flag", "zażółć"], "cwd": desktop.cwd}, f"event payload {payload}")

        # The drag region: a press on the bar moves the window with the pointer; a press on the
        # button inside it does not.
        x, y, _, _, _ = desktop.geometry(window)
        desktop.x("xdotool", "mousemove", str(x + 100), str(y + 20), "mousedown", "1")
        for step in range(1, 11):
            desktop.x("xdotool", "mousemove", str(x + 100 + 12 * step), str(y + 20 + 8 * step))
            time.sleep(0.03)
        desktop.x("xdotool", "mouseup", "1")
        target = (x + 120, y + 80)
        try:
            wait_until(lambda: desktop.geometry(window)[:2] == target, "the window to follow the pointer",
                       timeout=10)
        except Failure:
            raise Failure(f"window moved from {(x, y)} to {desktop.geometry(window)[:2]}, not to {target}")
        moved = desktop.geometry(window)

        # The page's close button closes the window, and the application ends with it.
        nx, ny = moved[:2]
        desktop.x("xdotool", "mousemove", str(nx + 714 - 22), str(ny + 22), "click", "1")
        expect(probe.wait(timeout=SLOW) == 0, f"probe ended with {probe.returncode}")


class TrayHost:
    """A private session bus with a stand-in StatusNotifierWatcher, as a desktop's tray would run."""

    WATCHER_XML = """
    <node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
      <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
      <signal name="StatusNotifierHostRegistered"/>
    </interface></node>"""

    def __enter__(self):
        import threading
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        read_end, write_end = os.pipe()
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_end}"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as address_pipe:
            self.address = address_pipe.readline().strip()
        expect(self.address, "dbus-daemon gave no address")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.items = []
        self.context = GLib.MainContext.default()
        self.loop = GLib.MainLoop.new(self.context, False)
        node = Gio.DBusNodeInfo.new_for_xml(self.WATCHER_XML)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self._call, self._property, None)
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)),
                                   None, Gio.DBusCallFlags.NONE, -1, None)
        expect(reply.unpack()[0] == 1, "could not own the watcher name")
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.loop.quit()
        self.thread.join(timeout=5)
        self.bus.close_sync(None)
        self.daemon.terminate()
        self.daemon.wait(timeout=10)

    def _call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.items.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _property(self, connection, sender, path, interface, name):
        GLib = self.GLib
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", [i[1] for i in self.items]),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    def call(self, service, path, interface, method, signature=None, args=()):
        params = self.GLib.Variant(signature, args) if signature else None
        return self.bus.call_sync(service, path, interface, method, params, None,
                                  self.Gio.DBusCallFlags.NONE, 10000, None).unpack()


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    expect(header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG")
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def test_tray(exe):
    with Desktop() as desktop, TrayHost() as host:
        launcher = desktop.start(exe, DBUS_SESSION_BUS_ADDRESS=host.address)
        window = desktop.main_window(launcher)
        service, item_path = wait_until(lambda: host.items and host.items[0], "the tray item")
        if not item_path.startswith("/"):
            item_path = "/StatusNotifierItem"
        props = host.call(service, item_path, "org.freedesktop.DBus.Properties", "GetAll", "(s)",
                          ("org.kde.StatusNotifierItem",))[0]
        icon = os.path.join(props["IconThemePath"], props["IconName"] + ".png")
        expect(png_size(icon) == (512, 512), f"tray icon {icon} is {png_size(icon)}")
        expect(props.get("Title") == "", f"tray title {props.get('Title')!r}")
        expect(not props.get("ToolTip") or not any(props["ToolTip"][2:]), f"tray tooltip {props.get('ToolTip')!r}")

        menu_path = props["Menu"]
        layout = host.call(service, menu_path, "com.canonical.dbusmenu", "GetLayout", "(iias)", (0, -1, []))[1]
        entries = [(child[0], child[1]) for child in layout[2]]
        shown = [("separator" if p.get("type") == "separator" else p.get("label")) for _, p in entries]
        expect(shown == ["Quit", "separator", "Hide", "Show"], f"tray menu {shown}")
        ids = {p.get("label"): i for i, p in entries}

        def click(label):
            host.call(service, menu_path, "com.canonical.dbusmenu", "Event", "(isvu)",
                      (ids[label], "clicked", host.GLib.Variant("s", ""), 0))

        def map_state():
            return desktop.geometry(window)[4]

        # A click on the icon itself does nothing.
        host.call(service, item_path, "org.kde.StatusNotifierItem", "SecondaryActivate", "(ii)", (10, 10))
        time.sleep(0.5)
        expect(map_state() == "IsViewable", f"icon click changed the window: {map_state()}")
        click("Hide")
        wait_until(lambda: map_state() == "IsUnMapped", "the window to hide", timeout=10)
        click("Hide")
        time.sleep(0.3)
        expect(launcher.poll() is None and map_state() == "IsUnMapped", "a second Hide changed something")
        click("Show")
        wait_until(lambda: map_state() == "IsViewable", "the window to show", timeout=10)
        click("Quit")
        expect(launcher.wait(timeout=SLOW) == 0, f"launcher ended with {launcher.returncode}")
        complaints = [line for line in read(launcher.err).splitlines() if "tray" in line.lower() or "invalid" in line]
        expect(not complaints, f"the tray layer complained: {complaints}")


TESTS = {"probe": test_probe, "window": test_window, "second": test_second, "options": test_options,
         "failure": test_failure, "folder_names": test_folder_names, "guard_folder": test_guard_folder,
         "tray": test_tray}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in TESTS:
        sys.exit(__doc__)
    try:
        TESTS[sys.argv[1]](os.path.abspath(sys.argv[2]))
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
    print("passed")

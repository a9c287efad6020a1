#!/usr/bin/env python3
"""Runs the desktop shell under its own Xvfb and checks what a player's desktop would see.

    shell_test.py probe    PROBE_EXE      page interface through the probe page
    shell_test.py window   LAUNCHER_EXE   the one window, its size and decorations, the data folder
    shell_test.py second   LAUNCHER_EXE   a second start hands over and ends
    shell_test.py failure  LAUNCHER_EXE   a data folder that cannot be made: failure, no window

Each run gets a fresh XDG_DATA_HOME, XDG_RUNTIME_DIR and HOME, and no session bus.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "Ultima Online Morvane - Launcher"
IDENTIFIER = "MorvaneLauncher"
STARTUP_FAILURE = "An error occurred while running the application: "
SLOW = 60  # seconds; the machine may be busy with other builds and tests


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(what, probe, timeout=SLOW, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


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
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display_pipe:
            number = display_pipe.readline().strip()
        expect(number, "Xvfb gave no display number")
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        for process in self.processes + [self.xvfb]:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self, **overrides):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_", "WAYLAND"))}
        env.update(DISPLAY=self.display, HOME=self.home, XDG_DATA_HOME=self.data,
                   XDG_RUNTIME_DIR=self.runtime, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        env.update(overrides)
        return env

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
        windows = wait_until("the launcher window", found)
        expect(len(windows) == 1, f"{len(windows)} windows titled {TITLE!r}")
        return windows[0]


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
        lines = wait_until("the hand-over line", lambda: [l for l in read(first.out).splitlines(True)
                                                          if l.startswith("Morvane-Launcher, ")])
        expect(lines == [expected], f"first copy printed {lines!r}, wanted {expected!r}")
        expect(first.poll() is None, "the first copy ended")
        expect(desktop.windows() == [window], f"windows now {desktop.windows()}")
        expect(desktop.geometry(window) == before, f"window changed: {before} -> {desktop.geometry(window)}")
        # A copy that died leaves its socket behind; the next start takes over instead of failing.
        first.send_signal(signal.SIGKILL)
        first.wait()
        expect(os.path.exists(os.path.join(desktop.runtime, IDENTIFIER + ".sock")), "socket file gone")
        third = desktop.start(exe)
        desktop.main_window(third)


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


def test_probe(exe):
    with Desktop() as desktop:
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

        probe = desktop.start(exe)
        window = desktop.main_window(probe)
        result_file = os.path.join(app_data, "probe-result.json")
        wait_until("the probe's results", lambda: os.path.exists(result_file))
        with open(result_file) as f:
            results = json.load(f)
        failed = {name: r["detail"] for name, r in results.items() if not r["ok"]}
        expect(not failed, "probe checks failed:\n" + json.dumps(failed, indent=2))
        expect(len(results) >= 12, f"only {len(results)} checks ran")
        expect(os.listdir(outside) == ["secret.txt"], f"outside folder now holds {os.listdir(outside)}")
        expect(not os.path.exists(os.path.join(desktop.data, "outside.txt")), "wrote above the folder")

        out = wait_until("the opened addresses", lambda: "opened: https://morvane.pl/wiki/" in read(probe.out)
                         and read(probe.out))
        opened = re.findall(r"^opened: (.*)$", out, re.M)
        expect(sorted(opened) == ["https://morvane.pl/wiki/", "mailto:someone@morvane.pl"], f"opened {opened}")

        # The drag region: a press on the bar moves the window with the pointer; a press on the
        # button inside it does not.
        x, y, _, _, _ = desktop.geometry(window)
        desktop.x("xdotool", "mousemove", str(x + 100), str(y + 20), "mousedown", "1")
        for step in range(1, 11):
            desktop.x("xdotool", "mousemove", str(x + 100 + 12 * step), str(y + 20 + 8 * step))
            time.sleep(0.03)
        desktop.x("xdotool", "mouseup", "1")
        moved = wait_until("the window to move", lambda: desktop.geometry(window)[:2] != (x, y)
                           and desktop.geometry(window), timeout=10)
        expect(moved[:2] == (x + 120, y + 80), f"window moved from {(x, y)} to {moved[:2]}")

        # The page's close button closes the window, and the application ends with it.
        nx, ny = moved[:2]
        desktop.x("xdotool", "mousemove", str(nx + 714 - 22), str(ny + 22), "click", "1")
        expect(probe.wait(timeout=SLOW) == 0, f"probe ended with {probe.returncode}")


TESTS = {"probe": test_probe, "window": test_window, "second": test_second, "failure": test_failure}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in TESTS:
        sys.exit(__doc__)
    try:
        TESTS[sys.argv[1]](os.path.abspath(sys.argv[2]))
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
    print("passed")

"""The demo behind `make run`, as a newcomer meets it: tools/run-demo.sh on a private display,
the launcher installing the demo game, the stand-in client's window in place of the game, the
launcher back when it is closed, and the demo shard gone once the launcher is closed; what
`make run` builds, and what it says first without a display; a second demo, or another program,
on the demo's address.

The demo runs on the whole-app tests' build of the launcher (MORVANE_E2E_DEMO_BUILD_DIR), which
serves their address: a player's own demo on the build's address never meets these tests.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ENV = os.environ
BUILD_DIR = ENV.get("MORVANE_E2E_BUILD_DIR", "")
DEMO_BUILD_DIR = ENV.get("MORVANE_E2E_DEMO_BUILD_DIR", "")
HTTPS_BASE_URL = ENV.get("MORVANE_E2E_HTTPS_BASE_URL", "https://127.0.0.1:47832/")
RUN_DEMO = ENV.get("MORVANE_E2E_RUN_DEMO", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "run-demo.sh"))
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(RUN_DEMO)), "..")
NINJA = ENV.get("MORVANE_E2E_NINJA", "")
STANDIN = ENV.get("MORVANE_E2E_STANDIN", "")
BASE_URL = ENV.get("MORVANE_E2E_BASE_URL", "http://127.0.0.1:47831/")
ARTIFACTS = ENV.get("MORVANE_E2E_ARTIFACTS", os.path.join(tempfile.gettempdir(), "e2e-artifacts"))
ECHO = sys.stderr if ENV.get("MORVANE_E2E_ECHO") else None

STANDIN_TITLE = "ClassicUO.exe (stand-in game client)"
PLAY_BUTTON = (357, 338)
CLOSE_BUTTON = (666, 33)
# The stand-in's button "End the game", at the bottom of its 820 x 560 window.
END_GAME_BUTTON = (410, 534)


class DemoTest(unittest.TestCase):
    def setUp(self):
        if not BUILD_DIR or not DEMO_BUILD_DIR or not STANDIN:
            self.fail("run through CTest: MORVANE_E2E_BUILD_DIR, MORVANE_E2E_DEMO_BUILD_DIR or "
                      "MORVANE_E2E_STANDIN not set")
        self.tmp = harness.scratch_folder(self, "morvane-demo-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(self.runtime, mode=0o700)

    def start_display(self):
        display = harness.Display()
        self.addCleanup(display.close)
        return display, harness.X(display, os.path.join(ARTIFACTS, self.id().split(".")[-1]))

    def demo_env(self, display, demo="demo"):
        env = {k: v for k, v in ENV.items() if not k.startswith("MORVANE_")}
        env.pop("WAYLAND_DISPLAY", None)
        env.update(XDG_RUNTIME_DIR=self.runtime, MORVANE_DEMO_DIR=os.path.join(self.tmp, demo),
                   NO_AT_BRIDGE="1")
        if display:
            env["DISPLAY"] = display.name
        else:
            env.pop("DISPLAY", None)
        return env

    def start_demo(self, display):
        """The demo on the tests' build, its output followed; waits for its launcher's window."""
        demo = subprocess.Popen(harness.own_processes_only(["bash", RUN_DEMO, DEMO_BUILD_DIR]),
                                env=self.demo_env(display),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, start_new_session=True)
        out = harness.LineLog("demo", demo.stdout, ECHO)
        self.addCleanup(out.close)
        self.addCleanup(harness.end_group, demo)
        out.wait_for(r"player's data: +XDG_DATA_HOME=" + os.path.join(self.tmp, "demo", "data"))
        return demo, out

    def port(self):
        return int(BASE_URL.rstrip("/").rsplit(":", 1)[1])


class NewcomersDemo(DemoTest):
    def test_install_play_close_the_game_then_the_launcher(self):
        lock = harness.MachineLock()
        self.addCleanup(lock.release)
        harness.keep_clear_of_other_clients()
        display, x = self.start_display()
        self.assertTrue(harness.wait_port_free(self.port()),
                        f"port {self.port()} on 127.0.0.1 is taken; the demo needs it")
        demo, out = self.start_demo(display)
        window = x.wait_visible()
        out.wait_for(r"CONSOLE LOG Launcher state changed: +NeedsInstall")
        x.wait_painted(window)
        x.screenshot("1-instaluj")

        mark = out.mark()
        x.click(window, *PLAY_BUTTON)
        # The demo shard paces the download; the pointer rests on the button, so the download
        # panel shows the size, speed and time left.
        out.wait_for(r"CONSOLE LOG Launcher state changed: +Downloading", since=mark, timeout=30)
        time.sleep(1.0)
        x.screenshot("2-downloading")
        out.wait_for(r"CONSOLE LOG Launcher state changed: +Idle", since=mark, timeout=60)
        time.sleep(0.5)
        x.screenshot("3-graj")

        x.click(window, *PLAY_BUTTON)
        game = x.wait_visible(STANDIN_TITLE, timeout=30)
        x.wait_hidden()
        time.sleep(0.7)
        x.screenshot("4-stand-in-window")

        mark = out.mark()
        x.click(game, *END_GAME_BUTTON)
        x.wait_visible()
        out.wait_for(r"CONSOLE LOG Launcher state changed: +Idle", since=mark)
        self.assertEqual(x.visible_windows(STANDIN_TITLE), [])
        time.sleep(0.5)
        x.screenshot("5-launcher-back")

        x.click(x.wait_visible(), *CLOSE_BUTTON)
        try:
            status = demo.wait(20)
        except subprocess.TimeoutExpired:
            self.fail("the demo did not end when the launcher was closed")
        self.assertEqual(status, 0)
        self.assertFalse(harness.something_listens("127.0.0.1", self.port()),
                         "the demo shard must stop with the launcher")
        # In a private namespace, whatever the demo leaves running ends with it, and is named.
        out.close()
        left_running = re.escape(harness.private_namespace.LEFT_RUNNING)
        left = out.matching(left_running + r".*\btest-shard\b.*")
        self.assertEqual([m.group(0) for m in left], [], "the demo stops its shard itself")


class SecondDemo(DemoTest):
    """A second `make run` while a demo runs, from this checkout or another: it is told that the
    address is taken and by whom, starts nothing, and the first demo goes on."""

    def test_is_told_the_address_is_taken_and_starts_nothing(self):
        lock = harness.MachineLock()
        self.addCleanup(lock.release)
        harness.keep_clear_of_other_clients()
        display, x = self.start_display()
        self.assertTrue(harness.wait_port_free(self.port()),
                        f"port {self.port()} on 127.0.0.1 is taken; the demo needs it")
        first, _ = self.start_demo(display)
        window = x.wait_visible()

        second = subprocess.run(["bash", RUN_DEMO, DEMO_BUILD_DIR],
                                env=self.demo_env(display, demo="second demo"),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(second.returncode, 1, second.stdout + second.stderr)
        self.assertIn(f"another demo serves {BASE_URL} (the demo of "
                      f"{os.path.abspath(DEMO_BUILD_DIR)})", second.stderr)
        self.assertIn("CMAKE_FLAGS='-DMORVANE_API_BASE_URL=http://127.0.0.1:48000/'", second.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "second demo")),
                         "the second demo started something")
        self.assertIsNone(first.poll(), "the first demo ended")
        self.assertEqual(x.visible_windows(), [window])
        self.assertTrue(harness.something_listens("127.0.0.1", self.port()))


class DemoOnTakenPort(DemoTest):
    """Another program listens on the demo's address: the demo says so and starts nothing."""

    def test_says_the_port_is_taken_and_starts_nothing(self):
        lock = harness.MachineLock()
        self.addCleanup(lock.release)
        display, x = self.start_display()
        self.assertTrue(harness.wait_port_free(self.port()),
                        f"port {self.port()} on 127.0.0.1 is taken; the test needs it")
        other = socket.socket()
        self.addCleanup(other.close)
        # Connections of a shard that served the port just before linger there in TIME_WAIT.
        other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        other.bind(("127.0.0.1", self.port()))
        other.listen()
        r = subprocess.run(["bash", RUN_DEMO, DEMO_BUILD_DIR], env=self.demo_env(display),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn(f"port {self.port()} on 127.0.0.1 is taken by another program", r.stderr)
        self.assertIn(f"ss -ltnp 'sport = :{self.port()}'", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "demo")), "the demo started something")
        self.assertEqual(x.visible_windows(), [])


class DemoAddress(DemoTest):
    """The build's own demo serves an address of its own, apart from every whole-app test's."""

    def test_is_apart_from_the_whole_app_tests_addresses(self):
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
            address = re.search(r"(?m)^MORVANE_API_BASE_URL:[A-Z]*=(.*)$", f.read()).group(1)
        m = re.match(r"^http://(127\.0\.0\.1|localhost):(\d+)/$", address)
        if not m:
            self.skipTest(f"this build is for a real shard ({address}): no demo")
        port = m.group(2)
        self.assertNotIn(port, {url.rstrip("/").rsplit(":", 1)[1] for url in (BASE_URL, HTTPS_BASE_URL)})


class DemoWithoutDisplay(DemoTest):
    def test_says_how_to_run_it_under_xvfb(self):
        r = subprocess.run(["bash", RUN_DEMO, BUILD_DIR], env=self.demo_env(None),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 2)
        self.assertIn("no display", r.stderr)
        self.assertIn("xvfb-run -a", r.stderr)
        self.assertIn("import -window root", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "demo")), "nothing is started")


class MakeRunWithoutDisplay(DemoTest):
    def test_says_so_before_building(self):
        build = os.path.join(self.tmp, "build")
        # As a newcomer types it, not as a step of the make that runs these tests.
        env = {k: v for k, v in self.demo_env(None).items()
               if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
        r = subprocess.run(["make", "-C", SOURCE_DIR, "--no-print-directory", "run",
                            f"BUILD_DIR={build}"], env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("no display", r.stderr)
        self.assertIn("xvfb-run -a", r.stderr)
        self.assertFalse(os.path.exists(build), "nothing is installed, configured or built")


@unittest.skipUnless(NINJA, "the build's generator is not Ninja")
class DemoBuild(DemoTest):
    """`make run` builds the demo target: the launcher, the test shard and the stand-in client,
    and no test suite, probe or bench."""

    def test_links_only_the_demos_programs(self):
        r = subprocess.run([NINJA, "-C", BUILD_DIR, "-t", "commands", "demo"],
                           capture_output=True, text=True, timeout=60, check=True)
        linked = set()
        for line in r.stdout.splitlines():
            linked.update(os.path.basename(out) for out in re.findall(r" -o (\S+)", line)
                          if not out.endswith(".o"))
        self.assertEqual(linked, {"morvane-launcher", "test-shard", "standin-client"})


class StandinDemoWindow(DemoTest):
    """The stand-in client without a test control folder: the demo's game."""

    TOKEN = "1765000000:" + "ab" * 16 + ":" + "cd" * 32

    def test_shows_what_it_was_given_and_the_token_only_by_length(self):
        display, x = self.start_display()
        env = self.demo_env(display)
        env.update(CUO_AUTH_TOKEN=self.TOKEN, TESTOWA="1")
        workdir = os.path.join(self.tmp, "ClassicUO")
        os.makedirs(workdir)
        proc = subprocess.Popen([STANDIN, "-ip", "127.0.0.1", "dwa słowa", ""], cwd=workdir,
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(harness.end_group, proc)
        window = x.wait_visible(STANDIN_TITLE)
        time.sleep(0.5)
        x.screenshot("stand-in-window")
        x.click(window, *END_GAME_BUTTON)
        try:
            out, err = proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("the stand-in did not end when its window was closed")
        self.assertEqual(proc.returncode, 0)
        text = out.decode("utf-8")
        self.assertIn(f"CUO_AUTH_TOKEN=({len(self.TOKEN)} characters, not shown)", text)
        self.assertNotIn(self.TOKEN.split(":")[2], text + err.decode("utf-8", "replace"))
        self.assertIn("TESTOWA=1", text)
        self.assertIn('"dwa słowa"', text)
        self.assertIn('4  ""', text)
        self.assertIn(os.path.realpath(workdir), text)


if __name__ == "__main__":
    unittest.main()

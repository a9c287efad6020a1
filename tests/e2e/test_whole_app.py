"""The whole launcher as a player takes it: a private X display, the launcher (its test build for
these tests, the same program with a shard address of their own), the test shard on that
compiled-in address, clicks with xdotool at the places a player would click.

Each test starts from a fresh data folder (XDG_DATA_HOME) and a fresh working folder, and the
launcher runs in a private PID namespace where the system allows it, so that a ClassicUO.exe
elsewhere on the machine is not its business. The page's console lines (its states among them)
arrive on the launcher's standard error; the files, the stand-in client's records and the X server
show the rest.

Run by CTest (tests/e2e/CMakeLists.txt), which passes the built programs in MORVANE_E2E_* variables.
"""
import base64
import datetime
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

ENV = os.environ
LAUNCHER = ENV.get("MORVANE_E2E_LAUNCHER", "")
SHARD = ENV.get("MORVANE_E2E_SHARD", "")
STANDIN = ENV.get("MORVANE_E2E_STANDIN", "")
BASE_URL = ENV.get("MORVANE_E2E_BASE_URL", "http://127.0.0.1:47831/")
KEY_FILE = ENV.get("MORVANE_E2E_KEY_FILE", "")
RECIPE = ENV.get("MORVANE_E2E_RECIPE", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo-shard", "assemble.py"))
ARTIFACTS = ENV.get("MORVANE_E2E_ARTIFACTS", os.path.join(tempfile.gettempdir(), "e2e-artifacts"))
# A Windows program built as ClassicUO.exe, and the quiet way of running it under Wine; the first
# is empty where the build had no MinGW cross compiler or no Wine.
WINE_CLIENT = ENV.get("MORVANE_E2E_WINE_CLIENT", "")
WINE_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                          "wine-tests.sh")
BESIDE_CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "beside_client.py")
ECHO = sys.stderr if ENV.get("MORVANE_E2E_ECHO") else None

GAME_FOLDER_NAME = "Ultima Online - Morvane/"
SERVER_INFO = {"server_ip": "10.1.2.3", "server_port": "2593",
               "test_server_ip": "10.9.8.7", "test_server_port": "2599"}

# Where a player clicks, in window-relative logical pixels of the 714 x 505 window (measured on the
# page; screenshots in the artefacts show each click's target).
PLAY_BUTTON = (357, 338)
SETTINGS_BUTTON = (600, 33)
TEST_SERVER_BOX = (435, 242)
SAVE_BUTTON = (286, 342)
HEADER_PICTURE = (150, 200)
# The foot of the play button, which the download panel covers.
BUTTON_FOOT = (357, 360)

# What the screen shows of the play button and the download panel under it, in the same pixels:
# the page background, the row across the button's middle, and the rows where the panel's frame
# has its lower edge (200 px wide), below where the status line ever reaches.
PAGE_BACKGROUND = (0x19, 0x1B, 0x28)
BUTTON_ROW = (range(150, 565), PLAY_BUTTON[1])
PANEL_FRAME_FOOT = (range(250, 465), range(440, 470))
# Pixels of one of those rows unlike the background (by more than PANEL_FRAME_CONTRAST in some
# channel) from which the panel counts as shown: its edge, faded in beyond about two thirds.
PANEL_FRAME_MIN = 150
PANEL_FRAME_CONTRAST = 48
# The button grows under the pointer to 105 %: 11 px of its 230 px.
HOVER_GROWTH = 11
# The pace of the shard's archive, in bytes a second: the player's download outlasts the samples
# of a busy machine (tens of seconds), and the tests end without waiting for it.
SLOW_FILES_RATE = "50000"
CLOSE_BUTTON = (666, 33)

# A switch the launcher sets for its own browser engine; the game client gets only the user's value.
ENGINE_SWITCH = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"

STDERR_LINES = ["pierwszy błąd klienta", "", "second error line"]
STANDIN_CONFIG = {
    "writes": [
        {"stream": "stderr", "text": STDERR_LINES[0] + "\r\n"},
        {"stream": "stdout", "text": "a line for standard output only\n"},
        {"stream": "stderr", "text": STDERR_LINES[1] + "\n"},
        {"stream": "stderr", "text": STDERR_LINES[2] + "\n"},
    ],
    "exit_after_ms": 60000,
}


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


# What the launcher names the file it writes an entry to before it takes the entry's place.
PART_FILE = re.compile(r"^\.morvane-[1-9][0-9]*-(0|[1-9][0-9]*)\.part$")


def part_files(folder):
    """The part files anywhere below the folder, as paths relative to it."""
    found = []
    for top, _, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(top, f), folder) for f in files if PART_FILE.match(f)]
    return sorted(found)


def zeros_archive(path, name, mebibytes):
    """Writes a ZIP archive of one Deflate entry of `mebibytes` MiB of zero bytes, a few MB long:
    one compressed mebibyte, which a full flush makes independent of what comes before it,
    repeated, then an empty last block."""
    mib = bytes(1 << 20)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = packer.compress(mib) + packer.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(mebibytes):
        crc = zlib.crc32(mib, crc)
    size, packed = mebibytes << 20, len(piece) * mebibytes + 2
    if size >= 1 << 32:
        raise ValueError("more than the plain ZIP fields hold")
    encoded = name.encode("ascii")
    fields = struct.pack("<HHHHHIII", 20, 0, 8, 0, 0x21, crc, packed, size)
    with open(path, "wb") as f:
        f.write(struct.pack("<I", 0x04034B50) + fields + struct.pack("<HH", len(encoded), 0) + encoded)
        for _ in range(mebibytes):
            f.write(piece)
        f.write(b"\x03\x00")
        directory_at = f.tell()
        central = (struct.pack("<IH", 0x02014B50, 20) + fields +
                   struct.pack("<HHHHHII", len(encoded), 0, 0, 0, 0, 0, 0) + encoded)
        f.write(central)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), directory_at, 0))


def daily_values():
    """The -secret values the launcher may have used: today's, and yesterday's for a run that
    crossed midnight."""
    today = datetime.date.today()
    return {base64.b64encode(d.strftime("%Y-%m-%d").encode()).decode()
            for d in (today, today - datetime.timedelta(days=1))}


class WholeAppTest(unittest.TestCase):
    """A fresh player's machine per test: display, data folder, working folder, demo shard."""

    base_url = BASE_URL  # the launcher's compiled-in shard address, where the shard listens

    def setUp(self):
        missing = [n for n, v in (("MORVANE_E2E_LAUNCHER", LAUNCHER), ("MORVANE_E2E_SHARD", SHARD),
                                  ("MORVANE_E2E_STANDIN", STANDIN),
                                  ("MORVANE_E2E_KEY_FILE", KEY_FILE)) if not v]
        if missing:
            self.fail(f"run through CTest: {', '.join(missing)} not set")
        lock = harness.MachineLock()
        self.addCleanup(lock.release)
        harness.keep_clear_of_other_clients()
        self.tmp = harness.scratch_folder(self, "morvane-e2e-")
        self.data_home = os.path.join(self.tmp, "data")
        self.workdir = os.path.join(self.tmp, "work")
        self.standin_dir = os.path.join(self.tmp, "standin")
        self.shard_dir = os.path.join(self.tmp, "shard")
        for d in (self.data_home, self.workdir, self.standin_dir):
            os.makedirs(d)
        with open(os.path.join(self.standin_dir, "config.json"), "w") as f:
            json.dump(STANDIN_CONFIG, f)
        self.assemble_shard()
        self.shard = None
        self.launcher = None
        self.display = harness.Display()
        self.addCleanup(self.display.close)
        self.x = harness.X(self.display, os.path.join(ARTIFACTS, self.id().split(".")[-1]))
        self.addCleanup(self.stop_standins)

    def assemble_shard(self):
        subprocess.run([sys.executable, RECIPE, "--out", self.shard_dir, "--client", STANDIN,
                        *sum(([f"--{k.replace('_', '-')}", v] for k, v in SERVER_INFO.items()), [])],
                       check=True)
        with open(os.path.join(self.shard_dir, "hashes.json"), encoding="utf-8") as f:
            self.file_map = json.load(f)

    # ----- folders the launcher uses

    @property
    def app_data(self):
        return os.path.join(self.data_home, "MorvaneLauncher")

    @property
    def game_folder(self):
        return os.path.join(self.app_data, GAME_FOLDER_NAME)

    @property
    def client_folder(self):
        return self.game_folder + "ClassicUO"

    def served(self, name):
        return os.path.join(self.shard_dir, "files", name)

    def local(self, name):
        return os.path.join(self.game_folder, name)

    def install_by_hand(self):
        """The game as an earlier download left it, without going through the launcher."""
        shutil.copytree(os.path.join(self.shard_dir, "files"), self.game_folder)

    # ----- processes

    def start_shard(self, *extra_args):
        with open(os.path.join(self.shard_dir, "shard-args"), encoding="utf-8") as f:
            args = f.read().splitlines()
        self.shard = harness.Shard(SHARD, self.base_url, os.path.join(self.shard_dir, "files"),
                                   args=[*args, *extra_args], echo=ECHO)
        self.addCleanup(self.shard.close)
        return self.shard

    def launcher_command(self):
        """The program that runs the launcher, and its first arguments."""
        return [LAUNCHER]

    def start_launcher(self, args=(), extra_env=None, **kwargs):
        env = {"MORVANE_STANDIN_DIR": self.standin_dir, **(extra_env or {})}
        program, *first_args = self.launcher_command()
        launcher = harness.Launcher(program, self.display, self.data_home, self.workdir,
                                    extra_env=env, args=(*first_args, *args), echo=ECHO, **kwargs)
        self.addCleanup(launcher.close)
        if self.launcher is None:
            self.launcher = launcher
        return launcher

    def open_window(self, launcher=None):
        """Waits for the window, the page's first state and its first picture; the window id."""
        launcher = launcher or self.launcher
        window = self.x.wait_visible()
        launcher.console.wait_for(harness.Launcher.STATE_LINE + r"\s*\S", timeout=20)
        self.x.wait_painted(window)
        return window

    def stop_standins(self):
        # Every stand-in still waiting reads this and ends.
        with open(os.path.join(self.standin_dir, "exit"), "w"):
            pass

    def standin_runs(self):
        return sorted(f for f in os.listdir(self.standin_dir)
                      if f.startswith("run-") and f.endswith(".json"))

    def wait_standin_run(self, known=()):
        name = wait_until(lambda: next((r for r in self.standin_runs() if r not in known), None),
                          "the stand-in client records its start", timeout=20)
        with open(os.path.join(self.standin_dir, name), encoding="utf-8") as f:
            return json.load(f)

    def end_standin(self, pid):
        with open(os.path.join(self.standin_dir, f"exit-{pid}"), "w"):
            pass

    # ----- the player

    def click(self, window, where, button=1):
        self.x.click(window, *where, button=button)

    def reload_page(self, window):
        """As a player reloads the page: the web view's own context menu, "Reload" (Back and
        Forward are greyed out on a page that never navigated, so it is the first live item)."""
        self.click(window, HEADER_PICTURE, button=3)
        time.sleep(0.5)
        self.x.screenshot("2-context-menu")
        self.x.key("Down")
        self.x.key("Return")

    def reload_and_install(self, window):
        """A page in Error, with nothing installed, reloaded by the player: NeedsInstall, and a
        click installs the served game."""
        mark = self.launcher.console.mark()
        self.reload_page(window)
        self.launcher.wait_state("NeedsInstall", since=mark)
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Idle", since=mark, timeout=60)
        self.assert_download_states(mark)
        self.assert_game_files_as_served()

    def wait_states(self, since, expected, timeout=30):
        """Waits for the last expected state, then checks the whole sequence since `since`."""
        self.launcher.wait_state(expected[-1], timeout=timeout, since=since)
        self.assertEqual(self.launcher.states(since), expected)

    def assert_download_states(self, since):
        """The states of a check that downloads. The page reacts to its state once per paint, so
        when the unpacking ends before the page has painted CopyingFiles (a small archive, or a
        busy machine that hands both events over at once), that state is never shown or logged;
        where it shows, it must stand between Downloading and Idle."""
        states = self.launcher.states(since)
        if "CopyingFiles" not in states:
            states.insert(2, "CopyingFiles")
        self.assertEqual(states, ["Checking", "Downloading", "CopyingFiles", "Idle"])

    def assert_game_files_as_served(self, names=None):
        for name in names or self.file_map:
            with self.subTest(file=name):
                local = self.local(name)
                self.assertTrue(os.path.isfile(local), f"{name} missing in the game folder")
                with open(self.served(name), "rb") as a, open(local, "rb") as b:
                    self.assertTrue(a.read() == b.read(), f"{name} differs from the served file")

    def play_and_watch_client(self, window, expect_test_server):
        """A click in Idle with everything in place: the client starts, the window hides; the
        stand-in's record."""
        known = self.standin_runs()
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("ClientRunning", since=mark, timeout=30)
        record = self.wait_standin_run(known)
        self.x.wait_hidden()
        self.x.screenshot("client-running")
        self.assertEqual(self.launcher.states(mark),
                         ["Checking", "ReadyToRunClient", "ClientStarting", "ClientRunning"])
        self.check_client_record(record, expect_test_server)
        return record, mark

    def check_client_record(self, record, test_server, razor=True):
        program = self.client_folder + "/ClassicUO.exe"
        ip = SERVER_INFO["test_server_ip" if test_server else "server_ip"]
        port = SERVER_INFO["test_server_port" if test_server else "server_port"]
        argv = record["argv"]
        self.assertEqual(argv[0], program)
        self.assertEqual(argv[1:10], ["-uopath", self.client_folder + "/..", "-ip", ip, "-port",
                                      port, "-language", "POL", "-secret"])
        self.assertIn(argv[10], daily_values())
        tail = ["-plugins"]
        if razor:
            tail.append(self.client_folder + "/Data/Plugins/RazorEnhanced/RazorEnhanced.exe")
        self.assertEqual(argv[11:], tail)
        self.assertEqual(os.path.realpath(record["cwd"]), os.path.realpath(self.client_folder))
        env = record["env"]
        self.assertEqual(env.get("TESTOWA"), "1")
        self.assertEqual(env.get(ENGINE_SWITCH), self.launcher.env.get(ENGINE_SWITCH),
                         "the client gets the launcher's environment as the user started it")
        token = env.get("CUO_AUTH_TOKEN", "")
        seconds, nonce, _ = (token.split(":") + ["", "", ""])[:3]
        self.assertTrue(seconds.isdigit() and abs(int(seconds) - time.time()) < 120,
                        "the token's first part is the time of the launch")
        self.assertRegex(nonce, r"^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$")
        self.assertTrue(harness.token_signature_ok(token, harness.read_key(KEY_FILE)),
                        "CUO_AUTH_TOKEN's signature does not check with the build's key")
        self.assertNotIn(token, "\n".join(self.launcher.out.lines + self.launcher.err.lines),
                         "the token must never be printed")


class FirstInstallAndPlay(WholeAppTest):
    """The road of a new player: install, play, come back."""

    def test_install_then_play_then_return(self):
        self.start_shard()
        self.start_launcher()
        window = self.open_window()
        self.launcher.wait_state("NeedsInstall")
        x, y, w, h = self.x.geometry(window)
        self.assertEqual((w, h), (714, 505))
        self.x.screenshot("1-needs-install")

        # Install: the check finds nothing, everything is downloaded and unpacked.
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Idle", since=mark, timeout=60)
        self.assert_download_states(mark)
        self.x.screenshot("2-installed")
        self.assert_game_files_as_served()
        self.assertTrue(os.access(self.local("ClassicUO/ClassicUO.exe"), os.X_OK),
                        "the served client program is executable after unpacking")

        # Play: the client gets its command line, folder and token; the launcher steps aside.
        record, mark = self.play_and_watch_client(window, expect_test_server=False)
        pid = record["pid"]
        with open(os.path.join(self.app_data, ".pid"), encoding="ascii") as f:
            self.assertEqual(f.read(), str(pid))
        log_path = os.path.join(self.workdir, "application.log")
        wait_until(lambda: os.path.exists(os.path.join(self.standin_dir, f"written-{pid}")),
                   "the stand-in wrote its lines")
        wait_until(lambda: read_text(log_path).count("stderr: ") >= len(STDERR_LINES),
                   "the client's error lines reach application.log")

        # The client ends: Idle, and the window is back.
        self.end_standin(pid)
        self.launcher.wait_state("Idle", since=mark, timeout=20)
        self.x.wait_visible()
        self.x.screenshot("3-back")
        self.assertEqual(self.launcher.states(mark)[-1], "Idle")
        log = read_text(log_path)
        self.assertRegex(log, r"^(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] stderr: [^\n]*\n)+$")
        logged = [line.split("] ", 1)[1] for line in log.split("\n") if line]
        self.assertEqual(logged, [f"stderr: {line}" for line in STDERR_LINES])


class PlayButtonHover(WholeAppTest):
    """What the screen shows of the pointer on the play button: the button grows, and while a
    download runs, the download panel takes the status line's place."""

    @staticmethod
    def button_width(picture):
        xs, y = BUTTON_ROW
        drawn = picture.unlike(PAGE_BACKGROUND, xs, y)
        return drawn[-1] - drawn[0] + 1 if drawn else 0

    @staticmethod
    def panel_shown(picture):
        xs, ys = PANEL_FRAME_FOOT
        return max(len(picture.unlike(PAGE_BACKGROUND, xs, y, PANEL_FRAME_CONTRAST))
                   for y in ys) >= PANEL_FRAME_MIN

    def settled_picture(self, window):
        """The window once the button's growing or shrinking (0.5 s) is over."""
        time.sleep(0.8)
        return self.x.picture(window)

    def off_the_window(self, window):
        """Screen coordinates beside the window, right of it where the screen has room."""
        x, y, width, height = self.x.geometry(window)
        right = x + width + 40
        return (right if right < self.display.width else max(0, x - 40), y + height // 2)

    def wait_panel(self, window, shown, what):
        wait_until(lambda: self.panel_shown(self.x.picture(window)) == shown, what, timeout=5)

    def sample_panel(self, window, count=8, resting_at=None):
        """The panel sampled `count` times, 0.2 s apart: P shown, - not. With `resting_at`, the
        pointer rests there as a hand on the mouse holds it: it is moved by a pixel and back
        before each sample."""
        samples = ""
        for i in range(count):
            if resting_at is not None:
                x, y = resting_at
                self.x.move(x + i % 2, y, window=window)
                time.sleep(0.2)
            samples += "P" if self.panel_shown(self.x.picture(window)) else "-"
            time.sleep(0.2)
        return samples


class PointerAtTheButtonsFoot(PlayButtonHover):
    """The download panel covers the button's foot; there the pointer is still on the button."""

    def test_download_panel_stays_with_the_pointer_at_the_buttons_foot(self):
        self.start_shard("--files-rate", SLOW_FILES_RATE)
        self.start_launcher()
        window = self.open_window()
        self.launcher.wait_state("NeedsInstall")
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.x.move(*HEADER_PICTURE, window=window)
        self.launcher.wait_state("Downloading", since=mark)
        self.wait_panel(window, False, "the pointer off the button: no download panel")
        self.x.move(*PLAY_BUTTON, window=window)
        self.wait_panel(window, True, "the pointer on the button: the download panel")
        self.x.move(*HEADER_PICTURE, window=window)
        self.wait_panel(window, False, "the pointer off the button again: no download panel")

        # Where the panel covers the button, the pointer stays on the button: the panel stays.
        self.x.move(*BUTTON_FOOT, window=window)
        time.sleep(0.5)
        samples = self.sample_panel(window, resting_at=BUTTON_FOOT)
        self.x.screenshot("pointer-at-the-buttons-foot")
        self.assertEqual(self.launcher.states(mark)[-1], "Downloading",
                         "the download ended before the samples did")
        self.assertEqual(samples, "P" * len(samples), "the download panel sampled with the pointer "
                                                      "held at the button's foot (P shown, - not)")


class PointerGoneDuringTheGame(PlayButtonHover):
    """The launcher hides for the game with the pointer on the button and comes back with the
    pointer elsewhere."""

    def test_button_rests_after_the_game_with_the_pointer_elsewhere(self):
        self.install_by_hand()
        self.start_shard("--files-rate", SLOW_FILES_RATE)
        self.start_launcher()
        window = self.open_window()
        self.launcher.wait_state("Idle")
        self.x.move(*HEADER_PICTURE, window=window)
        resting = self.button_width(self.settled_picture(window))
        self.x.move(*PLAY_BUTTON, window=window)
        self.assertGreaterEqual(self.button_width(self.settled_picture(window)),
                                resting + HOVER_GROWTH - 2, "the button grows under the pointer")

        # The launcher hides for the game with the pointer on the button; the pointer goes off
        # the window and stays there when the launcher comes back.
        record, mark = self.play_and_watch_client(window, expect_test_server=False)
        self.x.move(*self.off_the_window(window))
        # Meanwhile a game file goes missing, so that the next check downloads.
        os.remove(self.local("ClassicUO/Data/Client/map0.mul"))
        self.end_standin(record["pid"])
        self.launcher.wait_state("Idle", since=mark, timeout=20)
        self.x.wait_painted(self.x.wait_visible())
        back = self.settled_picture(window)
        self.x.screenshot("back-with-the-pointer-elsewhere")
        self.assertEqual(self.button_width(back), resting, "the button at its resting size")

        # The player starts the check from the keyboard, the pointer still off the window: the
        # download runs without its panel, which only the pointer on the button shows.
        mark = self.launcher.console.mark()
        self.x.focus(window)
        self.x.key("space")
        self.launcher.wait_state("Downloading", since=mark)
        time.sleep(0.5)
        samples = self.sample_panel(window, count=5)
        self.x.screenshot("downloading-with-the-pointer-elsewhere")
        self.assertEqual(self.launcher.states(mark)[-1], "Downloading",
                         "the download ended before the samples did")
        self.assertEqual(samples, "-" * len(samples),
                         "the download panel sampled, the pointer off the window (P shown, - not)")


class PointerGoneWithTheContextMenu(PlayButtonHover):
    """The web view's context menu opened on the play button, and closed with the pointer off the
    window: by a key, or by a click beside the window."""

    def test_button_rests_once_the_menu_has_closed_with_the_pointer_elsewhere(self):
        self.install_by_hand()
        self.start_shard()
        self.start_launcher()
        window = self.open_window()
        self.launcher.wait_state("Idle")
        self.x.move(*HEADER_PICTURE, window=window)
        resting = self.button_width(self.settled_picture(window))
        for closed_by in ("Escape", "a click beside the window"):
            with self.subTest(closed_by=closed_by):
                self.x.move(*PLAY_BUTTON, window=window)
                self.assertGreaterEqual(self.button_width(self.settled_picture(window)),
                                        resting + HOVER_GROWTH - 2, "the button grows under the pointer")
                self.click(window, PLAY_BUTTON, button=3)
                time.sleep(0.5)
                self.x.screenshot("context-menu-on-the-button")
                self.x.move(*self.off_the_window(window))
                time.sleep(0.3)
                if closed_by == "Escape":
                    self.x.key("Escape")
                else:
                    self.x.click(None, *self.off_the_window(window))
                closed = self.settled_picture(window)
                self.x.screenshot("menu-closed-with-the-pointer-elsewhere")
                self.assertEqual(self.button_width(closed), resting, "the button at its resting size")
        self.assertEqual(self.launcher.states()[-1], "Idle", "the menu did nothing to the page")


class LaterChecks(WholeAppTest):
    """An installed game: what the next check downloads, and what it leaves alone."""

    def test_changed_base_file_downloaded_again_player_file_left_alone(self):
        self.install_by_hand()
        changed = "ClassicUO/Data/Client/map0.mul"
        players = "ClassicUO/settings.json"
        self.assertTrue(self.file_map[changed]["base"])
        self.assertFalse(self.file_map[players]["base"])
        with open(self.local(changed), "r+b") as f:
            f.seek(1000)
            f.write(b"\xff\x00 damaged \x00\xff")
        own_settings = b'{"username": "gracz", "window_size": [1024, 768]}\n'
        with open(self.local(players), "wb") as f:
            f.write(own_settings)

        self.start_shard()
        self.start_launcher()
        window = self.open_window()
        self.launcher.wait_state("Idle")
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Idle", since=mark, timeout=60)
        self.assert_download_states(mark)
        asked = self.launcher.console.matching(r"filesToUpdate.*", since=mark)
        self.assertEqual(len(asked), 1)
        self.assertIn(changed, asked[0].group(0))
        self.assertNotIn(players, asked[0].group(0))
        self.assert_game_files_as_served([n for n in self.file_map if n != players])
        with open(self.local(players), "rb") as f:
            self.assertEqual(f.read(), own_settings, "a file with base false is left alone")


class Settings(WholeAppTest):
    """The settings dialog as the player uses it, and what the next launch makes of it."""

    def test_test_server_box_saved_and_used_by_next_launch(self):
        self.install_by_hand()
        self.start_shard()
        # A value of the user's own reaches the client as it is.
        self.start_launcher(extra_env={ENGINE_SWITCH: "0"})
        window = self.open_window()
        self.launcher.wait_state("Idle")
        settings_file = os.path.join(self.app_data, "app-settings.json")
        wait_until(lambda: os.path.exists(settings_file), "the first start writes the settings")
        with open(settings_file, encoding="utf-8") as f:
            self.assertEqual(f.read(), '{\n  "test_server": false,\n  "razor": true\n}')

        self.click(window, SETTINGS_BUTTON)
        time.sleep(0.5)
        self.x.screenshot("1-dialog-open")
        self.click(window, TEST_SERVER_BOX)
        time.sleep(0.5)
        self.x.screenshot("2-box-ticked")
        self.click(window, SAVE_BUTTON)
        wait_until(lambda: '"test_server": true' in read_text(settings_file),
                   "Zapisz writes test_server true")
        with open(settings_file, encoding="utf-8") as f:
            self.assertEqual(f.read(), '{\n  "test_server": true,\n  "razor": true\n}')
        self.x.screenshot("3-saved")

        record, mark = self.play_and_watch_client(window, expect_test_server=True)
        self.end_standin(record["pid"])
        self.launcher.wait_state("Idle", since=mark, timeout=20)
        self.x.wait_visible()


class SingleInstance(WholeAppTest):
    """A second start hands over to the running copy and ends; the first goes on unchanged."""

    def test_second_start_hands_over_and_ends(self):
        self.start_shard()
        first = self.start_launcher()
        window = self.open_window()
        first.wait_state("NeedsInstall")
        elsewhere = os.path.join(self.tmp, "elsewhere")
        mark = first.out.mark()
        second = harness.Launcher(LAUNCHER, self.display, self.data_home, elsewhere,
                                  args=("--jakis-argument", "dwa słowa"), echo=ECHO)
        self.addCleanup(second.close)
        self.assertEqual(second.wait_exit(20), 0)
        m, _ = first.out.wait_for(r"^Morvane-Launcher, \[(.*)\], (.*)$", since=mark)
        self.assertEqual(m.group(1), f'"{LAUNCHER}", "--jakis-argument", "dwa słowa"')
        self.assertEqual(m.group(2), elsewhere)
        self.assertEqual(self.x.all_windows(), [window], "the second start shows no window")
        self.assertEqual(self.x.visible_windows(), [window])
        self.assertIsNone(first.proc.poll(), "the first copy keeps running")
        # And it still answers the player.
        mark = first.console.mark()
        self.click(window, PLAY_BUTTON)
        first.wait_state("Idle", since=mark, timeout=60)


class BrokenShard(WholeAppTest):
    """A shard that fails the file map: Error, and a page that works again once reloaded."""

    def test_map_error_then_reload_works(self):
        self.start_shard("--hashes-status", "500")
        self.start_launcher()
        window = self.open_window()
        self.launcher.wait_state("NeedsInstall")
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Error", since=mark)
        self.assertEqual(self.launcher.states(mark), ["Checking", "Error"])
        self.launcher.console.wait_for(r"Error checking files:", since=mark)
        self.x.screenshot("1-error")
        # Clicks in Error are ignored.
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.console.wait_for(r"launcherState\s+Error", since=mark)
        time.sleep(1)
        self.assertEqual(self.launcher.states(mark), [])

        # The shard mends; the player reloads the page and installs.
        self.shard.close()
        self.start_shard()
        self.reload_and_install(window)


class ClientStartedByHand(WholeAppTest):
    """A ClassicUO.exe that the player started by hand, in a form whose executable is another
    program: the kernel's name for the process is the client's. The launcher starts beside it
    (beside_client.py), in its PID namespace: the page opens in ClientRunning, a click starts no
    second client, and once the client ends the page's poll turns it Idle."""

    def setUp(self):
        # Beside the folder of the launcher's own game: a blank and Polish letters on the way.
        self.client_dir = os.path.join(harness.scratch_folder(self, "morvane-by-hand-"),
                                       "gra ręczna", "ClassicUO")
        os.makedirs(self.client_dir)
        super().setUp()

    def client_command(self):
        raise NotImplementedError

    def launcher_command(self):
        return [sys.executable, BESIDE_CLIENT, *self.client_command(), "--", LAUNCHER]

    def stop_client(self):
        with open(os.path.join(self.client_dir, "stop"), "w"):
            pass

    def check_page_follows_the_client(self):
        self.install_by_hand()
        self.start_shard()
        self.start_launcher()
        # Before the launcher's end, which ends everything in its namespace.
        self.addCleanup(self.stop_client)
        window = self.open_window()
        self.launcher.wait_state("ClientRunning")
        self.x.screenshot("1-client-running")
        self.assertEqual([s for s in self.launcher.states() if s][:1], ["ClientRunning"],
                         "the page opens in ClientRunning beside a client started by hand")

        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.console.wait_for(r"launcherState\s+ClientRunning", since=mark)

        self.stop_client()
        self.launcher.wait_state("Idle", since=mark, timeout=30)
        self.assertEqual(self.launcher.states(mark), ["Idle"])
        self.assertEqual(self.standin_runs(), [], "the launcher started no client of its own")


class ScriptClientStartedByHand(ClientStartedByHand):
    """The client is a script: its executable is the shell."""

    SCRIPT = ("#!/bin/sh\n"
              "while [ ! -e \"$(dirname \"$0\")/stop\" ]; do sleep 0.1; done\n")

    def client_command(self):
        program = os.path.join(self.client_dir, "ClassicUO.exe")
        if not os.path.exists(program):
            with open(program, "w", encoding="ascii") as f:
                f.write(self.SCRIPT)
            os.chmod(program, 0o755)
        return [program]

    def test_page_opens_in_client_running(self):
        self.check_page_follows_the_client()


class WineClientStartedByHand(ClientStartedByHand):
    """The client is a Windows program run through Wine: its executable is Wine's loader. Wine
    runs in a prefix of the test's own, made before the machine-wide lock is taken."""

    def setUp(self):
        if not WINE_CLIENT:
            self.skipTest("the build has no MinGW cross compiler or no Wine, so no Windows "
                          "ClassicUO.exe to run under Wine")
        if not shutil.which("wine"):
            self.skipTest("Wine is not installed")
        if not os.path.isfile(WINE_CLIENT):
            self.fail(f"{WINE_CLIENT} was not built")
        self.wine_prefix = os.path.join(harness.scratch_folder(self, "morvane-wine-"), "prefix")
        made = subprocess.run(["bash", WINE_TESTS, "prefix", self.wine_prefix],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=300)
        self.assertEqual(made.returncode, 0, f"no Wine prefix: {made.stderr}")
        super().setUp()

    def stop_client(self):
        super().stop_client()
        # The prefix's server ends with its last program; here at once, and from outside the
        # launcher's namespace too.
        subprocess.run(["bash", WINE_TESTS, "stop", self.wine_prefix], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)

    def client_command(self):
        program = os.path.join(self.client_dir, "ClassicUO.exe")
        shutil.copy(WINE_CLIENT, program)
        return ["bash", WINE_TESTS, "run", self.wine_prefix, program]

    def start_launcher(self, args=(), extra_env=None, **kwargs):
        # The client lives as long as the test at most.
        return super().start_launcher(args, {"MORVANE_WINE_TIMEOUT": "900", **(extra_env or {})},
                                      **kwargs)

    def test_page_opens_in_client_running(self):
        self.check_page_follows_the_client()

class ClosedWhileCopying(WholeAppTest):
    """The launcher closed while it writes a large entry: the entry's part file goes with it."""

    # Zeros a disk takes in some seconds, while the close takes a fraction of one.
    LARGE_ENTRY_MIB = 3072

    def test_close_in_the_middle_of_an_entry_leaves_no_part_file(self):
        archive = os.path.join(self.tmp, "large.zip")
        zeros_archive(archive, "Data/large.bin", self.LARGE_ENTRY_MIB)
        self.start_shard("--archive", archive)
        self.start_launcher()
        window = self.open_window()
        self.launcher.wait_state("NeedsInstall")
        self.click(window, PLAY_BUTTON)
        being_written = wait_until(lambda: part_files(self.game_folder),
                                   "the launcher writes the large entry's part file", timeout=120,
                                   step=0.05)
        self.x.screenshot("1-copying")
        self.click(window, CLOSE_BUTTON)
        self.assertEqual(self.launcher.wait_exit(60), 0)
        self.assertFalse(os.path.exists(self.local("Data/large.bin")),
                         "the entry was whole before the close came: the test needs a larger one")
        self.assertEqual(part_files(self.game_folder), [],
                         f"left behind by the close (the part file seen: {being_written})")


if __name__ == "__main__":
    unittest.main()

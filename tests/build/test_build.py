"""The roads of a newcomer and of a releaser through the build: `make run` from a checkout whose
path holds a blank and Polish letters, on a machine with only the demo's packages; a build right
after a build; a release folder's own token key; what `cmake --install` puts where.

Run by CTest (tests/build/CMakeLists.txt), which passes the folders in MORVANE_BUILD_TEST_*
variables: SOURCE, the checkout to try (any checkout of this project: a test shows a fault by
running against one without the mend), BUILD, this build's folder, and SCRATCH, a folder of this
build for the copies.
"""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

ENV = os.environ
SOURCE = ENV.get("MORVANE_BUILD_TEST_SOURCE", "")
BUILD = ENV.get("MORVANE_BUILD_TEST_BUILD", "")
SCRATCH = ENV.get("MORVANE_BUILD_TEST_SCRATCH", "")
ECHO = sys.stderr if ENV.get("MORVANE_E2E_ECHO") else None

# The checkout's copy: its own folder and the one above hold a blank and Polish letters.
ODD_FOLDER = "ścieżka z odstępem"
# What a clone would not bring: build folders and test artefacts at the top, npm packages and
# Python's caches anywhere, the page's own build output.
TOP_NOT_CHECKED_IN = ("build*", "test-artifacts", ".git")
NOT_CHECKED_IN = ("node_modules", "__pycache__")

DESKTOP_ID = "pl.morvane.MorvaneLauncher"
WINDOW_TITLE = "Ultima Online Morvane - Launcher"
PLAY_STATE = r"CONSOLE LOG Launcher state changed: +NeedsInstall"
CLOSE_BUTTON = (666, 33)


def need(*names):
    missing = [n for n in names if not globals()[n]]
    if missing:
        raise unittest.SkipTest(f"run through CTest: MORVANE_BUILD_TEST_{', '.join(missing)} not set")


def make_env(**extra):
    """The environment of a newcomer's `make`, not of the make that runs these tests."""
    env = {k: v for k, v in ENV.items()
           if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL") and not k.startswith("MORVANE_")}
    env.update(extra)
    return env


def odd_copy_root():
    return os.path.join(SCRATCH, "odd-path", ODD_FOLDER)


def odd_copy():
    return os.path.join(odd_copy_root(), "main " + "zażółć")


def copy_checkout(source, target):
    """The checkout's files as a fresh clone has them, and its installed npm packages as hard
    links (so that `npm ci` need not fetch them again; a removal in the copy leaves the original
    alone), or copied where links cannot be made."""
    top, anywhere = shutil.ignore_patterns(*TOP_NOT_CHECKED_IN), shutil.ignore_patterns(*NOT_CHECKED_IN)

    def not_checked_in(folder, names):
        left_out = set(anywhere(folder, names))
        if os.path.samefile(folder, source):
            left_out |= top(folder, names)
        if os.path.samefile(folder, os.path.join(source, "page")):
            left_out |= {"dist"} & set(names)
        return left_out

    shutil.copytree(source, target, symlinks=True, ignore=not_checked_in)
    packages = os.path.join(source, "page", "node_modules")
    if os.path.isdir(packages):
        def link_or_copy(src, dst):
            try:
                os.link(src, dst)
            except OSError:
                shutil.copy2(src, dst)
        shutil.copytree(packages, os.path.join(target, "page", "node_modules"), symlinks=True,
                        copy_function=link_or_copy)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# What the test packages bring that configuring or building could find: GoogleTest, clang's
# libFuzzer runtime, the programs of the test toolchains.
HIDDEN_FOLDERS = ["/usr/include/gtest", "/usr/include/gmock", "/usr/src/googletest",
                  *glob.glob("/usr/lib/*/cmake/GTest"), *glob.glob("/usr/lib/llvm-*/lib/clang")]
HIDDEN_FILES = [*glob.glob("/usr/lib/*/libgtest*"), *glob.glob("/usr/lib/*/libgmock*"),
                *glob.glob("/usr/bin/x86_64-w64-mingw32-*"),
                *(shutil.which(p) or "" for p in ("chromium", "wine", "wine64", "wineserver", "Xvfb",
                                                  "xdotool", "desktop-file-validate", "zip",
                                                  "unzip", "bsdtar"))]


def without_test_packages(argv):
    """`argv` in a private mount namespace where what the test packages installed is hidden, as on
    a machine that has only the demo's packages; None where the system refuses that (it needs
    root)."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return None
    script = ["set -e"]
    script += [f'mount -t tmpfs -o ro tmpfs "{d}"' for d in HIDDEN_FOLDERS if os.path.isdir(d)]
    # A program bound over by /dev/null is one that cannot be run: configuring passes it by.
    script += [f'mount --bind /dev/null "{f}"'
               for f in sorted({os.path.realpath(f) for f in HIDDEN_FILES if f and os.path.isfile(f)})]
    script.append('exec "$@"')
    wrapped = ["unshare", "--mount", "--propagation", "private", "sh", "-c", "\n".join(script),
               "sh", *argv]
    probe = subprocess.run(wrapped[:-len(argv)] + ["true"], capture_output=True, text=True,
                           timeout=60)
    return wrapped if probe.returncode == 0 else None


class OddPathDemo(unittest.TestCase):
    """`make run` from a fresh copy of the checkout at a path with a blank and Polish letters,
    with the test packages hidden: it configures, builds the demo and starts it. The copy stays
    for the next test (the fixture of build.no_op_rebuild) and build.odd_path_cleanup removes it."""

    def test_make_run_configures_builds_and_starts_the_demo(self):
        need("SOURCE", "SCRATCH")
        shutil.rmtree(os.path.join(SCRATCH, "odd-path"), ignore_errors=True)
        copy_checkout(SOURCE, odd_copy())
        runtime = os.path.join(odd_copy_root(), "runtime")
        os.makedirs(runtime, mode=0o700)
        # An address of its own, so that no other demo or test on the machine meets this one.
        flags = f"-DMORVANE_API_BASE_URL=http://127.0.0.1:{free_port()}/"
        command = ["make", "-C", odd_copy(), "--no-print-directory", "run", f"CMAKE_FLAGS={flags}"]
        hidden = without_test_packages(command)
        if hidden is None:
            print("test packages not hidden (that needs root and a mount namespace): the build "
                  "sees them", file=sys.stderr)
        display = harness.Display()
        self.addCleanup(display.close)
        x = harness.X(display, os.path.join(BUILD or SCRATCH, "test-artifacts", "build"))
        env = make_env(DISPLAY=display.name, XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1")
        env.pop("WAYLAND_DISPLAY", None)
        run = subprocess.Popen(hidden or command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
        self.addCleanup(harness.end_group, run)
        out = harness.LineLog("make run", run.stdout, ECHO)
        self.addCleanup(out.close)
        out.wait_for(PLAY_STATE, timeout=1800)
        data = os.path.join(odd_copy(), "build", "demo", "data", "MorvaneLauncher")
        harness.wait_until(lambda: os.path.isfile(os.path.join(data, "app-settings.json")),
                           "the launcher writes its settings in the demo's data folder")
        x.click(x.wait_visible(WINDOW_TITLE), *CLOSE_BUTTON)
        try:
            status = run.wait(30)
        except subprocess.TimeoutExpired:
            self.fail("make run did not end when the launcher was closed")
        self.assertEqual(status, 0, "\n".join(out.lines[-30:]))
        if hidden is not None:
            targets = subprocess.run(["ninja", "-C", os.path.join(odd_copy(), "build"), "-t", "targets",
                                      "all"], capture_output=True, text=True, check=True).stdout
            self.assertNotRegex(targets, r"(?m)^\S*core_tests:",
                                "the test suites were configured without GoogleTest")


class NoOpRebuild(unittest.TestCase):
    """After the build of the copy (build.odd_path_demo), the build tool has nothing to do for the
    demo and the launcher, also after `make run`'s configuring runs again."""

    def test_a_build_right_after_a_build_does_no_work(self):
        need("SCRATCH")
        build = os.path.join(odd_copy(), "build")
        if not os.path.isfile(os.path.join(build, "build.ninja")):
            self.fail(f"no build in {build}: build.odd_path_demo sets it up")
        ninja = shutil.which("ninja") or shutil.which("ninja-build")
        for when in ("after the build", "after configuring again"):
            for target in ("morvane-launcher", "demo"):
                r = subprocess.run([ninja, "-C", build, "-n", "-d", "explain", target],
                                   capture_output=True, text=True, timeout=120)
                steps = [l for l in r.stdout.splitlines() if l.startswith("[")]
                reasons = [l for l in r.stderr.splitlines()
                           if "is dirty" not in l and "phony edge" not in l]
                self.assertEqual((r.returncode, steps), (0, []),
                                 f"{when}, {target}: work to do:\n" + "\n".join(reasons + steps))
                self.assertIn("ninja: no work to do.", r.stdout)
            subprocess.run(["bash", os.path.join(odd_copy(), "tools", "configure-build.sh"), build],
                           env=make_env(), stdin=subprocess.DEVNULL, check=True, timeout=600)


class OddPathCleanup(unittest.TestCase):
    def test_removes_the_copy(self):
        need("SCRATCH")
        shutil.rmtree(os.path.join(SCRATCH, "odd-path"), ignore_errors=True)
        self.assertFalse(os.path.exists(os.path.join(SCRATCH, "odd-path")))


def cached(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(rf"{re.escape(name)}:[A-Z]*=(.*)$", line.rstrip("\n"))
            if m:
                return m.group(1)
    return None


def snapshot(folder):
    """Every file and folder below `folder`, with its size, time and mode."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            seen[os.path.relpath(path, folder)] = (st.st_size, st.st_mtime_ns, st.st_mode)
    return seen


class ReleaseFolder(unittest.TestCase):
    """A build folder configured for a real shard with its own token key: `make` keeps the key,
    and `make run` refuses the folder before anything touches it."""

    RELEASE_URL = "https://api.example.org/"

    def test_keeps_its_key_and_make_run_leaves_it_untouched(self):
        need("SOURCE")
        tmp = harness.scratch_folder(self, "morvane-release-")
        key = os.path.join(tmp, "release key", "morvane-auth.key")
        os.makedirs(os.path.dirname(key))
        with open(key, "w", encoding="ascii") as f:
            f.write("0f" * 32 + "\n")
        release = os.path.join(tmp, "build-release")

        def make(*args, display=None):
            env = make_env(DISPLAY=display) if display else make_env()
            if not display:
                env.pop("DISPLAY", None)
            return subprocess.run(["make", "-C", SOURCE, "--no-print-directory", *args,
                                   f"BUILD_DIR={release}"], env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=900)

        # The releaser's configuring, with the key's path quoted in CMAKE_FLAGS as a shell wants it.
        r = make("configure", f"CMAKE_FLAGS=-DMORVANE_API_BASE_URL={self.RELEASE_URL} "
                              f"'-DMORVANE_AUTH_KEY_FILE={key}'")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(cached(release, "MORVANE_AUTH_KEY_FILE"), key)
        self.assertFalse(os.path.exists(os.path.join(release, "demo-auth.key")),
                         "a demo key was written into a folder given a key of its own")

        # What `make build` and `make test` do first.
        r = make("configure")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(cached(release, "MORVANE_AUTH_KEY_FILE"), key,
                         "configuring again replaced the folder's own key")
        self.assertEqual(cached(release, "MORVANE_API_BASE_URL"), self.RELEASE_URL)
        self.assertFalse(os.path.exists(os.path.join(release, "demo-auth.key")))

        before = snapshot(release)
        r = make("run", display=":0")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(f"this build talks to {self.RELEASE_URL}", r.stderr)
        self.assertIn("make run BUILD_DIR=build-demo", r.stderr)
        self.assertEqual(snapshot(release), before, "make run changed the release folder")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def exec_arguments(value):
    """The arguments of a desktop entry's Exec value: the string escapes first, then the quoting."""
    value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(
        m.group(1), m.group(1) if m.group(1) == "\\" else "\\" + m.group(1)), value)
    args, i = [], 0
    while i < len(value):
        if value[i] == " ":
            i += 1
        elif value[i] == '"':
            arg, i = "", i + 1
            while value[i] != '"':
                if value[i] == "\\":
                    i += 1
                arg += value[i]
                i += 1
            args.append(arg)
            i += 1
        else:
            end = value.find(" ", i)
            end = len(value) if end < 0 else end
            args.append(value[i:end])
            i = end
    return [a.replace("%%", "%") for a in args]


class Install(unittest.TestCase):
    """`cmake --install` of this build into a staging folder (DESTDIR) under a prefix given then."""

    PREFIX = "/opt/Morvane Launcher"

    def test_puts_the_launcher_its_entry_and_icons_where_a_desktop_finds_them(self):
        need("BUILD")
        stage = os.path.join(harness.scratch_folder(self, "morvane-install-"), "stage ż")
        r = subprocess.run(["cmake", "--install", BUILD, "--prefix", self.PREFIX],
                           env=dict(ENV, DESTDIR=stage), capture_output=True, text=True,
                           timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        root = stage + self.PREFIX
        entry = f"share/applications/{DESKTOP_ID}.desktop"
        icons = {size: f"share/icons/hicolor/{size}x{size}/apps/{DESKTOP_ID}.png"
                 for size in (32, 512)}
        installed = sorted(os.path.relpath(os.path.join(d, f), root)
                           for d, _, files in os.walk(stage) for f in files)
        self.assertEqual(installed, sorted(["bin/morvane-launcher", entry, *icons.values()]))

        with open(os.path.join(BUILD, "native", "morvane-launcher"), "rb") as built, \
                open(os.path.join(root, "bin", "morvane-launcher"), "rb") as copy:
            self.assertEqual(copy.read(), built.read())
        self.assertTrue(os.access(os.path.join(root, "bin", "morvane-launcher"), os.X_OK))
        for size, icon in icons.items():
            self.assertEqual(png_size(os.path.join(root, icon)), (size, size), icon)

        validate = subprocess.run(["desktop-file-validate", os.path.join(root, entry)],
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual((validate.returncode, validate.stdout + validate.stderr), (0, ""))
        with open(os.path.join(root, entry), encoding="utf-8") as f:
            keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(keys["Name"], WINDOW_TITLE)
        self.assertEqual(keys["Icon"], DESKTOP_ID)
        self.assertEqual(exec_arguments(keys["Exec"]), [f"{self.PREFIX}/bin/morvane-launcher"])


if __name__ == "__main__":
    unittest.main()

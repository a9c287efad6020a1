"""Pieces shared by the benches that run the real launcher: the frame every such bench runs in
(run_bench), game folders of generated files, the launcher with time-stamped output lines, process
times from /proc. The display, the test shard, xdotool and the waits come from the whole-app test
harness (tests/e2e/harness.py).

Standard library only.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

WINDOW_TITLE = harness.WINDOW_TITLE
GAME_FOLDER_NAME = "Ultima Online - Morvane"
APP_FOLDER_NAME = "MorvaneLauncher"
# Where a player clicks the play button, window-relative, in the 714 x 505 window.
PLAY_BUTTON = (357, 338)
STATE_LINE = re.compile(r"Launcher state changed: +(\S*)\s*$")

_NETNS_MARK = "MORVANE_BENCH_NETNS"


class Skip(Exception):
    """The bench cannot run in this build or on this machine; the reason says why."""


def read_programs(build_dir):
    """The build's programs and settings, as bench/CMakeLists.txt wrote them."""
    path = os.path.join(build_dir, "bench", "programs.txt")
    if not os.path.exists(path):
        raise Skip(f"{path} missing: configure the build first (make build)")
    programs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, _, value = line.rstrip("\n").partition("=")
            if name:
                programs[name] = value
    return programs


def need(programs, *names):
    missing = [n for n in names if not programs.get(n) or not os.path.exists(programs[n])]
    if missing:
        raise Skip(f"this build has no {', '.join(missing)}")
    return [programs[n] for n in names]


def need_loopback_shard(programs):
    """The shard address compiled into the launcher, when the benches can serve it here."""
    url = programs.get("api_base_url", "")
    if not re.match(r"^http://(127\.0\.0\.1|localhost):[0-9]+/$", url):
        raise Skip(f"the launcher's shard address {url} is not a loopback http address")
    return url


_machine_lock = None


def keep_apart(private):
    """Outside private namespaces, waits for the machine-wide lock of the whole-app tests (they
    serve the same fixed port and start their own ClassicUO.exe) and for no client to run. Held
    until the bench ends."""
    global _machine_lock
    if not private and _machine_lock is None:
        _machine_lock = harness.MachineLock()
        harness.wait_no_client()


def in_private_namespaces():
    """Re-runs this script in network and process namespaces of its own when the system allows
    it: the launcher's compiled-in shard port (loopback only) never meets another program's, and
    the launcher's client check (a list of running processes) sees no ClassicUO.exe of a test run
    beside this one. Returns whether they are private."""
    if os.environ.get(_NETNS_MARK):
        return True
    unshare = shutil.which("unshare")
    ip = shutil.which("ip")
    if not unshare or not ip:
        return False
    flags = ["--net", "--pid", "--fork", "--mount", "--mount-proc"]
    if os.geteuid() != 0:
        flags.insert(0, "--map-root-user")
    probe = subprocess.run([unshare, *flags, ip, "link", "set", "lo", "up"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return False
    env = dict(os.environ, **{_NETNS_MARK: "1"})
    sys.stdout.flush()
    os.execvpe(unshare, [unshare, *flags, "sh", "-c",
                         'ip link set lo up && exec "$@"', "sh",
                         sys.executable, *sys.argv], env)


class Bench:
    """What one run of a bench has: the build's programs, whether its namespaces are private, a
    scratch folder, a private X display with xdotool on it, and what is to be ended at its end."""

    def __init__(self, programs, private):
        self.programs = programs
        self.private = private
        self._cleanups = []
        self.root = tempfile.mkdtemp(prefix="morvane-bench-")
        self.at_end(shutil.rmtree, self.root, ignore_errors=True)
        self.display = harness.Display()
        self.at_end(self.display.close)
        self.x = harness.X(self.display, os.path.join(self.root, "shots"))

    def at_end(self, function, *args, **kwargs):
        """Calls `function` when the bench ends, before what was asked for earlier."""
        self._cleanups.append((function, args, kwargs))

    def shard(self, program, folder):
        """The test shard serving `folder` on the launcher's compiled-in address."""
        shard = harness.Shard(program, self.programs["api_base_url"], folder)
        self.at_end(shard.close)
        return shard

    def launcher(self, program, data_home, workdir, extra_env=None, args=(), runtime=None):
        """`program` (the launcher, or a program of its shell) on the bench's display."""
        launcher = Launcher(program, self.display.name, data_home, workdir, extra_env, args,
                            runtime)
        self.at_end(launcher.close)
        return launcher

    def close(self):
        while self._cleanups:
            function, args, kwargs = self._cleanups.pop()
            function(*args, **kwargs)


def run_bench(body, needs, serves_shard=False, apart_from_tests=True):
    """Runs `body(bench, *paths of the programs it needs)` in the frame of a bench that starts the
    build's programs (the build folder is the first argument): skipped, with the reason, when the
    build lacks one of `needs` or (`serves_shard`) has a shard address the bench cannot serve; in
    private namespaces where the system allows; kept apart from the whole-app tests where it meets
    what they use (`apart_from_tests`); everything it started ended at the end. The exit status."""
    try:
        programs = read_programs(sys.argv[1])
        paths = need(programs, *needs)
        if serves_shard:
            need_loopback_shard(programs)
    except Skip as why:
        print(f"skipped: {why}")
        return 0
    private = in_private_namespaces()
    if apart_from_tests:
        keep_apart(private)
    bench = Bench(programs, private)
    try:
        return body(bench, *paths)
    finally:
        bench.close()


def median(values):
    s = sorted(values)
    return s[len(s) // 2]


# ----- game folders

def app_data_dir(data_home):
    return os.path.join(data_home, APP_FOLDER_NAME)


def game_folder(data_home):
    return os.path.join(app_data_dir(data_home), GAME_FOLDER_NAME)


def make_game_files(folder, count, total_bytes, folders=20):
    """`count` files of random bytes, `total_bytes` in all, spread over `folders` sub-folders, with
    sizes that differ (from about a third to about twice the mean). Returns the paths in
    file-name order."""
    weights = [1.0 + ((i * 7919) % 97) / 48.0 for i in range(count)]
    scale = total_bytes / sum(weights)
    sizes = [int(w * scale) for w in weights]
    sizes[-1] += total_bytes - sum(sizes)
    paths = []
    for i, size in enumerate(sizes):
        sub = os.path.join(folder, "data", f"{i % folders:02d}")
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, f"file-{i:04d}.bin")
        with open(path, "wb") as f:
            left = size
            while left:
                n = min(left, 1 << 22)
                f.write(os.urandom(n))
                left -= n
        paths.append(path)
    return sorted(paths)


# ----- processes

class TimedLines:
    """Lines of one stream with the monotonic time each arrived, read by the whole-app harness's
    LineLog."""

    def __init__(self, fd):
        self._log = harness.LineLog("launcher", fd)

    def mark(self):
        return self._log.mark()

    def wait_for(self, pattern, timeout, since=0):
        """(time, match) of the first line at or after `since` that matches."""
        m, i = self._log.wait_for(pattern, timeout, since)
        return self._log.times[i], m

    def wait_state(self, state, timeout, since=0):
        return self.wait_for(rf"Launcher state changed: +{re.escape(state)}\s*$", timeout, since)[0]

    def states(self, since=0):
        return [m.group(1) for m in self._log.matching(STATE_LINE.pattern, since)]


class Launcher:
    """The real launcher, its standard output and error both through one pseudo-terminal
    (harness.line_terminal), each line time-stamped. It runs in the bench's own namespaces, so
    that its process is the one measured."""

    def __init__(self, program, display_name, data_home, workdir, extra_env=None, args=(),
                 runtime=None):
        os.makedirs(workdir, exist_ok=True)
        master, slave = harness.line_terminal()
        self.proc = subprocess.Popen(
            [program, *args], cwd=workdir,
            env=harness.launcher_env(display_name, data_home, extra_env, runtime),
            stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        self._master = master
        self.out = TimedLines(master)

    def close(self):
        """Ends the launcher; once (a bench that ends it early is also cleaned up at its end)."""
        if self._master is None:
            return
        harness.end_group(self.proc)
        try:
            os.close(self._master)
        except OSError:
            pass
        self._master = None


def process_ticks(pid):
    """utime + stime of a process (all its threads), in clock ticks."""
    with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


class ThreadUse:
    """What one thread has used so far: clock ticks (utime + stime), nanoseconds on a processor
    (schedstat, exact where ticks are sampled) and wake-ups (voluntary context switches)."""

    def __init__(self, ticks=0, run_ns=0, wakeups=0):
        self.ticks, self.run_ns, self.wakeups = ticks, run_ns, wakeups

    def __sub__(self, other):
        return ThreadUse(self.ticks - other.ticks, self.run_ns - other.run_ns,
                         self.wakeups - other.wakeups)

    def __add__(self, other):
        return ThreadUse(self.ticks + other.ticks, self.run_ns + other.run_ns,
                         self.wakeups + other.wakeups)


def _task_use(task_dir):
    with open(f"{task_dir}/stat", encoding="ascii", errors="replace") as f:
        head, _, tail = f.read().rpartition(")")
    fields = tail.split()
    use = ThreadUse(int(fields[11]) + int(fields[12]))
    try:
        with open(f"{task_dir}/schedstat", encoding="ascii") as f:
            use.run_ns = int(f.read().split()[0])
        with open(f"{task_dir}/status", encoding="ascii", errors="replace") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    use.wakeups = int(line.split()[1])
    except OSError:
        pass
    return head.split("(", 1)[1], use


def thread_use(pid):
    """{(thread id, thread name): ThreadUse} of every thread of a process."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tids:
        try:
            name, use = _task_use(f"/proc/{pid}/task/{tid}")
        except OSError:
            continue
        found[(int(tid), name)] = use
    return found


def descendants(pid):
    """{pid: command name} of every process below `pid`."""
    parents = {}
    names = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        head, _, tail = text.rpartition(")")
        names[int(entry)] = head.split("(", 1)[1]
        parents[int(entry)] = int(tail.split()[1])
    found = {}
    frontier = [pid]
    while frontier:
        p = frontier.pop()
        for child, parent in parents.items():
            if parent == p and child not in found:
                found[child] = names[child]
                frontier.append(child)
    return found


def timed_run(argv, runs, **kwargs):
    """The shortest wall time of `runs` runs of a program (output discarded)."""
    best = None
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kwargs)
        took = time.monotonic() - start
        best = took if best is None else min(best, took)
    return best


def report(name, value, unit=""):
    print(f"{name:<46} {value}{unit}")
    sys.stdout.flush()

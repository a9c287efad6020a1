"""The launcher's footprint at rest: the proportional set size (Pss of /proc/PID/smaps_rollup) of
the launcher and its engine processes (WebKitWebProcess, WebKitNetworkProcess), summed, against a
bare WebKitGTK window (bench/bare_webview.c) that shows the same built page, read the same way.

At rest: the launcher's page has reached Idle after its start-up check (a game folder with an
entry, no client running), the bare window's page has finished loading, and then QUIET_SECONDS
have passed with nothing done to either. Both run on the bench's private Xvfb, each run from a
fresh runtime folder, with data, cache and configuration folders of their own that stay warm
across runs; runs interleaved, smallest and median of RUNS runs per program.

Pss shares each page among the processes that map it, so a library page that another program on
the machine maps at the time counts less: on a shared machine the libraries' part (Pss_File)
moves with what else runs. Printed beside the ratio of the medians: the ratio without the mapped
files (the memory the programs made themselves, which hardly moves), and for each program's
median run every process's Pss, the part of it that is files, and its resident size (Rss).

    python3 bench/footprint.py BUILD_DIR [RUNS [QUIET_SECONDS]]
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import harness, report  # noqa: E402

QUIET_SECONDS = 10.0
START_TIMEOUT = 60
# The engine's helper processes (their command names are cut to 15 characters).
ENGINE_PROCESS_PREFIX = "WebKit"


def memory_kib(pid):
    """{"Pss", "Pss_File", "Rss"} of a process in KiB, or None once it has ended."""
    figures = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="ascii", errors="replace") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in ("Pss", "Pss_File", "Rss"):
                    figures[name] = int(rest.split()[0])
    except OSError:
        return None
    if "Pss" not in figures:  # a zombie: no memory left to read
        return None
    return figures


def process_name(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
        return f.read().rpartition(")")[0].split("(", 1)[1]


class Subject:
    """One of the two programs: its command line, its folders, and what tells that its page is
    there."""

    def __init__(self, name, program, args, root, wait_ready):
        self.name = name
        self.program = program
        self.args = args
        self.home = os.path.join(root, name)
        self.data_home = os.path.join(self.home, "data")
        self.wait_ready = wait_ready
        self.runs = 0
        os.makedirs(self.home)

    def at_rest(self, bench, quiet):
        """[(pid, name, memory)] of the program and its engine processes at rest, and the names of
        other processes below it (not counted)."""
        self.runs += 1
        extra_env = {"HOME": self.home, "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
                     "XDG_CONFIG_HOME": os.path.join(self.home, "config")}
        running = bench.launcher(self.program, self.data_home, os.path.join(self.home, "work"),
                                 extra_env, self.args,
                                 runtime=os.path.join(self.home, f"runtime-{self.runs}"))
        bench.x.wait_visible(timeout=START_TIMEOUT)
        self.wait_ready(running.out)
        time.sleep(quiet)
        if running.proc.poll() is not None:
            raise RuntimeError(f"{self.name} ended before it was measured")
        pid = running.proc.pid
        below = benchlib.descendants(pid)
        counted = [(pid, process_name(pid))] + sorted(
            (p, n) for p, n in below.items() if n.startswith(ENGINE_PROCESS_PREFIX))
        readings = [(p, n, memory_kib(p)) for p, n in counted]
        others = sorted(n for n in below.values() if not n.startswith(ENGINE_PROCESS_PREFIX))
        self.check_at_rest(running)
        running.close()
        # The next run starts alone: no window and no engine process of this one left.
        bench.x.wait_hidden(timeout=20)
        harness.wait_until(lambda: all(memory_kib(p) is None for p, _ in counted),
                           f"the processes of {self.name} end", timeout=20)
        missing = [n for _, n, m in readings if m is None]
        if missing:
            raise RuntimeError(f"{self.name}: {', '.join(missing)} ended before it was measured")
        return readings, others

    def check_at_rest(self, running):
        pass


class LauncherSubject(Subject):
    def __init__(self, program, root):
        super().__init__("launcher", program, (), root,
                         lambda out: out.wait_state("Idle", timeout=START_TIMEOUT))
        # An installed game (a folder with an entry), so the start-up check ends in Idle.
        os.makedirs(os.path.join(benchlib.game_folder(self.data_home), "ClassicUO"))

    def check_at_rest(self, running):
        states = running.out.states()
        # The page's first state is the empty one, before its start-up check.
        if [state for state in states if state] != ["Idle"]:
            raise RuntimeError(f"the launcher was not at rest in Idle: its states were {states}")


class BareWindowSubject(Subject):
    def __init__(self, name, program, page_dist, root, extra_args=()):
        super().__init__(name, program, (page_dist, *extra_args), root,
                         lambda out: out.wait_for(r"^load finished", timeout=START_TIMEOUT))


def total(readings, figure="Pss"):
    return sum(memory[figure] for _, _, memory in readings)


def mib(kib):
    return kib / 1024


def measure(bench, launcher_program, bare_program):
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    quiet = float(sys.argv[3]) if len(sys.argv) > 3 else QUIET_SECONDS
    page_dist = bench.programs["page_dist"]
    subjects = [LauncherSubject(launcher_program, bench.root),
                BareWindowSubject("bare", bare_program, page_dist, bench.root),
                # Painted as the launcher paints (no hardware acceleration): what the launcher
                # adds to the engine doing the same work.
                BareWindowSubject("bare_alike", bare_program, page_dist, bench.root,
                                  ("--paint-on-processor",))]
    results = {s.name: [] for s in subjects}
    for _ in range(runs):
        for s in subjects:
            results[s.name].append(s.at_rest(bench, quiet))

    print(f"proportional set size at rest ({quiet:.0f} s after the page settled), the program and"
          f" its engine processes summed, {runs} runs"
          f"{'' if bench.private else ' (shared namespaces)'}")
    for name, label in (("bare", "bare WebKitGTK window"),
                        ("bare_alike", "bare window, painted alike"), ("launcher", "launcher")):
        found = sorted(results[name], key=lambda f: total(f[0]))
        pss = [total(readings) for readings, _ in found]
        report(label, f"{mib(pss[0]):8.1f}", f" MiB  (median {mib(benchlib.median(pss)):.1f})")
        readings, others = found[len(found) // 2]
        print(f"  its median run: Pss {mib(total(readings)):.1f} MiB, of it files"
              f" {mib(total(readings, 'Pss_File')):.1f} MiB;"
              f" Rss {mib(total(readings, 'Rss')):.1f} MiB")
        for _, process, memory in readings:
            print(f"    {process:<16} Pss {mib(memory['Pss']):7.1f} MiB   of it files"
                  f" {mib(memory['Pss_File']):6.1f} MiB   Rss {mib(memory['Rss']):7.1f} MiB")
        if others:
            print(f"    not counted: {', '.join(others)}")
    medians = {name: benchlib.median([total(r) for r, _ in found])
               for name, found in results.items()}
    smallest = {name: min(total(r) for r, _ in found) for name, found in results.items()}
    report("ratio launcher/bare", f"{medians['launcher'] / medians['bare']:8.3f}",
           f"  (medians; of the smallest {smallest['launcher'] / smallest['bare']:.3f};"
           f" a ratio to watch)")
    # The memory the programs made themselves, which hardly moves with what else runs.
    made = {name: benchlib.median([total(r) - total(r, "Pss_File") for r, _ in found])
            for name, found in results.items()}
    report("ratio launcher/bare, Pss without files", f"{made['launcher'] / made['bare']:8.3f}",
           f"  (medians: {mib(made['launcher']):.1f} and {mib(made['bare']):.1f} MiB)")
    report("ratio launcher/bare painted alike", f"{medians['launcher'] / medians['bare_alike']:8.3f}",
           f"  (medians; without files {made['launcher'] / made['bare_alike']:.3f})")
    return 0


if __name__ == "__main__":
    sys.exit(benchlib.run_bench(measure, ["morvane-launcher", "bare_webview"]))

"""The launcher's processor time while a client it started runs: the real launcher under a private
Xvfb, the stand-in client as ClassicUO/ClassicUO.exe (told to stay), started by a click on the play
button. Once the state is ClientRunning and the window is hidden, utime + stime of the launcher's
process (/proc/PID/stat, all threads) are read, and again after 60 s. The WebKit helper processes
are reported apart, and the client for reference. Ticks are sampled (100 a second), so each
process and thread also shows its exact time on a processor (schedstat) and its wake-ups
(voluntary context switches): a thread that only waits wakes never. Target: 0 for the launcher.

A second window of the same length, from LATER_FROM seconds after the hide (0: none), shows the
launcher once the engine's own checks on the hidden page have thinned out.

    python3 bench/client_cpu.py BUILD_DIR [SECONDS [LATER_FROM]]
"""
import json
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import harness, report  # noqa: E402

SETTLE_SECONDS = 1.0
# The engine checks on a hidden page's process 20 s after the hide, then after twice the time before
# (60 s, 140 s, 300 s ...), and frees its allocator's memory after the messages; the later window
# lies between two such checks, where a long game spends nearly all its time.
LATER_FROM_SECONDS = 150.0


def ticks_of(pids):
    """utime + stime of each process still there."""
    found = {}
    for pid in pids:
        try:
            found[pid] = benchlib.process_ticks(pid)
        except OSError:  # ended meanwhile
            pass
    return found


class Window:
    """Processor use of the given processes over one stretch of time."""

    def __init__(self, pids, seconds):
        self.before = ticks_of(pids)
        self.threads_before = {p: benchlib.thread_use(p) for p in pids}
        start = time.monotonic()
        time.sleep(seconds)
        self.after = ticks_of(pids)
        self.threads_after = {p: benchlib.thread_use(p) for p in pids}
        self.wall = time.monotonic() - start

    def used(self, pid):
        return self.after.get(pid, 0) - self.before.get(pid, 0)

    def line(self, label, pid, tick, every_thread=False):
        if pid not in self.before or pid not in self.after:
            report(label, "ended during the measurement")
            return
        used = self.used(pid)
        threads = {key: use - self.threads_before[pid].get(key, benchlib.ThreadUse())
                   for key, use in self.threads_after[pid].items()}
        run_ms = sum(u.run_ns for u in threads.values()) / 1e6
        wakeups = sum(u.wakeups for u in threads.values())
        report(label, f"{used / tick:6.2f} s ({used} ticks)",
               f"  cpu/wall {used / tick / self.wall:.5f}; on a processor {run_ms:.1f} ms,"
               f" {wakeups} wake-ups")
        # Which threads woke, for whoever must find out why; the others only by name.
        idle = {}
        for (tid, name), use in sorted(threads.items()):
            name = f"{name} (main)" if tid == pid else name
            if use.wakeups or use.ticks:
                print(f"      thread {name:<22} {use.run_ns / 1e6:8.2f} ms {use.wakeups:6d} "
                      f"wake-ups {use.ticks:3d} ticks")
            else:
                idle[name] = idle.get(name, 0) + 1
        if idle and every_thread:
            names = ", ".join(f"{n} x{c}" if c > 1 else n for n, c in sorted(idle.items()))
            print(f"      {sum(idle.values())} threads that never woke: {names}")

    def show(self, title, launcher_pid, client_pid, helpers, tick):
        print(f"processor time {title}")
        self.line("launcher (morvane-launcher)", launcher_pid, tick, every_thread=True)
        for pid, name in sorted(helpers.items(), key=lambda item: item[1]):
            self.line(f"  helper {name}", pid, tick)
        self.line("  client (stand-in), for reference", client_pid, tick)


def end_standins(standin_dir):
    # Every stand-in still waiting reads this and ends.
    with open(os.path.join(standin_dir, "exit"), "w"):
        pass


def measure(bench, launcher_program, shard_program, standin):
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    later_from = float(sys.argv[3]) if len(sys.argv) > 3 else LATER_FROM_SECONDS
    tick = os.sysconf("SC_CLK_TCK")

    standin_dir = os.path.join(bench.root, "standin")
    data_home = os.path.join(bench.root, "data")
    client = os.path.join(benchlib.game_folder(data_home), "ClassicUO", "ClassicUO.exe")
    os.makedirs(os.path.dirname(client))
    shutil.copy(standin, client)
    os.chmod(client, 0o755)
    os.makedirs(standin_dir)
    with open(os.path.join(standin_dir, "config.json"), "w", encoding="utf-8") as f:
        json.dump({"writes": [], "exit_after_ms": int((seconds + later_from + 180) * 1000)}, f)

    bench.shard(shard_program, benchlib.game_folder(data_home))
    x = bench.x
    launcher = bench.launcher(launcher_program, data_home, os.path.join(bench.root, "work"),
                              extra_env={"MORVANE_STANDIN_DIR": standin_dir})
    bench.at_end(end_standins, standin_dir)
    window = x.wait_visible(timeout=60)
    launcher.out.wait_state("Idle", timeout=60)
    mark = launcher.out.mark()
    x.click(window, *benchlib.PLAY_BUTTON)
    launcher.out.wait_state("ClientRunning", timeout=60, since=mark)
    record = harness.wait_until(
        lambda: next((n for n in os.listdir(standin_dir) if n.startswith("run-")), None),
        "the stand-in client records its start", timeout=20)
    with open(os.path.join(standin_dir, record), encoding="utf-8") as f:
        client_pid = json.load(f)["pid"]
    x.wait_hidden(timeout=20)
    time.sleep(SETTLE_SECONDS)

    launcher_pid = launcher.proc.pid
    helpers = {p: n for p, n in benchlib.descendants(launcher_pid).items() if p != client_pid}
    pids = [launcher_pid, client_pid, *helpers]
    hidden_at = time.monotonic() - SETTLE_SECONDS

    def still_running():
        if launcher.proc.poll() is not None:
            raise RuntimeError("the launcher ended while the client ran")
        if launcher.out.states(mark)[-1] != "ClientRunning":
            raise RuntimeError(f"the state left ClientRunning: {launcher.out.states(mark)}")

    first = Window(pids, seconds)
    still_running()
    first.show(f"over {first.wall:.0f} s while the client runs, from {SETTLE_SECONDS:.0f} s"
               f" after ClientRunning and the hidden window"
               f"{'' if bench.private else ' (shared namespaces)'}",
               launcher_pid, client_pid, helpers, tick)
    used = first.used(launcher_pid)
    report("ratio launcher cpu/wall", f"{used / tick / first.wall:.5f}",
           f"  (target 0: {'met' if used == 0 else f'missed, {used} ticks'})")
    web = sum(first.used(p) for p, n in helpers.items() if n.startswith("WebKitWebProces"))
    report("ratio web process cpu/wall", f"{web / tick / first.wall:.5f}", "  (reported apart)")

    if later_from:
        time.sleep(max(0.0, hidden_at + later_from - time.monotonic()))
        later = Window(pids, seconds)
        still_running()
        later.show(f"a later {later.wall:.0f} s, from {later_from:.0f} s after the hidden window",
                   launcher_pid, client_pid, helpers, tick)
        used = later.used(launcher_pid)
        report("ratio launcher cpu/wall, later", f"{used / tick / later.wall:.5f}",
               f"  ({used} ticks)")

    with open(os.path.join(standin_dir, f"exit-{client_pid}"), "w"):
        pass
    launcher.out.wait_state("Idle", timeout=30, since=mark)
    return 0


if __name__ == "__main__":
    sys.exit(benchlib.run_bench(measure, ["morvane-launcher", "test-shard", "standin-client"],
                                serves_shard=True))

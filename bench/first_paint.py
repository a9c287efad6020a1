"""From start to the page's first paint: the real launcher against a bare WebKitGTK window
(bench/bare_webview.c) that shows the same built page from the dist folder.

First paint is measured the same way for both, from outside, by bench/paint_probe.c on a private
Xvfb: the time from starting the program until its window (found by its title) first shows the
page as it settles, read at a grid of points. The points are chosen by calibration runs of both
programs (which also warm their data and cache folders): those whose settled colour is the same in
both programs and in every calibration run, and is neither the blank view (white), the toolkit's
window background, nor the unpainted window (black). Points of the launcher's own state texts
(which the bare window, lacking the launcher's page interface, never shows) drop out this way.
Each run starts from a fresh runtime folder (no single-instance socket left behind).
Target: the launcher within 1.5 x the bare window's time, minimums of RUNS runs, interleaved.

    python3 bench/first_paint.py BUILD_DIR [RUNS]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import harness, report  # noqa: E402

WIDTH, HEIGHT = 714, 505
GRID = [(x, y) for y in range(14, HEIGHT - 4, 28) for x in range(14, WIDTH - 4, 36)]
CALIBRATIONS = 2
SETTLE_SECONDS = 5.0
# Colours that a window shows before its page: nothing yet, the blank view, the toolkit's ground.
UNPAINTED = [0x000000, 0xFFFFFF, 0xF6F5F4]
TOLERANCE = 8


def close(a, b):
    return all(abs(((a >> s) & 0xFF) - ((b >> s) & 0xFF)) <= TOLERANCE for s in (0, 8, 16))


def points_text(points):
    return " ".join(f"{x},{y}" for x, y in points)


class Program:
    def __init__(self, name, argv, root, display_name):
        self.name = name
        self.argv = argv
        self.home = os.path.join(root, name)
        self.display_name = display_name
        self.runs = 0

    def env(self):
        self.runs += 1
        return harness.launcher_env(
            self.display_name, os.path.join(self.home, "data"),
            {"HOME": self.home, "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
             "XDG_CONFIG_HOME": os.path.join(self.home, "config")},
            runtime=os.path.join(self.home, f"runtime-{self.runs}"))

    def probe(self, probe, args, timeout=60):
        r = subprocess.run([probe, "--title", benchlib.WINDOW_TITLE, *args, "--timeout",
                            str(timeout), "--", *self.argv],
                           env=self.env(), cwd=self.home, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(f"{self.name}: paint_probe failed: {r.stderr.strip()}")
        return dict(line.split(" ", 1) for line in r.stdout.splitlines() if " " in line)


def measure(bench, launcher_program, bare, probe):
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    subjects = [Program("launcher", [launcher_program], bench.root, bench.display.name),
                Program("bare", [bare, bench.programs["page_dist"]], bench.root, bench.display.name)]
    for s in subjects:
        os.makedirs(s.home)

    settled = []
    for _ in range(CALIBRATIONS):
        for s in subjects:
            out = s.probe(probe, ["--points", points_text(GRID), "--settle",
                                  str(SETTLE_SECONDS)])
            settled.append([int(c, 16) for c in out["settled"].split()])
    chosen, expected = [], []
    for i, point in enumerate(GRID):
        colours = [reading[i] for reading in settled]
        if all(close(c, colours[0]) for c in colours) and \
                not any(close(colours[0], u) for u in UNPAINTED):
            chosen.append(point)
            expected.append(colours[0])
    if len(chosen) < 10:
        raise RuntimeError(f"only {len(chosen)} points look the same in both windows: "
                           "the two do not show the same page")

    times = {s.name: [] for s in subjects}
    args = ["--points", points_text(chosen), "--expect",
            " ".join(f"{c:06x}" for c in expected)]
    for _ in range(runs):
        for s in subjects:
            times[s.name].append(float(s.probe(probe, args)["painted"]))

    launcher_min, bare_min = min(times["launcher"]), min(times["bare"])
    print(f"start to first paint, {len(chosen)} of {len(GRID)} points, min of {runs} runs")
    report("bare WebKitGTK window", f"{bare_min:8.3f}",
           f" s  (median {benchlib.median(times['bare']):.3f})")
    report("launcher", f"{launcher_min:8.3f}",
           f" s  (median {benchlib.median(times['launcher']):.3f})")
    report("ratio launcher/bare", f"{launcher_min / bare_min:8.3f}", "  (target <= 1.5)")
    return 0


if __name__ == "__main__":
    sys.exit(benchlib.run_bench(measure, ["morvane-launcher", "bare_webview", "paint_probe"]))

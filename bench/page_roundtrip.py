"""The round trip of a page call through the real bridge: the median of 1000
`get_files_in_game_folder` calls on an empty game folder, against as many `fs.exists` calls that the
shell answers itself, both from a page in the real shell under a private Xvfb
(morvane-bench-probe: the launcher's shell library with bench/roundtrip_page compiled in). The page
alternates rounds of the two (and, for reference, of `window.scaleFactor`, which the shell
answers on its event loop without starting a task) and reports each round's median and mean; the figures are the
smallest of the rounds. For reference, the same listing call through dispatch_command in-process
(no page, no shell): what the bridge itself costs.

    python3 bench/page_roundtrip.py BUILD_DIR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import report  # noqa: E402

RESULT_LINE = r"roundtrip (\{.*\})"


def measure(bench, probe, layers):
    data_home = os.path.join(bench.root, "data")
    os.makedirs(benchlib.game_folder(data_home))
    page = bench.launcher(probe, data_home, os.path.join(bench.root, "work"))
    _, found = page.out.wait_for(RESULT_LINE, timeout=300)
    result = json.loads(found.group(1))
    page.close()
    if not result.get("ok"):
        raise RuntimeError(f"the bench page failed: {result.get('error')}")
    calls = result["calls"]
    in_process = subprocess.run(
        [layers, "--calls", str(calls), benchlib.app_data_dir(data_home), "5"],
        check=True, capture_output=True, text=True).stdout
    bridge_ms = float(in_process.split()[1]) * 1e3

    invoke = min(r["median"] for r in result["invoke"])
    exists = min(r["median"] for r in result["exists"])
    invoke_mean = min(r["mean"] for r in result["invoke"])
    exists_mean = min(r["mean"] for r in result["exists"])
    fine_mean = min(r["fine_mean"] for r in result["invoke"])
    print(f"{calls} calls a round, {len(result['invoke'])} rounds each; performance.now() "
          f"steps by {result['clock_step_ms'] * 1e3:.0f} us, single calls timed by spinning "
          f"to its next step (mean by that clock {fine_mean * 1e3:.1f} us, plain "
          f"{invoke_mean * 1e3:.1f} us)")
    report("get_files_in_game_folder, median", f"{invoke * 1e3:8.1f}",
           f" us  (mean {invoke_mean * 1e3:.1f})")
    report("fs.exists (shell-answered), median", f"{exists * 1e3:8.1f}",
           f" us  (mean {exists_mean * 1e3:.1f})")
    loop = min(r["median"] for r in result["event_loop"])
    report("window.scaleFactor (event loop, no task)", f"{loop * 1e3:8.1f}", " us  median")
    report("same listing call in-process, no page", f"{bridge_ms * 1e3:8.1f}", " us")
    report("ratio bridge/shell-answered, medians", f"{invoke / exists:8.3f}")
    report("ratio bridge/shell-answered, means", f"{invoke_mean / exists_mean:8.3f}")
    return 0


if __name__ == "__main__":
    # The bench page asks neither the shard nor whether a client runs: nothing to keep apart.
    sys.exit(benchlib.run_bench(measure, ["morvane-bench-probe", "check_layers_bench"],
                                apart_from_tests=False))

"""The file check of a full game folder through the real page, against one openssl run over the same
files.

A game folder of 2000 files and 1 GiB (random bytes, made here and removed at the end) is served by
the test shard as it is, so the check finds nothing to download and hashes every file. The real
launcher runs under a private Xvfb; a click on the play button starts the check; its time is from
the page's console line "Launcher state changed: Checking" to "... ReadyToRunClient", both read
from the launcher's standard output. Peer: `openssl dgst -sha256` over all 2000 files in one run.
Target: the check within 1.3 x openssl's time.

To tell where the time goes, the same work is also timed in layers: the shard's map reply alone
(the test shard hashes its folder on every map request; a real shard serves a stored map), and
in-process the bodies alone and the bodies through the command bridge (check_layers_bench).
Minimums of RUNS runs, interleaved.

    python3 bench/file_check.py BUILD_DIR [RUNS]
"""
import os
import shutil
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import report  # noqa: E402

FILE_COUNT = 2000
TOTAL_BYTES = 1 << 30


def page_check(h, programs, display, x, data_home, workdir):
    """One check through the page of a freshly started launcher: seconds from Checking to
    ReadyToRunClient."""
    launcher = benchlib.Launcher(programs["morvane-launcher"], display.name, data_home, workdir)
    try:
        window = x.wait_visible(timeout=60)
        launcher.out.wait_state("Idle", timeout=60)
        mark = launcher.out.mark()
        x.click(window, *benchlib.PLAY_BUTTON)
        checking = launcher.out.wait_state("Checking", timeout=20, since=mark)
        ready = launcher.out.wait_state("ReadyToRunClient", timeout=300, since=mark)
        states = launcher.out.states(mark)
        if states[:2] != ["Checking", "ReadyToRunClient"]:
            raise RuntimeError(f"the check took another road: {states}")
        return ready - checking
    finally:
        launcher.close()


def map_request(base_url):
    start = time.monotonic()
    with urllib.request.urlopen(base_url + "uo_files/hashes/", timeout=120) as reply:
        reply.read()
    return time.monotonic() - start


def main():
    build_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    programs = benchlib.read_programs(build_dir)
    try:
        launcher_program, shard_program, layers = benchlib.need(
            programs, "morvane-launcher", "test-shard", "check_layers_bench")
    except benchlib.Skip as why:
        print(f"skipped: {why}")
        return 0
    private = benchlib.in_private_namespaces()
    h = benchlib.harness(programs)
    base_url = programs["api_base_url"]

    root = benchlib.temp_root()
    display = shard = None
    try:
        data_home = os.path.join(root, "data")
        folder = benchlib.game_folder(data_home)
        files = benchlib.make_game_files(folder, FILE_COUNT, TOTAL_BYTES)
        subprocess.run(["cat", *files], check=True, stdout=subprocess.DEVNULL)  # into the page cache

        shard = h.Shard(shard_program, base_url, folder)
        display = h.Display()
        x = h.X(display, os.path.join(root, "shots"))
        workdir = os.path.join(root, "work")

        # A first start writes the settings and warms what a start warms; not timed.
        page_check(h, programs, display, x, data_home, workdir)

        page, ossl, maps = [], [], []
        for _ in range(runs):
            ossl.append(benchlib.timed_run(["openssl", "dgst", "-sha256", *files], 1))
            maps.append(map_request(base_url))
            page.append(page_check(h, programs, display, x, data_home, workdir))
        layer_out = subprocess.run([layers, benchlib.app_data_dir(data_home), str(runs)],
                                   check=True, capture_output=True, text=True).stdout
        layer = dict(line.split(" ", 1) for line in layer_out.splitlines())
        bodies, bridge = float(layer["bodies_seconds"]), float(layer["bridge_seconds"])
        if int(layer["files"]) != FILE_COUNT:
            raise RuntimeError(f"the listing found {layer['files']} files, not {FILE_COUNT}")

        page_min, ossl_min, map_min = min(page), min(ossl), min(maps)
        print(f"{FILE_COUNT} files, {TOTAL_BYTES >> 20} MiB, min of {runs} runs"
              f"{'' if private else ' (shared network: no private namespace)'}")
        report("openssl dgst -sha256, one run", f"{ossl_min:8.3f}", " s")
        report("check through the page (Checking->Ready)", f"{page_min:8.3f}", " s")
        report("  of which the test shard's map reply", f"{map_min:8.3f}", " s")
        report("  page check without the map reply", f"{page_min - map_min:8.3f}", " s")
        report("bodies in-process (listing + digests)", f"{bodies:8.3f}", " s")
        report("bodies through the bridge in-process", f"{bridge:8.3f}", " s")
        per_call_page = (page_min - map_min - bridge) / FILE_COUNT * 1e6
        per_call_bridge = (bridge - bodies) / FILE_COUNT * 1e6
        report("page and shell cost per digest call", f"{per_call_page:8.1f}", " us")
        report("bridge cost per digest call", f"{per_call_bridge:8.1f}", " us")
        report("ratio bodies/openssl", f"{bodies / ossl_min:8.3f}")
        report("ratio check/openssl, map reply excluded", f"{(page_min - map_min) / ossl_min:8.3f}",
               "  (target <= 1.3)")
        report("ratio check/openssl, as measured", f"{page_min / ossl_min:8.3f}")
        return 0
    finally:
        if shard:
            shard.close()
        if display:
            display.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

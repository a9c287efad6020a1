"""The file check of a full game folder through the real page, against one openssl run over the same
files.

A game folder of 2000 files and 1 GiB (random bytes, made here and removed at the end) is served by
the test shard as it is, so the check finds nothing to download and hashes every file. The real
launcher runs under a private Xvfb; a click on the play button starts the check; its time is from
the page's console line "Launcher state changed: Checking" to "... ReadyToRunClient", both read
from the launcher's standard output. Peers: `openssl dgst -sha256` over all 2000 files in one run,
and the floor below. Targets: the check within 1.25 x its floor, and within 2.0 x openssl's time
on this machine.

The test shard hashes its whole folder anew for every map request, which a real shard does not
(it serves a stored map), so the check is timed twice: against the test shard, and against a map
served ready-made (the test shard's own reply, kept and served by a small server of this bench on
the same address). The target is judged on the second.

To tell where the time goes, the same work is also timed in layers: the check's native calls
alone, made from a bench page in the real shell (morvane-bench-probe in its "check" mode: the
listing and one calculate_sha256 per file, each awaited, without the launcher page's comparison,
progress and rendering); and in-process, the bodies through the command bridge and the bodies
alone (check_layers_bench). The bench page also times as many bare round trips between page and
shell (a shell operation answered on the event loop): with the bodies, the floor of any check
that waits for each digest before asking for the next. Minimums of RUNS runs. For the fastest
ready-map check, the processor time and wake-ups of the two processes' threads, per call.

    python3 bench/file_check.py BUILD_DIR [RUNS]
"""
import http.server
import json
import os
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import report  # noqa: E402

FILE_COUNT = 2000
TOTAL_BYTES = 1 << 30


# Threads of the two processes, as the check's use of them is reported.
THREAD_GROUPS = [
    ("launcher", "event loop"), ("launcher", "task threads"), ("launcher", "engine threads"),
    ("web process", "main thread"), ("web process", "other threads"),
]


def thread_uses(launcher_pid, web_pid):
    """{(process, group, thread id): ThreadUse} of the launcher's and its web process's threads."""
    found = {}
    launcher = benchlib.thread_use(launcher_pid)
    own_name = next((name for (tid, name) in launcher if tid == launcher_pid), None)
    for (tid, name), use in launcher.items():
        # Task threads keep the program's name; the engine's threads have names of their own.
        group = "event loop" if tid == launcher_pid else "task threads" if name == own_name else "engine threads"
        found[("launcher", group, tid)] = use
    for (tid, _), use in benchlib.thread_use(web_pid).items():
        found[("web process", "main thread" if tid == web_pid else "other threads", tid)] = use
    return found


def used_between(before, after):
    """{(process, group): ThreadUse} from two thread_uses() (threads started meanwhile count in
    whole; one that ended meanwhile is missing)."""
    groups = {key: benchlib.ThreadUse() for key in THREAD_GROUPS}
    for (process, group, tid), use in after.items():
        groups[(process, group)] += use - before.get((process, group, tid), benchlib.ThreadUse())
    return groups


def page_check(bench, data_home, workdir):
    """One check through the page of a freshly started launcher: seconds from Checking to
    ReadyToRunClient, and what each group of threads used meanwhile (from just before the click
    to the end)."""
    launcher = benchlib.Launcher(bench.programs["morvane-launcher"], bench.display.name, data_home,
                                 workdir)
    try:
        window = bench.x.wait_visible(timeout=60)
        launcher.out.wait_state("Idle", timeout=60)
        pid = launcher.proc.pid
        web_pid = next((p for p, name in benchlib.descendants(pid).items()
                        if name.startswith("WebKitWebProces")), None)
        if web_pid is None:
            raise RuntimeError("the launcher has no web process")
        before = thread_uses(pid, web_pid)
        mark = launcher.out.mark()
        bench.x.click(window, *benchlib.PLAY_BUTTON)
        checking = launcher.out.wait_state("Checking", timeout=20, since=mark)
        ready = launcher.out.wait_state("ReadyToRunClient", timeout=300, since=mark)
        after = thread_uses(pid, web_pid)
        states = launcher.out.states(mark)
        if states[:2] != ["Checking", "ReadyToRunClient"]:
            raise RuntimeError(f"the check took another road: {states}")
        return ready - checking, used_between(before, after)
    finally:
        launcher.close()


def per_call(seconds):
    return f"{seconds / FILE_COUNT * 1e6:8.1f}"


def calls_from_bench_page(bench, data_home, runs):
    """Seconds of the check's native calls made from the bench page in the real shell, and of as
    many bare round trips between page and shell."""
    mode_file = os.path.join(benchlib.app_data_dir(data_home), "bench-mode.json")
    with open(mode_file, "w", encoding="utf-8") as f:
        json.dump({"mode": "check", "runs": runs}, f)
    page = benchlib.Launcher(bench.programs["morvane-bench-probe"], bench.display.name, data_home,
                             os.path.join(bench.root, "work-probe"))
    try:
        _, found = page.out.wait_for(r"check (\{.*\})", timeout=600)
    finally:
        page.close()
        os.remove(mode_file)
    result = json.loads(found.group(1))
    if not result.get("ok") or result["files"] != FILE_COUNT:
        raise RuntimeError(f"the bench page's check failed: {result}")
    return min(result["seconds"]), min(result["round_trips"])


class ReadyMapServer:
    """Serves one kept file map at "uo_files/hashes/" on the shard's address, as a real shard
    serves its stored map, with the cross-origin answers the page needs. Every other path: 404."""

    def __init__(self, base_url, body):
        address = urllib.parse.urlsplit(base_url)

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "Platform, Content-Type")
                self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")

            def do_OPTIONS(self):  # noqa: N802 (the server's naming)
                self.send_response(204)
                self.cors()
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_GET(self):  # noqa: N802
                found = self.path == address.path + "uo_files/hashes/"
                reply = body if found else b"not served here"
                self.send_response(200 if found else 404)
                self.cors()
                self.send_header("Content-Type", "application/json" if found else "text/plain")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            do_POST = do_GET  # noqa: N815

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            # The test shard's connections of a moment ago linger on the address (TIME-WAIT); it
            # bound the address for reuse by port, so must this server.
            allow_reuse_port = True

        self.server = Server((address.hostname, address.port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def fetch_map(base_url):
    with urllib.request.urlopen(base_url + "uo_files/hashes/", timeout=120) as reply:
        return reply.read()


def map_request(base_url):
    start = time.monotonic()
    with urllib.request.urlopen(base_url + "uo_files/hashes/", timeout=120) as reply:
        reply.read()
    return time.monotonic() - start


def measure(bench, _launcher, shard_program, layers, _bench_probe):
    """(The launcher and the bench probe are started by page_check and calls_from_bench_page.)"""
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    base_url = bench.programs["api_base_url"]

    data_home = os.path.join(bench.root, "data")
    folder = benchlib.game_folder(data_home)
    files = benchlib.make_game_files(folder, FILE_COUNT, TOTAL_BYTES)
    subprocess.run(["cat", *files], check=True, stdout=subprocess.DEVNULL)  # into the page cache
    workdir = os.path.join(bench.root, "work")

    shard = bench.shard(shard_program, folder)
    kept_map = fetch_map(base_url)
    # A first start writes the settings and warms what a start warms; not timed.
    page_check(bench, data_home, workdir)
    page, ossl, maps = [], [], []
    for _ in range(runs):
        ossl.append(benchlib.timed_run(["openssl", "dgst", "-sha256", *files], 1))
        maps.append(map_request(base_url))
        page.append(page_check(bench, data_home, workdir)[0])
    shard.close()

    ready_map = ReadyMapServer(base_url, kept_map)
    try:
        ready = []
        for _ in range(runs):
            ossl.append(benchlib.timed_run(["openssl", "dgst", "-sha256", *files], 1))
            ready.append(page_check(bench, data_home, workdir))
    finally:
        ready_map.close()
    bench_page, round_trips = calls_from_bench_page(bench, data_home, runs)
    layer_out = subprocess.run([layers, benchlib.app_data_dir(data_home), str(runs)],
                               check=True, capture_output=True, text=True).stdout
    layer = dict(line.split(" ", 1) for line in layer_out.splitlines())
    bodies, bridge = float(layer["bodies_seconds"]), float(layer["bridge_seconds"])
    if int(layer["files"]) != FILE_COUNT:
        raise RuntimeError(f"the listing found {layer['files']} files, not {FILE_COUNT}")

    page_min, ossl_min, map_min = min(page), min(ossl), min(maps)
    ready_min, ready_threads = min(ready, key=lambda r: r[0])
    print(f"{FILE_COUNT} files, {TOTAL_BYTES >> 20} MiB, min of {runs} runs"
          f"{'' if bench.private else ' (shared network: no private namespace)'}")
    report("openssl dgst -sha256, one run", f"{ossl_min:8.3f}", " s")
    report("check through the page, test shard", f"{page_min:8.3f}",
           f" s  (its map reply alone {map_min:.3f} s)")
    report("check through the page, ready map", f"{ready_min:8.3f}", " s")
    report("  native calls alone from a bench page", f"{bench_page:8.3f}", " s")
    report("  bodies through the bridge in-process", f"{bridge:8.3f}", " s")
    report("  bodies in-process (listing + digests)", f"{bodies:8.3f}", " s")
    print(f"where the time over openssl goes, per calculate_sha256 call ({FILE_COUNT} calls):")
    report("  the launcher page's own work", per_call(ready_min - bench_page), " us")
    report("  the shell's page interface", per_call(bench_page - bridge), " us")
    report("  the bridge (task hand-over, JSON)", per_call(bridge - bodies), " us")
    report("  the bodies beyond openssl (4096-byte reads)", per_call(bodies - ossl_min), " us")
    report(f"  {FILE_COUNT} bare page-shell round trips", f"{round_trips:8.3f}",
           " s  (answered on the event loop, no task)")
    # Any check that waits for each file's digest before asking for the next pays at least
    # the bodies and one round trip per file.
    floor = bodies + round_trips
    report("the check's cost per call above the floor", per_call(ready_min - floor), " us")
    print("per calculate_sha256 call in the fastest ready-map check, processor time and "
          "wake-ups:")
    for (process, group) in THREAD_GROUPS:
        use = ready_threads[(process, group)]
        report(f"  {process}, {group}", per_call(use.run_ns / 1e9),
               f" us  {use.wakeups / FILE_COUNT:5.2f} wake-ups")
    report("ratio bodies/openssl", f"{bodies / ossl_min:8.3f}")
    report("ratio floor/openssl (bodies + round trips)", f"{floor / ossl_min:8.3f}")
    report("ratio check/floor, ready map", f"{ready_min / floor:8.3f}", "  (target <= 1.25)")
    report("ratio check/openssl, test shard", f"{page_min / ossl_min:8.3f}")
    report("ratio check/openssl, ready map", f"{ready_min / ossl_min:8.3f}", "  (target <= 2.0)")
    return 0


if __name__ == "__main__":
    sys.exit(benchlib.run_bench(
        measure, ["morvane-launcher", "test-shard", "check_layers_bench", "morvane-bench-probe"],
        serves_shard=True))

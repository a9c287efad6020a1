"""The release road over HTTPS: a test build of the launcher whose compiled-in shard address is
https://127.0.0.1:PORT/, against the test shard speaking TLS with certificates made for the run.

The launcher runs in a private mount namespace in which the system's certificate bundle also holds
the test authority (tls_setup); nothing else on the machine trusts it, and the launcher itself is
told nothing about certificates. A valid certificate must carry the whole road; one for another
name, an expired one and one from an unknown authority must each be refused by both TLS stacks:
the web engine's for the page's map request, libcurl's for the download and the server addresses.

Run by CTest (tests/e2e/https.cmake), which passes the built programs in MORVANE_E2E_* variables.
"""
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import tls_setup  # noqa: E402
from test_whole_app import PLAY_BUTTON, SHARD, WholeAppTest  # noqa: E402

ENV = os.environ
HTTPS_LAUNCHER = ENV.get("MORVANE_E2E_HTTPS_LAUNCHER", "")
HTTPS_BASE_URL = ENV.get("MORVANE_E2E_HTTPS_BASE_URL", "https://127.0.0.1:47832/")

# The pace of the served archive, in bytes a second: slow enough for the progress bar to be seen
# part-way, in a few seconds.
FILES_RATE = "400000"

# The colour of the play button's progress fill, and the fill's full width in window pixels
# (74 % of the 230-pixel button).
PROGRESS_BLUE = (0x3B, 0x82, 0xF6)
PROGRESS_TRACK_WIDTH = 170

# What libcurl (OpenSSL) says of each refused certificate.
CURL_REASONS = {
    "other_name": r"SSL: no alternative certificate subject name matches target host name "
                  r"'127\.0\.0\.1'",
    "expired": r"SSL certificate problem: certificate has expired",
    "unknown_authority": r"SSL certificate problem: unable to get local issuer certificate",
}


def shard_requests(shard):
    """The requests the shard answered (its --log-requests lines): method, path and headers with
    lower-case names."""
    found = []
    for m in shard.out.matching(r"^request (\{.*\})$"):
        entry = json.loads(m.group(1))
        entry["headers"] = {name.lower(): value for name, value in entry["headers"]}
        found.append(entry)
    return found


class TlsShardTest(WholeAppTest):
    """The whole-app fixture, with the HTTPS test build of the launcher, the certificates of the
    run and the namespace that trusts their authority."""

    base_url = HTTPS_BASE_URL

    def setUp(self):
        if not HTTPS_LAUNCHER:
            self.fail("run through CTest: MORVANE_E2E_HTTPS_LAUNCHER not set")
        self.tls_dir = harness.scratch_folder(self, "morvane-tls-")
        self.certificates = tls_setup.Certificates(os.path.join(self.tls_dir, "certificates"))
        self.bundle = tls_setup.trusting_bundle(self.certificates.authority, self.tls_dir)
        refused = tls_setup.namespace_refusal(self.bundle)
        if refused:
            self.skipTest(refused)
        super().setUp()

    def launcher_command(self):
        return tls_setup.trusting_command(self.bundle, HTTPS_LAUNCHER)

    def start_tls_shard(self, kind, after_map=None, extra_args=()):
        """The shard showing the certificate `kind`; with `after_map`, connections opened once the
        file map has gone out get that one (the page has had its map, the native side has not)."""
        args = ["--tls", self.certificates.pem(kind), "--log-requests"]
        if after_map:
            args += ["--tls-after-map", self.certificates.pem(after_map)]
        if self.shard is not None:
            self.shard.close()
        return self.start_shard(*args, *extra_args)

    def open_for_new_player(self):
        """The launcher started on an empty data folder, showing NeedsInstall; its window."""
        self.start_launcher()
        window = self.open_window()
        self.launcher.wait_state("NeedsInstall")
        return window

    def game_folder_files(self):
        found = []
        for folder, _, names in os.walk(self.game_folder):
            found += [os.path.relpath(os.path.join(folder, n), self.game_folder) for n in names]
        return sorted(found)

    def progress_fill(self, window):
        """The progress fill's width in window pixels, from its first to its last blue pixel on the
        play button's middle row (the label's letters cover some of the row, not its ends)."""
        x, y, _, _ = self.x.geometry(window)
        row_area = f"240x1+{x + PLAY_BUTTON[0] - 120}+{y + PLAY_BUTTON[1]}"
        row = subprocess.run(
            ["import", "-window", "root", "-crop", row_area, "-depth", "8", "rgb:-"],
            env=dict(os.environ, DISPLAY=self.display.name), capture_output=True, timeout=20).stdout
        blue = [i // 3 for i in range(0, len(row) - 2, 3)
                if all(abs(row[i + k] - PROGRESS_BLUE[k]) <= 24 for k in range(3))]
        return blue[-1] - blue[0] + 1 if blue else 0


class TrustedShard(TlsShardTest):
    """A certificate the system store vouches for: the whole road works over HTTPS."""

    def test_whole_road_works(self):
        shard = self.start_tls_shard("valid", extra_args=("--files-rate", FILES_RATE))
        window = self.open_for_new_player()

        mark, out_mark = self.launcher.console.mark(), self.launcher.out.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Downloading", since=mark, timeout=30)
        # While the bytes arrive, the play button's fill shows how far the download is.
        fills = []
        download_over = r"Launcher state changed: +(CopyingFiles|Idle)\s*$"
        while not self.launcher.console.matching(download_over, since=mark):
            fills.append(self.progress_fill(window))
            self.assertLess(len(fills), 300, "the download does not end")
        self.launcher.wait_state("Idle", since=mark, timeout=60)
        self.assert_download_states(mark)
        self.assert_game_files_as_served()
        self.assertTrue(self.launcher.out.matching(
            rf"^{re.escape(HTTPS_BASE_URL)}uo_files/get_files/$", since=out_mark))
        self.assertTrue(self.launcher.out.matching(r"^[1-9]\d*\.\d\d MB$", since=out_mark),
                        "the archive's size is announced")
        partial = [i for i, f in enumerate(fills) if 0 < f < PROGRESS_TRACK_WIDTH * 0.9]
        self.assertTrue(partial and max(fills[partial[0]:]) > fills[partial[0]],
                        f"the progress fill is seen part-way and growing (widths seen: {fills})")

        # The server addresses the client got came over HTTPS as well.
        record, _ = self.play_and_watch_client(window, expect_test_server=False)
        self.end_standin(record["pid"])
        shard.out.wait_for(r'^request .*"path":"/server/info"')

        # The page's map asked across origins: a preflight first (later ones the engine may take
        # from its cache), then the map with its Platform header; the native requests after it.
        requests = shard_requests(shard)
        self.assertEqual([(r["method"], r["path"]) for r in requests if r["method"] != "OPTIONS"],
                         [("GET", "/uo_files/hashes/"), ("POST", "/uo_files/get_files/"),
                          ("GET", "/uo_files/hashes/"), ("GET", "/server/info")])
        preflight = requests[0]
        self.assertEqual((preflight["method"], preflight["path"]), ("OPTIONS", "/uo_files/hashes/"))
        the_map = next(r for r in requests if r["method"] == "GET")
        files = next(r for r in requests if r["method"] == "POST")
        self.assertEqual(preflight["headers"].get("access-control-request-method"), "GET")
        asked_headers = preflight["headers"].get("access-control-request-headers", "")
        self.assertIn("platform", asked_headers.lower())
        self.assertTrue(preflight["headers"].get("origin"), "the preflight names the page's origin")
        self.assertEqual(the_map["headers"].get("platform"), "linux")  # the page's system here
        self.assertEqual(the_map["headers"].get("origin"), preflight["headers"]["origin"])
        self.assertEqual(files["headers"].get("platform"), "win")


class RefusedShard(TlsShardTest):
    """A certificate that must not be trusted: both TLS stacks refuse it, nothing is written to the
    game folder, and the launcher goes on working once the shard shows a valid one."""

    def refused_road(self, kind):
        # The native side's download: the page has its map, the download's connection meets `kind`.
        shard = self.start_tls_shard("valid", kind)
        window = self.open_for_new_player()
        mark, err_mark = self.launcher.console.mark(), self.launcher.err.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Idle", since=mark, timeout=60)
        self.assertEqual(self.launcher.states(mark), ["Checking", "Downloading", "Idle"])
        self.launcher.err.wait_for(
            rf"^Error downloading files: Failed to send request to url "
            rf"{re.escape(HTTPS_BASE_URL)}uo_files/get_files/: error: {CURL_REASONS[kind]}",
            since=err_mark)
        self.assertNotIn("POST", [r["method"] for r in shard_requests(shard)])
        self.assertEqual(self.game_folder_files(), [])

        # The page's own request meets `kind`.
        shard = self.start_tls_shard(kind)
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Error", since=mark)
        self.assertEqual(self.launcher.states(mark), ["Checking", "Error"])
        self.launcher.console.wait_for(r"Error checking files:", since=mark)
        self.x.screenshot("map-refused")
        self.assertEqual(shard_requests(shard), [], "no request got through the handshake")
        self.assertEqual(self.game_folder_files(), [])

        # A valid certificate again: the same launcher installs.
        self.start_tls_shard("valid")
        self.reload_and_install(window)
        installed = self.game_folder_files()

        # The server addresses before the launch: the native side meets `kind`, no client starts.
        shard = self.start_tls_shard("valid", kind)
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Error", since=mark, timeout=30)
        self.assertEqual(self.launcher.states(mark),
                         ["Checking", "ReadyToRunClient", "ClientStarting", "Error"])
        self.launcher.console.wait_for(
            rf"Failed to send request: error sending request for url "
            rf"\({re.escape(HTTPS_BASE_URL)}server/info\): {CURL_REASONS[kind]}", since=mark)
        self.x.screenshot("launch-refused")
        self.assertNotIn("/server/info", [r["path"] for r in shard_requests(shard)])
        self.assertEqual(self.standin_runs(), [], "no client was started")
        self.assertEqual(self.game_folder_files(), installed)

    def test_other_name(self):
        self.refused_road("other_name")

    def test_expired(self):
        self.refused_road("expired")

    def test_unknown_authority(self):
        self.refused_road("unknown_authority")


class SideShard:
    """A second test shard on an ephemeral loopback port, serving the same game files but other
    server addresses: where a redirect leads. Plain HTTP, or HTTPS showing the PEM `tls`."""

    SERVER_INFO = {"server_ip": "10.66.66.66", "server_port": "6666",
                   "test_server_ip": "10.66.66.67", "test_server_port": "6667"}

    def __init__(self, test, root, tls=None):
        args = ["--tls", tls] if tls else []
        self.proc = subprocess.Popen(
            [SHARD, "--root", root, "--log-requests", "--server-info", json.dumps(self.SERVER_INFO),
             *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.out = harness.LineLog("side shard", self.proc.stdout)
        test.addCleanup(lambda: (harness.end_group(self.proc), self.out.close()))
        m, _ = self.out.wait_for(r"^listening on (https?://127\.0\.0\.1:\d+/)$", timeout=10)
        self.base_url = m.group(1)


class Redirects(TlsShardTest):
    """A shard on HTTPS that redirects elsewhere: to another HTTPS server the requests follow; to a
    plain HTTP one neither the page's map request nor the native download and server addresses
    follow, nothing is written and no address is taken."""

    def redirecting_shard(self, target, *paths):
        """The valid-certificate shard, answering each of `paths` with a 307 to `target`."""
        option = {"uo_files/hashes/": "--hashes-redirect", "uo_files/get_files/": "--files-redirect",
                  "server/info": "--server-info-redirect"}
        args = sum(([option[p], target.base_url + p] for p in paths), [])
        return self.start_tls_shard("valid", extra_args=args)

    def test_redirects_to_another_https_server_are_followed(self):
        other = SideShard(self, os.path.join(self.shard_dir, "files"), self.certificates.pem("valid"))
        self.assertTrue(other.base_url.startswith("https://"))
        self.redirecting_shard(other, "uo_files/hashes/", "uo_files/get_files/")
        window = self.open_for_new_player()
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Idle", since=mark, timeout=60)
        self.assert_download_states(mark)
        self.assert_game_files_as_served()
        self.assertEqual([(r["method"], r["path"]) for r in shard_requests(other)
                          if r["method"] != "OPTIONS"],
                         [("GET", "/uo_files/hashes/"), ("POST", "/uo_files/get_files/")])

    def test_redirects_to_plain_http_are_refused(self):
        plain = SideShard(self, os.path.join(self.shard_dir, "files"))
        refused = r'Protocol "http" not supported or disabled in libcurl'

        # The download: the map comes over HTTPS, the archive would come over plain HTTP.
        self.redirecting_shard(plain, "uo_files/get_files/")
        window = self.open_for_new_player()
        mark, err_mark = self.launcher.console.mark(), self.launcher.err.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Idle", since=mark, timeout=60)
        self.assertEqual(self.launcher.states(mark), ["Checking", "Downloading", "Idle"])
        self.launcher.err.wait_for(
            rf"^Error downloading files: Failed to send request to url "
            rf"{re.escape(HTTPS_BASE_URL)}uo_files/get_files/: error: {refused}$", since=err_mark)
        self.assertEqual(shard_requests(plain), [], "nothing went to the plain shard")
        self.assertEqual(self.game_folder_files(), [])

        # The page's map request.
        shard = self.redirecting_shard(plain, "uo_files/hashes/")
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Error", since=mark, timeout=30)
        self.assertEqual(self.launcher.states(mark), ["Checking", "Error"])
        self.launcher.console.wait_for(r"Error checking files:", since=mark)
        # The web engine refused it by the page's policy, before it went out.
        self.assertTrue(self.launcher.console.matching(
            rf"Refused to connect to {re.escape(plain.base_url)}uo_files/hashes/ because it does "
            rf"not appear in the connect-src directive", since=mark))
        self.x.screenshot("map-redirect-refused")
        self.assertIn(("GET", "/uo_files/hashes/"),
                      [(r["method"], r["path"]) for r in shard_requests(shard)],
                      "the map was asked for over HTTPS and answered with the redirect")
        self.assertEqual(shard_requests(plain), [], "nothing went to the plain shard")
        self.assertEqual(self.game_folder_files(), [])

        # Installed over HTTPS alone, the launch asks for the server addresses.
        self.redirecting_shard(plain, "server/info")
        self.reload_and_install(window)
        installed = self.game_folder_files()
        mark = self.launcher.console.mark()
        self.click(window, PLAY_BUTTON)
        self.launcher.wait_state("Error", since=mark, timeout=30)
        self.assertEqual(self.launcher.states(mark),
                         ["Checking", "ReadyToRunClient", "ClientStarting", "Error"])
        self.launcher.console.wait_for(
            rf"Failed to send request: error sending request for url "
            rf"\({re.escape(HTTPS_BASE_URL)}server/info\): {refused}", since=mark)
        self.assertEqual(shard_requests(plain), [], "nothing went to the plain shard")
        self.assertEqual(self.standin_runs(), [], "no client was started with the plain addresses")
        self.assertEqual(self.game_folder_files(), installed)


class ShardCertificates(unittest.TestCase):
    """The certificates are what their names say, and the shard shows them as asked: checked by
    Python's own TLS client trusting the test authority alone."""

    def setUp(self):
        if not SHARD:
            self.fail("run through CTest: MORVANE_E2E_SHARD not set")
        self.tmp = harness.scratch_folder(self, "morvane-tls-")
        self.certificates = tls_setup.Certificates(os.path.join(self.tmp, "certificates"))
        os.makedirs(os.path.join(self.tmp, "root"))

    def start(self, *args):
        proc = subprocess.Popen([SHARD, "--root", os.path.join(self.tmp, "root"), *args],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, start_new_session=True)
        out = harness.LineLog("shard", proc.stdout)
        self.addCleanup(lambda: (harness.end_group(proc), out.close()))
        m, _ = out.wait_for(r"^listening on (\w+)://127\.0\.0\.1:(\d+)/$", timeout=10)
        self.assertEqual(m.group(1), "https")
        return int(m.group(2))

    def handshake(self, port, host="127.0.0.1"):
        """None when the shard's certificate checks for `host`, else the verification's reason."""
        context = ssl.create_default_context(cafile=self.certificates.authority)
        with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
            try:
                with context.wrap_socket(raw, server_hostname=host) as tls:
                    tls.sendall(b"GET /uo_files/hashes/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                b"Connection: close\r\n\r\n")
                    while tls.recv(65536):
                        pass
                return None
            except ssl.SSLCertVerificationError as e:
                return e.verify_message

    def test_each_certificate_checks_or_fails_for_its_own_reason(self):
        expected = {
            "valid": None,
            "other_name": "IP address mismatch, certificate is not valid for '127.0.0.1'.",
            "expired": "certificate has expired",
            "unknown_authority": "unable to get local issuer certificate",
        }
        for kind, reason in expected.items():
            with self.subTest(certificate=kind):
                port = self.start("--tls", self.certificates.pem(kind))
                self.assertEqual(self.handshake(port), reason)
        port = self.start("--tls", self.certificates.pem("valid"))
        self.assertIsNone(self.handshake(port, host="localhost"))

    def test_certificate_after_the_map_is_shown_to_later_connections_only(self):
        port = self.start("--tls", self.certificates.pem("valid"),
                          "--tls-after-map", self.certificates.pem("expired"))
        self.assertIsNone(self.handshake(port), "before the map: the first certificate")
        self.assertEqual(self.handshake(port), "certificate has expired")

    def test_unusable_certificate_file_is_refused_at_start(self):
        broken = os.path.join(self.tmp, "broken.pem")
        with open(self.certificates.authority, encoding="ascii") as f, open(broken, "w") as out:
            out.write(f.read())  # a certificate without its key
        r = subprocess.run([SHARD, "--root", self.tmp, "--tls", broken], capture_output=True,
                           text=True, timeout=20, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 1)
        self.assertIn("no private key", r.stderr)


if __name__ == "__main__":
    unittest.main()

"""What the HTTPS whole-app tests set up: a certificate authority and server certificates made for
the run with the openssl program, and a launch of the launcher in a private mount namespace whose
system certificate bundle also holds that authority.

Both TLS stacks of the launcher read the one bundle file: libcurl (OpenSSL, with its compiled-in
CA file and the hashed folder beside it) for the native requests, and the web engine's GnuTLS
(glib-networking's system trust) for the page's own. The launcher is given no certificate setting
of its own, and nothing outside its namespace trusts the test authority.

Standard library only.
"""
import datetime
import os
import subprocess

# The bundle that Debian's ca-certificates writes, and that libcurl (CURLOPT_CAINFO's built-in
# default) and GnuTLS (its default trust store file) read.
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

# Names the valid certificates are made for: the shard's loopback address and its host name.
SHARD_NAMES = "IP:127.0.0.1,DNS:localhost"
OTHER_NAME = "DNS:other-shard.invalid"

_CONFIG = """\
[req]
distinguished_name = name
prompt = no
[name]
CN = Morvane test
[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ca]
default_ca = signer
[signer]
database = {folder}/index.txt
new_certs_dir = {folder}
serial = {folder}/serial
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
"""

_SERVER_EXTENSIONS = """\
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = {names}
"""


class TlsSetupError(AssertionError):
    """The openssl program could not make a certificate."""


def _openssl(*args):
    r = subprocess.run(["openssl", *args], capture_output=True, text=True, timeout=60,
                       stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        raise TlsSetupError(f"openssl {' '.join(args)} failed: {r.stderr.strip()}")


def _openssl_time(moment):
    return moment.strftime("%Y%m%d%H%M%SZ")


class Authority:
    """A certificate authority in its own folder, signing server certificates."""

    def __init__(self, folder, name):
        self.folder = folder
        os.makedirs(folder)
        self.config = os.path.join(folder, "openssl.cnf")
        with open(self.config, "w", encoding="ascii") as f:
            f.write(_CONFIG.format(folder=folder))
        open(os.path.join(folder, "index.txt"), "w").close()
        with open(os.path.join(folder, "serial"), "w", encoding="ascii") as f:
            f.write("1000\n")
        self.certificate = os.path.join(folder, "authority.crt")
        self.key = os.path.join(folder, "authority.key")
        _openssl("req", "-config", self.config, "-x509", "-new", "-newkey", "ec",
                 "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc", "-keyout", self.key,
                 "-out", self.certificate, "-days", "2", "-subj", f"/CN={name}",
                 "-extensions", "authority")

    def server_pem(self, name, subject_names, not_before, not_after):
        """A server certificate and its key in one PEM file (certificate first), signed here."""
        key = os.path.join(self.folder, f"{name}.key")
        request = os.path.join(self.folder, f"{name}.csr")
        certificate = os.path.join(self.folder, f"{name}.crt")
        extensions = os.path.join(self.folder, f"{name}.ext")
        with open(extensions, "w", encoding="ascii") as f:
            f.write(_SERVER_EXTENSIONS.format(names=subject_names))
        _openssl("req", "-config", self.config, "-new", "-newkey", "ec",
                 "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc", "-keyout", key,
                 "-out", request, "-subj", "/CN=Morvane test shard")
        _openssl("ca", "-config", self.config, "-batch", "-notext", "-in", request,
                 "-out", certificate, "-cert", self.certificate, "-keyfile", self.key,
                 "-extfile", extensions, "-extensions", "server",
                 "-startdate", _openssl_time(not_before), "-enddate", _openssl_time(not_after))
        pem = os.path.join(self.folder, f"{name}.pem")
        with open(pem, "w", encoding="ascii") as out:
            for part in (certificate, key):
                with open(part, encoding="ascii") as f:
                    out.write(f.read())
        return pem


class Certificates:
    """The test authority and the shard certificates of one run, as PEM files (certificate and
    key): `valid` (for 127.0.0.1 and localhost), `other_name`, `expired`, and `unknown_authority`
    (valid names and dates, signed by an authority nobody trusts)."""

    KINDS = ("valid", "other_name", "expired", "unknown_authority")

    def __init__(self, folder):
        now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        hour, day = datetime.timedelta(hours=1), datetime.timedelta(days=1)
        trusted = Authority(os.path.join(folder, "trusted"), "Morvane test authority")
        unknown = Authority(os.path.join(folder, "unknown"), "Morvane unknown authority")
        self.authority = trusted.certificate
        self.valid = trusted.server_pem("valid", SHARD_NAMES, now - hour, now + day)
        self.other_name = trusted.server_pem("other-name", OTHER_NAME, now - hour, now + day)
        self.expired = trusted.server_pem("expired", SHARD_NAMES, now - 3 * day, now - day)
        self.unknown_authority = unknown.server_pem("unknown-authority", SHARD_NAMES,
                                                    now - hour, now + day)

    def pem(self, kind):
        return getattr(self, kind)


def trusting_bundle(authority, folder):
    """The system's bundle with the test authority added, written into `folder`."""
    path = os.path.join(folder, "ca-certificates.crt")
    with open(SYSTEM_BUNDLE, encoding="utf-8") as system, open(authority, encoding="ascii") as own:
        content = system.read()
        if not content.endswith("\n"):
            content += "\n"
        content += own.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)
    return path


# Mounts the bundle over the system's, in the namespace unshare made, then runs the program.
_MOUNT_THEN_RUN = 'mount --bind "$1" "$2" && shift 2 && exec "$@"'


def trusting_command(bundle, program, *args):
    """The command line that runs `program` in a private mount namespace (its mounts never reach
    the rest of the machine) where `bundle` stands in for the system's certificate bundle."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", _MOUNT_THEN_RUN, "sh",
            bundle, SYSTEM_BUNDLE, program, *args]


def namespace_refusal(bundle):
    """None when a program run through trusting_command sees `bundle` as the system's bundle
    (and the machine's own bundle stays as it was); otherwise why not."""
    if not os.path.isfile(SYSTEM_BUNDLE):
        return f"there is no system certificate bundle at {SYSTEM_BUNDLE}"
    try:
        r = subprocess.run(trusting_command(bundle, "cmp", "-s", bundle, SYSTEM_BUNDLE),
                           capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    except FileNotFoundError as e:
        return f"cannot run unshare: {e}"
    if r.returncode != 0:
        why = r.stderr.strip() or f"exit status {r.returncode}"
        return ("a private mount namespace with the test authority's bundle mounted over "
                f"{SYSTEM_BUNDLE} is refused here: {why}")
    with open(bundle, "rb") as a, open(SYSTEM_BUNDLE, "rb") as b:
        if a.read() == b.read():
            return f"the bind mount reached the machine's own {SYSTEM_BUNDLE}"
    return None

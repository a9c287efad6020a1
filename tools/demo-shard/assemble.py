#!/usr/bin/env python3
"""Assembles the demo shard: a handful of small game files, the stand-in game client as
ClassicUO/ClassicUO.exe, the file map the shard serves and its server addresses.

    assemble.py --out DIR --client PATH [--server-ip IP] [--server-port N]
                [--test-server-ip IP] [--test-server-port N]

Writes DIR/files/ (the game folder as the shard holds it), DIR/hashes.json (the file map the shard
will serve: path to digest and `base`), DIR/server-info.json, and DIR/shard-args: the arguments
that make `test-shard --root DIR/files` serve exactly these, one a line. Content is generated, not copied: the same inputs give
the same bytes, so a second run serves nothing the launcher would download again.
Standard library only, so a fresh machine needs nothing more than python3.
"""
import argparse
import hashlib
import json
import os
import shutil
import sys

CLIENT_PATH = "ClassicUO/ClassicUO.exe"

# Game data: small stand-ins of the client's data files. Sizes are odd on purpose (not a multiple of
# any buffer size) so that a short read or a truncated copy shows.
DATA_FILES = {
    "ClassicUO/Data/Client/art.mul": 393_217,
    "ClassicUO/Data/Client/artidx.mul": 24_581,
    "ClassicUO/Data/Client/hues.mul": 90_113,
    "ClassicUO/Data/Client/map0.mul": 524_309,
    "ClassicUO/Data/Client/tiledata.mul": 65_539,
    "ClassicUO/Data/Client/Zażółć gęślą jaźń.txt": 0,  # a non-ASCII name and an empty file
}

# The player's own client settings: the shard ships a first copy, and the launcher must leave a
# local copy alone whatever it holds (`base` false).
SETTINGS_PATH = "ClassicUO/settings.json"
SETTINGS_TEXT = json.dumps(
    {"username": "", "save_account": False, "window_size": [640, 480]}, indent=2) + "\n"


def generated_bytes(name, size):
    """Deterministic, incompressible-looking bytes: a SHA-256 counter stream seeded by the name."""
    out = bytearray()
    seed = name.encode("utf-8")
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(seed + counter.to_bytes(8, "little")).digest()
        counter += 1
    return bytes(out[:size])


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def assemble(out, client, server_ip, server_port, test_server_ip, test_server_port):
    files_dir = os.path.join(out, "files")
    contents = {}
    for name, size in DATA_FILES.items():
        contents[name] = generated_bytes(name, size)
    contents[SETTINGS_PATH] = SETTINGS_TEXT.encode("utf-8")
    with open(client, "rb") as f:
        contents[CLIENT_PATH] = f.read()

    # Files left over from an earlier recipe would be served without being in the map.
    if os.path.isdir(files_dir):
        shutil.rmtree(files_dir)
    file_map = {}
    for name in [CLIENT_PATH, *DATA_FILES, SETTINGS_PATH]:
        data = contents[name]
        write_file(os.path.join(files_dir, name), data)
        file_map[name] = {"hash": hashlib.sha256(data).hexdigest(), "base": name != SETTINGS_PATH}
    os.chmod(os.path.join(files_dir, CLIENT_PATH), 0o755)

    with open(os.path.join(out, "hashes.json"), "w", encoding="utf-8") as f:
        json.dump(file_map, f, indent=2, ensure_ascii=False)
    server_info = {"server_ip": server_ip, "server_port": server_port,
                   "test_server_ip": test_server_ip, "test_server_port": test_server_port}
    with open(os.path.join(out, "server-info.json"), "w", encoding="utf-8") as f:
        json.dump(server_info, f, indent=2)
    args = []
    for name, record in file_map.items():
        if not record["base"]:
            args += ["--base-false", name]
    args += ["--server-info", json.dumps(server_info, separators=(",", ":"))]
    with open(os.path.join(out, "shard-args"), "w", encoding="utf-8") as f:
        f.write("".join(a + "\n" for a in args))
    return file_map


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--out", required=True)
    p.add_argument("--client", required=True, help="the stand-in game client program")
    p.add_argument("--server-ip", default="127.0.0.1")
    p.add_argument("--server-port", default="2593")
    p.add_argument("--test-server-ip", default="127.0.0.2")
    p.add_argument("--test-server-port", default="2594")
    a = p.parse_args(argv)
    if not os.path.isfile(a.client):
        p.error(f"no stand-in client at {a.client}: build it first (make build)")
    assemble(a.out, a.client, a.server_ip, a.server_port, a.test_server_ip, a.test_server_port)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

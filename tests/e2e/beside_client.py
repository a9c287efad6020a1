#!/usr/bin/env python3
"""A program run beside a game client that the player started by hand:

    beside_client.py CLIENT [ARG]... -- PROGRAM [ARG]...

starts CLIENT, with its input and output on /dev/null, through a shell that ends at once (so the
client is no child of PROGRAM: the first process of the PID namespace, or of the system, takes
it), waits until a process named ClassicUO.exe runs, then becomes PROGRAM. The whole-app tests
start the launcher this way inside its private PID namespace, where it sees only what runs there.
A client that never shows up ends this with status 1 and a line on standard error.

Standard library only.
"""
import os
import subprocess
import sys
import time

CLIENT_NAME = "ClassicUO.exe"
# Wine takes its time to come up on a loaded machine.
CLIENT_WAIT = 120.0


def client_runs():
    """Whether the kernel names a running process ClassicUO.exe."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", "rb") as f:
                    status = f.read()
            except OSError:  # ended meanwhile
                continue
            name = status[status.find(b"(") + 1:status.rfind(b")")]
            state = status[status.rfind(b")") + 2:][:1]
            if name == CLIENT_NAME.encode() and state not in (b"Z", b"X"):
                return True
    return False


def main(args):
    if "--" not in args or args.index("--") == 0 or args.index("--") == len(args) - 1:
        print(f"usage: {os.path.basename(__file__)} CLIENT [ARG]... -- PROGRAM [ARG]...",
              file=sys.stderr)
        return 2
    split = args.index("--")
    client, program = args[:split], args[split + 1:]
    subprocess.run(["sh", "-c", '"$@" </dev/null >/dev/null 2>&1 &', "sh", *client], check=True)
    deadline = time.monotonic() + CLIENT_WAIT
    while not client_runs():
        if time.monotonic() > deadline:
            print(f"beside a client: no {CLIENT_NAME} ran {CLIENT_WAIT:.0f} s after "
                  f"starting {client}", file=sys.stderr, flush=True)
            return 1
        time.sleep(0.1)
    os.execv(program[0], program)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

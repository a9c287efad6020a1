#!/usr/bin/env python3
"""A command in a private PID namespace with a /proc of its own, made with `unshare` where the
system allows it. The processes the command can list are its own: a ClassicUO.exe that another test
run starts on the same machine is not among them, so the launcher's client check (a list of
running processes) cannot see it. Several checkouts run their tests on one machine at once.

The harness starts the launcher this way (`command`). As a program, it wraps CTest entries that
start a ClassicUO.exe or ask whether one runs:

    private_namespace.py -- COMMAND [ARG]...

runs COMMAND in a namespace of its own or, where namespaces are refused, as it is, after a line on
standard error that says so.

Standard library only.
"""
import os
import shutil
import signal
import subprocess
import sys

PID_NAMESPACE = ("--pid", "--fork", "--mount-proc")
# The first process of a namespace names what still runs when the command has ended (the
# namespace's end kills it): a test can tell that a program ended before, and not with, it.
LEFT_RUNNING = "private namespace: still running when the command ended:"
_FIRST_PROCESS = "--first-process"
_refusals = {}


def _user_flags():
    # Without root, a user namespace mapped to oneself allows the mount of /proc and keeps the
    # command's own user id, with no root powers inside.
    return [] if os.geteuid() == 0 else ["--map-current-user"]


def refusal(extra_flags=()):
    """None where this system runs commands in such namespaces (with `extra_flags` for unshare);
    otherwise why not. Asked once per set of flags."""
    key = tuple(extra_flags)
    if key not in _refusals:
        unshare = shutil.which("unshare")
        if unshare is None:
            _refusals[key] = "no unshare program"
        else:
            r = subprocess.run([unshare, *_user_flags(), *PID_NAMESPACE, *key, "true"],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=30)
            _refusals[key] = None if r.returncode == 0 else (
                r.stderr.strip() or f"unshare ended with status {r.returncode}")
    return _refusals[key]


def command(argv, extra_flags=()):
    """`argv` made to run in a private PID namespace, with `extra_flags` for unshare (further
    namespaces, say); None where the system refuses them."""
    if refusal(extra_flags) is not None:
        return None
    return [shutil.which("unshare"), *_user_flags(), *PID_NAMESPACE, *extra_flags,
            sys.executable, os.path.abspath(__file__), _FIRST_PROCESS, "--", *argv]


def _still_running():
    names = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f"/proc/{entry}/comm", encoding="utf-8", errors="replace") as f:
                    names.append(f"{f.read().strip()} ({entry})")
            except OSError:  # ended meanwhile
                pass
    return names


def _first_process(argv):
    """Process 1 of the namespace. It starts the command and hands it the ending signals (process 1
    never gets a signal it has no handler for), reaps every process orphaned inside, and ends with
    the command's status, as a shell gives it."""
    child = None  # until it is started, and again once it has ended

    def hand_on(signum, _frame):
        if child is not None:
            os.kill(child, signum)

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, hand_on)
    try:
        child = os.posix_spawnp(argv[0], argv, os.environ)
    except OSError as e:
        print(f"private namespace: cannot start {argv[0]}: {e.strerror}", file=sys.stderr)
        return 127
    while True:
        pid, wait_status = os.wait()
        if pid == child:
            child = None
            code = os.waitstatus_to_exitcode(wait_status)
            break
    # Orphans that ended just before the command are reaped first, so that they are not named.
    try:
        while os.waitpid(-1, os.WNOHANG)[0]:
            pass
    except ChildProcessError:
        pass
    left = _still_running()
    if left:
        print(f"{LEFT_RUNNING} {', '.join(left)}", file=sys.stderr, flush=True)
    return code if code >= 0 else 128 - code


def main(args):
    first_process = args[:1] == [_FIRST_PROCESS]
    if first_process:
        args = args[1:]
    if args[:1] != ["--"] or len(args) < 2:
        print(f"usage: {os.path.basename(__file__)} -- COMMAND [ARG]...", file=sys.stderr)
        return 2
    argv = args[1:]
    if first_process:
        return _first_process(argv)
    wrapped = command(argv)
    if wrapped is None:
        print(f"private namespace refused here ({refusal()}): {argv[0]} sees every process on "
              f"the machine", file=sys.stderr, flush=True)
        wrapped = argv
    os.execvp(wrapped[0], wrapped)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

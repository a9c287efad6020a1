#!/usr/bin/env bash
# The demo behind `make run`: a local demo shard on the launcher's compiled-in address, then the
# launcher itself with a demo data folder inside the build folder. Ends the shard when the launcher
# ends.
#   tools/run-demo.sh BUILD_DIR                  start the demo
#   tools/run-demo.sh --check-display            only check that there is a display to show it on
#   tools/run-demo.sh --check-build BUILD_DIR    only check that the build folder is one for the demo
#                                                (a folder not configured yet passes)
# `make run` runs both checks before it installs or builds anything, so a missing display or a
# folder for a real shard is told before the build takes minutes and before the folder is touched.
# BUILD_DIR/demo-programs.env, written by CMake, names the programs and the shard address, one
# `name=value` a line.
#
# One demo at a time serves an address: a second one, from this checkout or another, is told that
# the address is taken and starts nothing.
#
# MORVANE_DEMO_KEEP=1 keeps the demo player's data (installed game, settings) from the last run;
# by default every run starts as a new player, so the launcher opens with "Instaluj".
# MORVANE_DEMO_DIR puts the demo's files elsewhere than BUILD_DIR/demo.
# MORVANE_DEMO_RATE: the demo shard's pace in bytes a second (default 1000000, so the download of
# the demo's 2 MB takes a couple of seconds and its progress can be watched).
set -euo pipefail

fail() { echo "run-demo: $*" >&2; exit 1; }

check_display() {
  [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] && return
  cat >&2 <<EOF
run-demo: no display (DISPLAY is not set), so the launcher has nowhere to show its window.

Run the demo on a virtual X display instead, and look at it with screenshots:

    Xvfb :57 -screen 0 1280x800x24 &
    DISPLAY=:57 make run &
    DISPLAY=:57 import -window root demo.png        # a picture of the screen, at any moment
    DISPLAY=:57 xdotool search --name Launcher      # the launcher's window, to drive with xdotool

or in one line, without looking:  xvfb-run -a -s '-screen 0 1280x800x24' make run
EOF
  exit 2
}

# The value of `name` in the programs file.
program_setting() {
  sed -n "s/^$1=//p" "$programs" | head -n 1
}

# Fails for a shard address that is not a loopback http one; sets `port`.
check_address() {
  if [[ ! $1 =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)/$ ]]; then
    fail "this build talks to $1, not to a local demo shard.
The demo needs a loopback address (the default http://127.0.0.1:47830/): configure a separate
build folder for it, e.g.  make run BUILD_DIR=build-demo"
  fi
  port=${BASH_REMATCH[2]}
}

# Sets `programs` and `base_url` (the launcher's compiled-in shard address) and `port` (where the
# demo shard must listen); fails for a build that talks to anything but a loopback address.
check_build() {
  programs=$build/demo-programs.env
  if [[ ! -f $programs ]]; then
    [[ -f $build/CMakeCache.txt ]] || fail "no CMake build in $build (run: make run)"
    fail "$programs is missing: the build is not configured for the demo"
  fi
  base_url=$(program_setting base_url)
  check_address "$base_url"
}

# Before configuring: a folder configured already must be one for a local shard; its cache holds
# the address that configuring keeps.
check_folder() {
  local cache=$1/CMakeCache.txt
  [[ -f $cache ]] || return 0
  check_address "$(sed -n 's/^MORVANE_API_BASE_URL:[A-Z]*=//p' "$cache")"
}

usage="usage: tools/run-demo.sh [--check-display | --check-build] BUILD_DIR"
case ${1:-} in
  --check-display) check_display; exit 0 ;;
  --check-build) check_folder "${2:?$usage}"; exit 0 ;;
esac
build=${1:?$usage}
build=$(cd "$build" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

check_build
launcher=$(program_setting launcher)
test_shard=$(program_setting test_shard)
standin_client=$(program_setting standin_client)
for p in "$launcher" "$test_shard" "$standin_client"; do
  [[ -x $p ]] || fail "$p is missing: run make run"
done
check_display

# One demo an address, machine-wide: the lock is held until this script and its shard end, and
# names the folder of the demo that holds it. (Where the file cannot be opened, another user's,
# the port's own check below is left.)
lock_file=${TMPDIR:-/tmp}/morvane-demo-127.0.0.1-$port.lock
lock_fd=
{ exec {lock_fd}>>"$lock_file"; } 2>/dev/null || lock_fd=
if [[ -n $lock_fd ]] && ! flock -n "$lock_fd"; then
  holder=$(cat "$lock_file" 2>/dev/null || true)
  fail "another demo serves $base_url (${holder:-started elsewhere}); close its launcher first, or
give this one a build folder with an address of its own:
  make run BUILD_DIR=build-demo2 CMAKE_FLAGS='-DMORVANE_API_BASE_URL=http://127.0.0.1:48000/'"
fi
[[ -z $lock_fd ]] || echo "the demo of $build" >"$lock_file"

# A server that answers there is in the way. (A trial bind would also trip over the connections
# of an earlier run still in TIME_WAIT.)
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  fail "port $port on 127.0.0.1 is taken by another program, so the demo shard cannot serve
$base_url there (see what listens: ss -ltnp 'sport = :$port')"
fi

demo=${MORVANE_DEMO_DIR:-$build/demo}
shard_dir=$demo/shard
data_home=$demo/data
work=$demo/work
if [[ ${MORVANE_DEMO_KEEP:-} != 1 ]]; then rm -rf "$data_home"; fi
mkdir -p "$data_home" "$work"

python3 "$root/tools/demo-shard/assemble.py" --out "$shard_dir" --client "$standin_client"

shard_log=$demo/shard.log
mapfile -t shard_args <"$shard_dir/shard-args"
"$test_shard" --root "$shard_dir/files" --port "$port" "${shard_args[@]}" \
  --files-rate "${MORVANE_DEMO_RATE:-1000000}" >"$shard_log" 2>&1 &
shard_pid=$!
stop_shard() {
  if kill -0 "$shard_pid" 2>/dev/null; then
    kill "$shard_pid" 2>/dev/null || true
    wait "$shard_pid" 2>/dev/null || true
  fi
}
trap stop_shard EXIT
trap 'exit 130' INT TERM

for _ in $(seq 100); do
  grep -q '^listening on ' "$shard_log" 2>/dev/null && break
  kill -0 "$shard_pid" 2>/dev/null || { cat "$shard_log" >&2; fail "the demo shard did not start"; }
  sleep 0.1
done
grep -q '^listening on ' "$shard_log" || fail "the demo shard did not start within 10 s"

cat <<EOF
Morvane Launcher demo
  demo shard:      $base_url  (files from $shard_dir/files, its log: $shard_log)
  player's data:   XDG_DATA_HOME=$data_home
                   (game folder: MorvaneLauncher/Ultima Online - Morvane/, settings, .pid)
  working folder:  $work  (application.log, the game client's error output, lands here)
Click "Instaluj", then "Graj": the stand-in game client shows what it was given; close its window
and the launcher comes back. Close the launcher to end the demo (the shard stops with it).
EOF

cd "$work"
# The stand-in client shows its window only when no test control folder is set.
# The launcher does not hold the lock: a game client it leaves running is no demo.
launch=(env -u MORVANE_STANDIN_DIR XDG_DATA_HOME="$data_home" "$launcher")
set +e
if [[ -n $lock_fd ]]; then "${launch[@]}" {lock_fd}>&-; else "${launch[@]}"; fi
status=$?
set -e
echo "launcher ended (status $status); demo shard stopped"
exit "$status"

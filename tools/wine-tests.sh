#!/usr/bin/env bash
# Runs Windows test programs under Wine, quietly and without a display, in a Wine prefix of their
# own (never the user's ~/.wine), every step bounded by a time-out.
#   tools/wine-tests.sh prefix PREFIX            make the prefix once (kept for later runs)
#   tools/wine-tests.sh run PREFIX PROGRAM ARG...  run a Windows program in it
#   tools/wine-tests.sh stop PREFIX              end the prefix's wineserver and what still runs
set -euo pipefail
command=$1
prefix=$(realpath -m "$2")
shift 2

export WINEPREFIX=$prefix
export WINEARCH=win64
# No debug channels, no Mono or Gecko installer, no menu entries written into the home folder.
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
# No window system, even where one is at hand: nothing may pop up.
unset DISPLAY WAYLAND_DISPLAY

ready=$prefix/.morvane-prefix-ready
log=$prefix.log

case $command in
  prefix)
    [[ -f $ready ]] && exit 0
    # A prefix that was being made when a run was stopped is made again.
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    if ! timeout --kill-after=10 150 wineboot --init >"$log" 2>&1 ||
       ! timeout --kill-after=10 60 wineserver --wait >>"$log" 2>&1; then
      echo "making the Wine prefix $prefix failed:" >&2
      cat "$log" >&2
      timeout 30 wineserver --kill 2>/dev/null || true
      exit 1
    fi
    touch "$ready"
    ;;
  run)
    [[ -f $ready ]] || { echo "no Wine prefix at $prefix" >&2; exit 1; }
    status=0
    timeout --kill-after=10 "${MORVANE_WINE_TIMEOUT:-120}" wine "$@" || status=$?
    if ((status == 124 || status == 137)); then
      echo "timed out under Wine: $*" >&2
    fi
    exit $status
    ;;
  stop)
    # Nothing to end when no server runs for this prefix.
    timeout 30 wineserver --kill 2>/dev/null || true
    ;;
  *)
    echo "unknown command: $command" >&2
    exit 2
    ;;
esac

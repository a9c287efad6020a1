#!/usr/bin/env bash
# Starts the launcher from the build folder.
#   tools/run-demo.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
launcher=$build/native/morvane-launcher
if [[ ! -x $launcher ]]; then
  echo "no launcher at $launcher: run make build first" >&2
  exit 1
fi
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  cat >&2 <<HELP
No display to show the launcher on. To run it on a virtual one:
  Xvfb :5 -screen 0 1280x1024x24 &
  DISPLAY=:5 $launcher
HELP
  exit 1
fi
exec "$launcher"

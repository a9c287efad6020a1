#!/usr/bin/env bash
# The real launcher showing the compiled-in page under Xvfb, with fresh per-user folders: checks the
# window's size and that the page painted, and keeps a screenshot of the whole window. Run on a
# private display of its own (CTest runs it through tests/e2e/harness.py on-display).
#   launcher-screenshot.sh LAUNCHER ARTIFACTS_DIR
set -uo pipefail

launcher=${1:?launcher executable}
artifacts=${2:?artefacts folder}
title='Ultima Online Morvane - Launcher'
magick=/usr/bin/convert
mkdir -p "$artifacts"
work=$(mktemp -d)
passed=0
failed=0

check() { # name, then a command that succeeds when the check holds
  local name=$1
  shift
  if "$@"; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    failed=$((failed + 1))
  fi
}

finish() {
  [[ -n ${launcher_pid:-} ]] && kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null
  if ((failed > 0)) && [[ -f $work/launcher.log ]]; then
    echo "--- launcher output"
    tail -n 40 "$work/launcher.log"
  fi
  rm -rf "$work"
  echo "$passed passed, $failed failed"
  ((failed == 0))
  exit
}
trap finish EXIT

check 'Xvfb gives a display' test -n "${DISPLAY:-}"
((failed == 0)) || exit

mkdir -p "$work/data" "$work/config" "$work/cache" "$work/run" "$work/cwd"
chmod 700 "$work/run"
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run
unset DBUS_SESSION_BUS_ADDRESS
# Its own session bus where there is one to start, so no other copy can take the hand-over.
runner=()
command -v dbus-run-session >/dev/null && runner=(dbus-run-session --)
(cd "$work/cwd" && exec "${runner[@]}" "$launcher") >"$work/launcher.log" 2>&1 &
launcher_pid=$!

window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
  [[ -n $window ]] && break
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
check 'the launcher window appears' test -n "$window"
((failed == 0)) || exit

# The page has painted once the window is no longer one flat colour.
shot=$work/window.png
painted=false
for _ in $(seq 60); do
  if import -window "$window" "$shot" 2>/dev/null; then
    spread=$("$magick" "$shot" -colorspace Gray -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)
    if awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }'; then
      painted=true
      break
    fi
  fi
  sleep 0.25
done
# Let images and the first state settle before the picture that is kept.
sleep 1.5
import -window "$window" "$shot" 2>/dev/null
cp "$shot" "$artifacts/launcher-window.png" 2>/dev/null
check 'the page paints in the window' $painted

eval "$(xdotool getwindowgeometry --shell "$window")"
check "the window is 714 x 505 (got ${WIDTH:-?} x ${HEIGHT:-?})" test "${WIDTH:-0}x${HEIGHT:-0}" = 714x505

# The plain page background (#191b28) beside the play button, and the lit header above it.
pixel() { "$magick" "$shot" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" -crop "1x1+$1+$2" info: 2>/dev/null; }
near_background() {
  local rgb
  rgb=$(pixel 60 420)
  IFS=, read -r r g b <<<"$rgb"
  ((r >= 17 && r <= 33 && g >= 19 && g <= 35 && b >= 32 && b <= 48))
}
check 'the page background is #191b28' near_background

# The page's first start wrote the default settings through the shell's file access.
defaults_written() {
  local file
  file=$(find "$work/data" -name app-settings.json -print -quit)
  [[ -n $file ]] && [[ $(cat "$file"; echo x) == $'{\n  "test_server": false,\n  "razor": true\n}x' ]] &&
    [[ -d $(dirname "$file")/'Ultima Online - Morvane' ]]
}
check 'the first start writes the default settings and the game folder' defaults_written

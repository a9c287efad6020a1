#!/usr/bin/env bash
# Configures a build folder for the Makefile's targets (Ninja, RelWithDebInfo):
#   tools/configure-build.sh BUILD_DIR [CMAKE ARGUMENT]...
# The token key: a folder that has none of its own gets the demo's, made once as
# BUILD_DIR/demo-auth.key; a folder configured with another key (a release's, say) keeps it, and a
# key given among the arguments is taken as it is. Nothing else of the folder's settings is changed
# but what the arguments give.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/configure-build.sh BUILD_DIR [CMAKE ARGUMENT]...}
shift
mkdir -p "$build"
build=$(cd "$build" && pwd)
demo_key=$build/demo-auth.key

key_given=
previous=
for arg in "$@"; do
  if [[ $arg == -DMORVANE_AUTH_KEY_FILE[:=]* || ( $previous == -D && $arg == MORVANE_AUTH_KEY_FILE[:=]* ) ]]; then
    key_given=1
  fi
  previous=$arg
done

key_args=()
if [[ -z $key_given ]]; then
  own_key=
  if [[ -f $build/CMakeCache.txt ]]; then
    own_key=$(sed -n 's/^MORVANE_AUTH_KEY_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
  fi
  if [[ -z $own_key || $own_key == "$demo_key" ]]; then
    [[ -s $demo_key ]] || (umask 077 && openssl rand -hex 32 >"$demo_key")
    key_args=("-DMORVANE_AUTH_KEY_FILE=$demo_key")
  fi
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${key_args[@]}" "$@" >/dev/null

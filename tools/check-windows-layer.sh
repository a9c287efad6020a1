#!/usr/bin/env bash
# Compiles the Windows layer for Windows, syntax only: the *_win32.cpp files are never built on this
# machine, so this is what keeps them from rotting while the headers they use change.
#   tools/check-windows-layer.sh COMPILER NATIVE_SRC GENERATED_DIR WARNING_FLAG... -- FILE...
# FILE: a source of the layer, relative to NATIVE_SRC. A warning fails the check.
set -euo pipefail
compiler=$1
src=$2
generated=$3
shift 3
warnings=()
while [[ $# -gt 0 && $1 != -- ]]; do
  warnings+=("$1")
  shift
done
shift

# Header-only libraries the core headers use, without the rest of this system's /usr/include.
deps=$(mktemp -d)
trap 'rm -rf "$deps"' EXIT
for lib in nlohmann fmt; do ln -s "/usr/include/$lib" "$deps/$lib"; done

status=0
for file in "$@"; do
  if ! "$compiler" -std=c++23 -fsyntax-only "${warnings[@]}" -Werror \
      -DFMT_HEADER_ONLY -I"$src" -I"$generated" -isystem "$deps" "$src/$file"; then
    echo "does not compile for Windows: $file" >&2
    status=1
  fi
done
exit $status

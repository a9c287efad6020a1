#!/usr/bin/env bash
# Compiles the Windows layer for Windows, syntax only: the *_win32.cpp files are never built on this
# machine, so this is what keeps them from rotting while the headers they use change.
#   tools/check-windows-layer.sh COMPILER NATIVE_SRC GENERATED_DIR
set -euo pipefail
compiler=$1
src=$2
generated=$3

# Header-only libraries the core headers use, without the rest of this system's /usr/include.
deps=$(mktemp -d)
trap 'rm -rf "$deps"' EXIT
for lib in nlohmann fmt; do ln -s "/usr/include/$lib" "$deps/$lib"; done

status=0
while IFS= read -r -d '' file; do
  if ! "$compiler" -std=c++23 -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
      -DFMT_HEADER_ONLY -I"$src" -I"$generated" -isystem "$deps" "$file"; then
    echo "does not compile for Windows: ${file#"$src"/}" >&2
    status=1
  fi
done < <(find "$src" \( -name '*_win32.cpp' -o -path '*/platform/windows/*.cpp' \) -print0 | sort -z)
exit $status

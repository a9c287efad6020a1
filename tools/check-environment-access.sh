#!/usr/bin/env bash
# The process environment is read and written in one place, under one lock (the C library's
# lookups are not safe while another thread writes): no other file of the native side may touch it.
#   tools/check-environment-access.sh NATIVE_SRC
set -euo pipefail
src=$1
pattern='\b(getenv|secure_getenv|setenv|unsetenv|putenv|clearenv|environ|_wgetenv|_wputenv|GetEnvironmentVariable[AW]?|SetEnvironmentVariable[AW]?|GetEnvironmentStrings[AW]?)\b'
if found=$(grep -rnE "$pattern" "$src" --include='*.cpp' --include='*.hpp' \
             | grep -vE "^$src/platform/(posix/environment[^/]*|windows/environment_win32[^/]*):"); then
  echo "the environment is touched outside platform/*/environment*:" >&2
  echo "$found" >&2
  exit 1
fi

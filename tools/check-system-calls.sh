#!/usr/bin/env bash
# The system is called by the platform layer alone: no other file of the native side includes a
# POSIX or Win32 header, or calls the few POSIX functions that the C library's standard headers
# also declare. The toolkit's headers (GTK, GLib, WebKit, the tray library) are no system's own.
#   tools/check-system-calls.sh NATIVE_SRC
set -euo pipefail
src=$1
headers='unistd|fcntl|dirent|poll|pwd|grp|spawn|termios|dlfcn|strings|libgen|sched|windows|winsock2|ws2tcpip|shlobj|shellapi|shellscalingapi|tlhelp32|io|direct|process'
pattern="^\s*#\s*include\s*<((sys|netinet|arpa)/[^>]*|($headers)\.h)>|\b(realpath|mkstemp|popen|strn?casecmp)\s*\("
if found=$(grep -rnE "$pattern" "$src" --include='*.cpp' --include='*.hpp' --include='*.cpp.in' \
             | grep -vE "^$src/platform/"); then
  echo "the system is called outside platform/:" >&2
  echo "$found" >&2
  exit 1
fi

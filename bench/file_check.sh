#!/usr/bin/env bash
# See file_check.py.  bench/file_check.sh [BUILD_DIR] [ARGS...]
PYTHONDONTWRITEBYTECODE=1 exec python3 -u "$(dirname "$0")/file_check.py" "${1:-build}" "${@:2}"

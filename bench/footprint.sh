#!/usr/bin/env bash
# See footprint.py.  bench/footprint.sh [BUILD_DIR] [ARGS...]
PYTHONDONTWRITEBYTECODE=1 exec python3 -u "$(dirname "$0")/footprint.py" "${1:-build}" "${@:2}"

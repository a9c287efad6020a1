#!/usr/bin/env bash
# See first_paint.py.  bench/first_paint.sh [BUILD_DIR] [ARGS...]
PYTHONDONTWRITEBYTECODE=1 exec python3 -u "$(dirname "$0")/first_paint.py" "${1:-build}" "${@:2}"

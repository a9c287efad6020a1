#!/usr/bin/env bash
# See page_roundtrip.py.  bench/page_roundtrip.sh [BUILD_DIR] [ARGS...]
PYTHONDONTWRITEBYTECODE=1 exec python3 -u "$(dirname "$0")/page_roundtrip.py" "${1:-build}" "${@:2}"

#!/usr/bin/env bash
# See client_cpu.py.  bench/client_cpu.sh [BUILD_DIR] [ARGS...]
PYTHONDONTWRITEBYTECODE=1 exec python3 -u "$(dirname "$0")/client_cpu.py" "${1:-build}" "${@:2}"

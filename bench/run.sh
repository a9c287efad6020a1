#!/usr/bin/env bash
# Runs every benchmark script in this folder against the given build folder.
#   bench/run.sh [BUILD_DIR]
set -euo pipefail
build_dir=$(realpath "${1:-build}")
cd "$(dirname "$0")"
for script in ./*.sh; do
  [[ $script == ./run.sh ]] && continue
  echo "== ${script#./}"
  bash "$script" "$build_dir"
done

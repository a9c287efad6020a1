#!/usr/bin/env bash
# Runs every benchmark script in this folder against the given build folder, one after another (a
# bench beside another would measure the other), then repeats each one's ratio and target lines
# in one summary. Every figure is a ratio against a peer measured in the same run: the machine is
# shared and noisy, so each bench compares minimums of several runs, never absolute times.
#   bench/run.sh [BUILD_DIR]
# A bench that fails is reported and the others still run; the exit status tells.
set -uo pipefail
build_dir=$(realpath "${1:-build}")
cd "$(dirname "$0")"

log=$(mktemp)
section=$(mktemp)
trap 'rm -f "$log" "$section"' EXIT
failed=()
started=$(date +%s)
for script in ./*.sh; do
  [[ $script == ./run.sh ]] && continue
  name=${script#./}
  name=${name%.sh}
  echo "== $name"
  bench_start=$(date +%s)
  bash "$script" "$build_dir" 2>&1 | tee "$section"
  status=${PIPESTATUS[0]}
  sed "s/^/$name: /" "$section" >>"$log"
  echo "   ($name: $(($(date +%s) - bench_start)) s)"
  if ((status != 0)); then
    failed+=("$name")
    echo "$name: FAILED (exit status $status)" >>"$log"
  fi
done

echo
echo "== summary ($(($(date +%s) - started)) s in all)"
grep -Ei 'ratio|target|skipped|FAILED' "$log" || echo "(no figures)"
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi

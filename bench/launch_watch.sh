#!/usr/bin/env bash
# The processor time that launch_client spends while the client it started runs (a stand-in that
# lives SECONDS), against a watch that polls every millisecond. Target: the launch's share of one
# core stays near 0 % (it blocks on the pipes and the process), far below the polling peer.
#   bench/launch_watch.sh [BUILD_DIR] [SECONDS] [RUNS]
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-10}
runs=${3:-3}
bench=$build_dir/bench/launch_watch_bench
standin=$build_dir/tools/standin-client/standin-client
[[ -x $bench && -x $standin ]] || { echo "no $bench or $standin: run make build first" >&2; exit 1; }
"$bench" "$standin" "$seconds" "$runs"

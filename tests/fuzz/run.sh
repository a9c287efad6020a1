#!/usr/bin/env bash
# Runs the fuzz targets.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS]       every target for SECONDS (default 120), one after
#                                              another; prints runs, crashes and time-outs of each
#   tests/fuzz/run.sh --check PROGRAM SEEDS DIR one target for a few seconds on its seeds (CTest)
# Crashing inputs land in BUILD_DIR/tests/fuzz/findings/TARGET/; the corpus each run grows stays in
# BUILD_DIR/tests/fuzz/corpus/TARGET/ for the next run.
set -euo pipefail

# Each input gets 10 s and 2 GiB; an archive that declares more runs into those.
common=(-timeout=10 -rss_limit_mb=2048 -max_len=65536)

if [[ ${1:-} == --check ]]; then
  program=$2 seeds=$3 scratch=$4
  rm -rf "$scratch" && mkdir -p "$scratch/corpus" "$scratch/findings"
  exec "$program" "${common[@]}" -max_total_time=5 -print_final_stats=1 \
    -artifact_prefix="$scratch/findings/" "$scratch/corpus" "$seeds"
fi

build_dir=$(realpath "${1:-build}")
seconds=${2:-120}
list=$build_dir/tests/fuzz/targets.txt
[[ -f $list ]] || { echo "no $list: run make build first" >&2; exit 1; }

status=0
summary=()
while IFS=$'\t' read -r name program seeds; do
  corpus=$build_dir/tests/fuzz/corpus/$name
  findings=$build_dir/tests/fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  log=$build_dir/tests/fuzz/$name.log
  echo "== $name: $seconds s"
  # Fork mode goes on past a crash or a time-out and counts them.
  "$program" "${common[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1 || true
  # The last status line: "#RUNS: cov: ... oom/timeout/crash: O/T/C time: Ss ..."
  line=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
  if [[ -z $line ]]; then
    echo "   no status from $name; its log: $log" >&2
    tail -n 20 "$log" >&2
    status=1
    continue
  fi
  runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$line")
  read -r ooms timeouts crashes < <(sed -E 's#.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*#\1 \2 \3#' <<<"$line")
  took=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$line")
  corpus_size=$(find "$corpus" -type f | wc -l)
  text=$(printf '%-20s runs %10s   crashes %s   time-outs %s   out of memory %s   %s s   corpus %s' \
    "$name" "$runs" "$crashes" "$timeouts" "$ooms" "$took" "$corpus_size")
  echo "   $text"
  summary+=("$text")
  if ((crashes + timeouts + ooms > 0)); then
    echo "   findings in $findings" >&2
    status=1
  fi
done <"$list"

echo
echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $status

#!/usr/bin/env bash
# A loopback download of the 512 MiB archive, served from disk by the test shard, as the launcher
# receives it (download_bench) against a minimal libcurl program that appends every chunk to one
# growing buffer (plain_download), runs interleaved; shortest times and peak resident memory.
# Targets: at least as fast as the plain program; peak memory at most the archive plus 64 MiB.
#   bench/download.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build_dir=$(realpath "${1:-build}")
runs=${2:-5}
for program in bench/download_bench bench/plain_download tools/test-shard/test-shard; do
  [[ -x $build_dir/$program ]] || { echo "no $build_dir/$program: run make build first" >&2; exit 1; }
done
archive=$(realpath "$(bash "$(dirname "$0")/game-archive" "$build_dir")")
work=$(mktemp -d)
cat "$archive" >/dev/null

mkfifo "$work/out"
"$build_dir/tools/test-shard/test-shard" --root "$work" --archive "$archive" >"$work/out" &
shard=$!
trap 'kill $shard 2>/dev/null; wait $shard 2>/dev/null || true; rm -rf "$work"' EXIT
read -r line <"$work/out"
url=${line#listening on }

best_ours= best_plain= rss_ours=0 rss_plain=0
field() { sed -n "s/^$1 //p" <<<"$2"; }
for ((i = 0; i < runs; i++)); do
  for who in ours plain; do
    if [[ $who == ours ]]; then out=$("$build_dir/bench/download_bench" "$url" 2>/dev/null)
    else out=$("$build_dir/bench/plain_download" "$url"); fi
    took=$(field seconds "$out") rss=$(field max_rss_kib "$out") bytes=$(field bytes "$out")
    [[ $bytes == $(stat -c %s "$archive") ]] || { echo "$who received $bytes bytes" >&2; exit 1; }
    if [[ $who == ours ]]; then
      if [[ -z $best_ours ]] || awk -v t="$took" -v m="$best_ours" 'BEGIN { exit !(t < m) }'; then best_ours=$took; fi
      ((rss > rss_ours)) && rss_ours=$rss
    else
      if [[ -z $best_plain ]] || awk -v t="$took" -v m="$best_plain" 'BEGIN { exit !(t < m) }'; then best_plain=$took; fi
      ((rss > rss_plain)) && rss_plain=$rss
    fi
  done
done

size=$(stat -c %s "$archive")
awk -v size="$size" -v ours="$best_ours" -v plain="$best_plain" -v ro="$rss_ours" -v rp="$rss_plain" -v runs="$runs" 'BEGIN {
  mib = size / 1048576
  printf "archive               %.0f MiB over loopback\n", mib
  printf "launcher download     %7.3f s  %7.1f MiB/s  peak RSS %6.0f MiB  (min of %d runs)\n", ours, mib / ours, ro / 1024, runs
  printf "plain libcurl buffer  %7.3f s  %7.1f MiB/s  peak RSS %6.0f MiB\n", plain, mib / plain, rp / 1024
  printf "ratio plain/launcher  %.3f  (target >= 1: at least as fast)\n", plain / ours
  printf "launcher RSS - archive %+.0f MiB  (target <= +64 MiB)\n", ro / 1024 - mib
}'

#!/usr/bin/env bash
# A loopback download of the 512 MiB archive, served from disk by the test shard, as the launcher
# receives it (download_bench) against a minimal libcurl program that appends every chunk to one
# growing buffer (plain_download), runs interleaved; shortest times and peak resident sizes (VmHWM
# of the process that downloads). Then the command's whole body, the download and the unpacking
# into a scratch game folder, a few times, for its peak resident size against the archive's size.
# Targets: at least as fast as the plain program; peak resident size at most the archive plus
# 64 MiB, for the download and for the whole body.
#   bench/download.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build_dir=$(realpath "${1:-build}")
runs=${2:-5}
body_runs=3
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
    took=$(field seconds "$out") rss=$(field vm_hwm_kib "$out") bytes=$(field bytes "$out")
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

# The command's body unpacks what it received: the game folder must then hold every entry's bytes.
unpacked_bytes=$(unzip -l "$archive" | awk 'END { print $1 }')
rss_body=0
for ((i = 0; i < body_runs; i++)); do
  rm -rf "${work:?}/data"
  out=$("$build_dir/bench/download_bench" "$url" "$work/data" 2>/dev/null)
  written=$(find "$work/data" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  [[ $written == "$unpacked_bytes" ]] ||
    { echo "the body unpacked $written of $unpacked_bytes bytes" >&2; exit 1; }
  rss=$(field vm_hwm_kib "$out")
  ((rss > rss_body)) && rss_body=$rss
done
rm -rf "${work:?}/data"

size=$(stat -c %s "$archive")
awk -v size="$size" -v ours="$best_ours" -v plain="$best_plain" -v ro="$rss_ours" -v rp="$rss_plain" \
    -v rb="$rss_body" -v runs="$runs" -v body_runs="$body_runs" 'BEGIN {
  mib = size / 1048576
  limit = (size + 64 * 1048576) / size
  printf "archive               %.0f MiB over loopback\n", mib
  printf "launcher download     %7.3f s  %7.1f MiB/s  peak RSS %6.0f MiB", ours, mib / ours, ro / 1024
  printf "  (time: min of %d runs; peak: the highest)\n", runs
  printf "plain libcurl buffer  %7.3f s  %7.1f MiB/s  peak RSS %6.0f MiB\n", plain, mib / plain, rp / 1024
  printf "launcher download and unpacking (the command body)  peak RSS %6.0f MiB", rb / 1024
  printf "  (the highest of %d runs)\n", body_runs
  printf "ratio plain/launcher  %.3f  (target >= 1: at least as fast)\n", plain / ours
  printf "launcher RSS - archive %+.0f MiB  (target <= +64 MiB)\n", ro / 1024 - mib
  printf "ratio download peak RSS/archive      %.3f", ro * 1024 / size
  printf "  (target <= %.3f: the archive plus 64 MiB)\n", limit
  printf "ratio command body peak RSS/archive  %.3f", rb * 1024 / size
  printf "  (target <= %.3f: the archive plus 64 MiB)\n", limit
}'

#!/usr/bin/env bash
# Unpacking 200 files / 512 MiB from memory against `unzip -o -q` and `bsdtar -xf` on the same
# archive (read from the page cache), shortest of several runs each, written to the same disk. Ours
# flushes each file's data to the disk before its rename (a power cut must not leave a torn game
# file); the peers leave theirs in the page cache.
# Targets: faster than unzip; at most twice bsdtar's time. Then the open time of an archive whose
# comment holds thousands of end records against an ordinary one of the same size: about 1.
#   bench/unpack.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build_dir=$(realpath "${1:-build}")
runs=${2:-5}
bench=$build_dir/bench/unpack_bench
[[ -x $bench ]] || { echo "no $bench: run make build first" >&2; exit 1; }
archive=$(realpath "$(bash "$(dirname "$0")/game-archive" "$build_dir")")
work=$(mktemp -d "$build_dir/bench/unpack.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat "$archive" >/dev/null

# The shortest wall time of RUNS runs of a command that unpacks into a fresh $work/$1.
time_tool() {
  local name=$1 best=
  shift
  for ((i = 0; i < runs; i++)); do
    rm -rf "${work:?}/$name" && mkdir "$work/$name" && sync
    local start end took
    start=$(date +%s.%N)
    (cd "$work/$name" && "$@" >/dev/null)
    end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [[ -z $best ]] || awk -v t="$took" -v m="$best" 'BEGIN { exit !(t < m) }'; then best=$took; fi
  done
  echo "$best"
}

sync
ours=$("$bench" "$archive" "$work/ours" "$runs" | sed -n 's/^min_seconds //p')
unzip_min=$(time_tool unzip unzip -o -q "$archive")
bsdtar_min=$(time_tool bsdtar bsdtar -xf "$archive")
diff -r "$work/ours" "$work/unzip" >/dev/null || { echo "unpacked trees differ from unzip's" >&2; exit 1; }

# The open time against archive size: an archive of 20 000 entries whose comment holds 2 970 end
# records naming the whole directory again, against one of the same size and entries without them.
end_records=$("$bench" --end-records "$work/end-records" "$runs")
read -r slow_bytes _ < <(sed -n 's/^archive_bytes //p' <<<"$end_records")
slow_min=$(sed -n 's/^slow_seconds //p' <<<"$end_records")
ordinary_min=$(sed -n 's/^ordinary_seconds //p' <<<"$end_records")

size=$(stat -c %s "$archive")
files=$(find "$work/ours" -type f | wc -l)
awk -v size="$size" -v files="$files" -v ours="$ours" -v uz="$unzip_min" -v bt="$bsdtar_min" -v runs="$runs" 'BEGIN {
  printf "archive            %d files, %.0f MiB compressed\n", files, size / 1048576
  printf "extract_archive    %7.3f s   (min of %d runs, from memory)\n", ours, runs
  printf "unzip -o -q        %7.3f s\n", uz
  printf "bsdtar -xf         %7.3f s\n", bt
  printf "ratio unzip/ours   %.3f  (target > 1: faster than unzip)\n", uz / ours
  printf "ratio ours/bsdtar  %.3f  (target <= 2)\n", ours / bt
}'
awk -v bytes="$slow_bytes" -v slow="$slow_min" -v plain="$ordinary_min" -v runs="$runs" 'BEGIN {
  printf "end records        20000 entries, %.2f MB, 2970 end records in the comment\n", bytes / 1e6
  printf "  opened+unpacked  %7.3f s   (min of %d runs)\n", slow, runs
  printf "  same, ordinary   %7.3f s   (same size and entries, a plain comment)\n", plain
  printf "ratio endrecords/ordinary %.3f  (target about 1: open time linear in the size)\n", slow / plain
}'

#!/usr/bin/env bash
# The digest body against `openssl dgst -sha256` on one 1 GiB file: both throughputs and the ratio
# of their shortest runs (1.0 = as fast as openssl). Target: at least 0.85.
#   bench/digest.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build_dir=${1:-build}
runs=${2:-5}
bench=$build_dir/bench/digest_bench
[[ -x $bench ]] || { echo "no $bench: run make build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/game.bin
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$file"
size=$(stat -c %s "$file")

# One pass each to bring the file into the page cache, so both read from memory.
cat "$file" >/dev/null

body_out=$("$bench" "$file" "$runs")
body_digest=$(sed -n 's/^digest //p' <<<"$body_out")
body_min=$(sed -n 's/^min_seconds //p' <<<"$body_out")

openssl_min=
for ((i = 0; i < runs; i++)); do
  start=$(date +%s.%N)
  openssl_digest=$(openssl dgst -sha256 -r "$file" | cut -c1-64)
  end=$(date +%s.%N)
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  if [[ -z $openssl_min ]] || awk -v t="$took" -v m="$openssl_min" 'BEGIN { exit !(t < m) }'; then
    openssl_min=$took
  fi
done

if [[ $body_digest != "$openssl_digest" ]]; then
  echo "digests differ: body $body_digest, openssl $openssl_digest" >&2
  exit 1
fi

awk -v size="$size" -v body="$body_min" -v ossl="$openssl_min" -v runs="$runs" 'BEGIN {
  mib = size / 1048576
  printf "digest body       %8.1f MiB/s  (min %.3f s of %d runs)\n", mib / body, body, runs
  printf "openssl dgst      %8.1f MiB/s  (min %.3f s of %d runs)\n", mib / ossl, ossl, runs
  printf "ratio body/openssl %.3f  (target >= 0.85)\n", ossl / body
}'

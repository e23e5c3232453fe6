#!/usr/bin/env bash
# Scans a directory tree (default /usr/include) recursively with tallowmere-scan and sets
# the time beside the time it takes just to read the same files, both with a warm cache.
# Usage: bench/cli_usr_include.sh [BIN_DIR] [DIR] [MASKS]
set -euo pipefail
bin=${1:-build/bin}
dir=${2:-/usr/include}
masks=${3:-*.h;*.c;*.cpp;*.hpp}
scan="$bin/tallowmere-scan"
[[ -x "$scan" ]] || { echo "no $scan; build it first" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT

seconds() { local start=$1 end=$2; awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'; }
now() { date +%s.%N; }

files=$(find "$dir" -type f | wc -l)
bytes=$(find "$dir" -type f -print0 | du -cb --files0-from=- | tail -n 1 | cut -f 1)
find "$dir" -type f -print0 | xargs -0 cat >/dev/null 2>&1 || true  # warm the cache

start=$(now)
find "$dir" -type f -print0 | xargs -0 cat >/dev/null 2>&1 || true
end=$(now)
echo "read every file:        $(seconds "$start" "$end") s  ($files files, $bytes bytes)"

for mode in --no-macros ""; do
  start=$(now)
  status=0
  "$scan" -q -d "$dir" -m "$masks" -r $mode -o "$out" || status=$?
  end=$(now)
  roots=$(grep -c '^   <File$' "$out" || true)
  label=${mode:-macros on}
  printf 'tallowmere-scan %-12s %s s  (exit %d, %d top-level files, %d bytes of results)\n' \
    "$label:" "$(seconds "$start" "$end")" "$status" "$roots" "$(stat -c %s "$out")"
done

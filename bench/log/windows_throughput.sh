#!/usr/bin/env bash
# vexmor-log's throughput and peak memory on a saved stream, the Linux
# build against vexmor-log.exe under Wine (64- and 32-bit), each with
# --tsc-mhz fixed and --csv, as whole processes (/usr/bin/time -v):
#   bench/log/windows_throughput.sh [LINES]
# LINES status lines (10 million by default) are written once by the
# ci build's status_stream; the builds are build/ci, build/windows64 and
# build/windows of this checkout, a missing one left out. The goal: Wine
# within 2x of Linux in lines a second and in peak memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
lines=${1:-10000000}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$root/build/ci/bench/status_stream" "$lines" >"$scratch/stream"
export LC_ALL=C.UTF-8

# measure NAME COMMAND...: one run reading the stream, its figures.
measure() {
  local name=$1
  shift
  rm -f "$scratch/run.csv"
  /usr/bin/time -v -o "$scratch/time" sh -c \
    'cd "$0" && exec "$@" --tsc-mhz 2600 --csv run.csv <stream >/dev/null' \
    "$scratch" "$@"
  local wall peak rows
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, p, ":"); s = 0
    for (i = 1; i <= n; i++) s = s * 60 + p[i]
    print s }' "$scratch/time")
  peak=$(awk -F': ' '/Maximum resident/ { print $2 }' "$scratch/time")
  rows=$(($(wc -l <"$scratch/run.csv") - 1))
  [[ $rows == "$lines" ]] || { echo "$name: $rows rows, not $lines" >&2; exit 1; }
  awk -v n="$name" -v l="$lines" -v w="$wall" -v p="$peak" 'BEGIN {
    printf "%-22s %8.2f s  %12.0f lines/s  %8d KiB peak\n", n, w, l / w, p }'
}

measure "Linux" "$root/build/ci/vexmor-log"
# The first run in a prefix starts Wine's server and services: once before.
for build in windows64 windows; do
  exe=$root/build/$build/vexmor-log.exe
  [[ -x $exe ]] || continue
  "$root/tools/wine-run" "$exe" --version >/dev/null
  measure "Wine $build" "$root/tools/wine-run" "$exe"
done

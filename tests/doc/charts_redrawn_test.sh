#!/usr/bin/env bash
# The documents' charts are what tools/redraw-charts draws from the runs
# kept in doc/runs, byte for byte: drawn into a temporary folder with the
# build's redraw-chart and compared with the committed files.
#   charts_redrawn_test.sh BUILD-FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
into=$(mktemp -d)
trap 'rm -rf "$into"' EXIT
"$root/tools/redraw-charts" "$1" "$into" >/dev/null
charts=$(sed -n 's/^chart: //p' "$root"/doc/runs/*.run)
if [[ -z $charts ]]; then
  echo "no chart is named in doc/runs/*.run" >&2
  exit 1
fi
for chart in $charts; do
  cmp "$into/$chart" "$root/doc/$chart"
done

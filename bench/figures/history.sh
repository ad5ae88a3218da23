#!/usr/bin/env bash
# The history window on a day's copy of a 30 MB data file (1,000 projects of 14 KB notes,
# written by make_data_file): choosing the day to its first note painted, the median of
# history_bench's runs (the page cache warm after the first, which starts cold and is told
# apart). Goal: at most 300 ms.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
maker="$BENCH_BIN/app/make_data_file"
probe="$BENCH_BIN/ui/history_bench"
for tool in "$maker" "$probe"; do
  [ -x "$tool" ] || { echo "history: $tool not built" >&2; exit 0; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/talvenor-history.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy="$work/Datay-2026-12-12.dll"
"$maker" "$copy" 1000 14000 >/dev/null
mb=$(awk -v b="$(stat -c %s "$copy")" 'BEGIN { printf "%.1f", b / 1048576 }')
# The first open from a cold page cache where evict_file is built.
evict="$BENCH_BIN/app/evict_file"
[ -x "$evict" ] && "$evict" "$copy" >/dev/null 2>&1 || true
out=$(QT_QPA_PLATFORM=offscreen "$probe" "$copy" bench-pass-77 11 2>/dev/null)
ms=$(printf '%s\n' "$out" | awk '$1 == "history_open_ms" { print $2 }')
first=$(printf '%s\n' "$out" | awk '$1 == "history_first_open_ms" { print $2 }')
bench_line history_open_30mb "$ms" "-" ms "-" "<=300" \
  "$(awk -v o="$ms" 'BEGIN { print (o != "" && o + 0 <= 300) ? "yes" : "no" }')"
echo "history: copy of ${mb} MB, first open ${first} ms" >&2

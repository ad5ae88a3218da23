#!/usr/bin/env bash
# The editor's undo history: memory after 10,000 one-character edits of a 30,000-character
# note (against keeping each state whole), and the time of one record.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
prog="$BENCH_BIN/undo/undo_bench"
[ -x "$prog" ] || { echo "undo: $prog not built" >&2; exit 0; }

csv=$("$prog" --benchmark_format=csv 2>/dev/null)
# column NAME ROWPATTERN: the value of the named column in the first row matching ROWPATTERN.
column() {
  printf '%s\n' "$csv" | awk -F, -v col="$1" -v row="$2" '
    { gsub(/"/, "") }
    $1 == "name" { for (i = 1; i <= NF; i++) idx[$i] = i; next }
    idx[col] && $1 ~ row { print $idx[col]; exit }'
}

heap=$(column heap_bytes 'BM_TenThousandEdits')
whole=$(column whole_copy_bytes 'BM_TenThousandEdits')
heap_mb=$(awk -v b="$heap" 'BEGIN { printf "%.2f", b / 1048576 }')
whole_mb=$(awk -v b="$whole" 'BEGIN { printf "%.0f", b / 1048576 }')
bench_line undo_history_10000_edits_30k_note "$heap_mb" "$whole_mb" MB \
  "$(awk -v o="$heap" -v r="$whole" 'BEGIN { printf "%.1f", r / o }')" "<=20" \
  "$(awk -v b="$heap" 'BEGIN { print (b <= 20 * 1048576) ? "yes" : "no" }')"

ours=$(printf "%.2f" "$(column real_time "BM_RecordOneEdit/")")
ref=$(printf "%.2f" "$(column real_time "BM_RecordOneEditWholeCopy")")
bench_line undo_record_one_edit_30k_note "$ours" "$ref" us \
  "$(awk -v o="$ours" -v r="$ref" 'BEGIN { printf "%.2f", r / o }')" "<=50" \
  "$(awk -v o="$ours" 'BEGIN { print (o <= 50) ? "yes" : "no" }')"

#!/usr/bin/env bash
# Export and import: a thousand notes of 30 KB exported from a data file to the AES-256
# archive (written, flushed and renamed into place), and a thousand UTF-8 text files of
# 30 KB imported as new projects in one transaction. Wall-clock goals.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
prog="$BENCH_BIN/exchange/exchange_bench"
[ -x "$prog" ] || { echo "exchange: $prog not built" >&2; exit 0; }

# The benchmark's files go to a folder of its own on the disk the program would use.
work=$(mktemp -d "${BENCH_BIN}/exchange_bench_run.XXXXXX")
trap 'rm -rf "$work"' EXIT
csv=$(cd "$work" && "$prog" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
      --benchmark_time_unit=ms --benchmark_format=csv 2>/dev/null)
# median NAME COLUMN: the median of a benchmark in ms (COLUMN 3 wall time, 4 CPU time).
median() {
  printf '%s\n' "$csv" | awk -F, -v n="$1" -v c="$2" '{ gsub(/"/, "") } index($1, n) == 1 && $1 ~ /_median$/ { printf "%.2f", $c; exit }'
}
# figure NAME OURS REF GOAL_MS: one line of a time whose goal is at most GOAL_MS ("info": none).
figure() {
  local ratio met goal
  ratio=$(awk -v o="$2" -v r="$3" 'BEGIN { if (o + 0 > 0 && r + 0 > 0) printf "%.2f", r / o; else print "-" }')
  if [ "$4" = info ]; then
    goal=info met=yes
  else
    goal="<=$4"
    met=$(awk -v o="$2" -v g="$4" 'BEGIN { print (o != "" && o + 0 <= g + 0) ? "yes" : "no" }')
  fi
  bench_line "$1" "${2:-NA}" "$3" ms "$ratio" "$goal" "$met"
}

# The export is set against the key derivation alone that its thousand entries need (the
# reference): no export of this archive format can take less CPU time than that.
derive=$(median BM_Reference1000KeyDerivations 4)
figure exchange_export_archive_1000x30k "$(median BM_ExportArchive1000Notes30K 3)" "$derive" 1500
figure exchange_export_archive_1000x30k_cpu "$(median BM_ExportArchive1000Notes30K 4)" "$derive" info
figure exchange_import_text_1000x30k "$(median BM_Import1000TextFiles30K 3)" - 1500
figure exchange_import_text_1000x30k_cpu "$(median BM_Import1000TextFiles30K 4)" - info

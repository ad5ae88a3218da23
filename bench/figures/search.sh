#!/usr/bin/env bash
# The search of every note: 1,000 projects of 30 KB notes searched for a word that occurs
# in one of them (a Latin word in any case, and a Chinese word), against opening every note
# through the codec and searching its text. The goal is a wall-clock time.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
prog="$BENCH_BIN/search/search_bench"
[ -x "$prog" ] || { echo "search: $prog not built" >&2; exit 0; }

work=$(mktemp -d "${BENCH_BIN}/search_bench_run.XXXXXX")
trap 'rm -rf "$work"' EXIT
csv=$(cd "$work" && "$prog" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_format=csv 2>/dev/null)
# median NAME COLUMN: the median of a benchmark in ms (COLUMN 3 real time, 4 CPU time).
median() {
  printf '%s\n' "$csv" | awk -F, -v n="$1" -v c="$2" '{ gsub(/"/, "") } index($1, n "/") == 1 && $1 ~ /_median$/ { printf "%.2f", $c; exit }'
}
ref=$(median BM_OpenEveryNoteAndSearch 3)
for which in Latin Chinese; do
  ours=$(median BM_SearchAllNotes_$which 3)
  ratio=$(awk -v o="$ours" -v r="$ref" 'BEGIN { if (o + 0 > 0 && r + 0 > 0) printf "%.2f", r / o; else print "-" }')
  met=$(awk -v o="$ours" 'BEGIN { print (o != "" && o + 0 <= 100) ? "yes" : "no" }')
  lower=$(printf '%s' "$which" | tr 'A-Z' 'a-z')
  bench_line "search_all_notes_1000x30kb_${lower}" "${ours:-NA}" "${ref:-NA}" ms "$ratio" "<=100" "$met"
  # The processor time beside it: on a busy machine the wall clock also counts the others.
  bench_line "search_all_notes_1000x30kb_${lower}_cpu" "$(median BM_SearchAllNotes_$which 4)" - ms - info yes
done

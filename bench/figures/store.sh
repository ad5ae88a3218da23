#!/usr/bin/env bash
# The store: one note saved (E2 of 64 KB in its own transaction), set against the
# file-system work of one rollback journal on the same disk; a thousand such saves in one
# transaction; the compaction at exit of a 30 MB data file with its check and rename;
# provisioning from the embedded template; and the password change re-keying 1,000 notes of
# 30 KB in one transaction. The goals are wall-clock times; the CPU time of
# the saves is shown beside them, as a save waits mostly for the disk's flushes.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
prog="$BENCH_BIN/store/store_bench"
[ -x "$prog" ] || { echo "store: $prog not built" >&2; exit 0; }

# The benchmark's files go to a folder of its own on the disk the program would use.
work=$(mktemp -d "${BENCH_BIN}/store_bench_run.XXXXXX")
trap 'rm -rf "$work"' EXIT
csv=$(cd "$work" && "$prog" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_time_unit=ms --benchmark_format=csv 2>/dev/null)
# median NAME COLUMN: the median of a benchmark in ms (COLUMN 3 real time, 4 CPU time).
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

journal=$(median BM_JournalCycle4K 3)
figure store_e2_64k_own_transaction "$(median BM_SaveOneNote64K 3)" "$journal" 3
figure store_e2_64k_own_transaction_cpu "$(median BM_SaveOneNote64K 4)" - info
figure store_e2_64k_x1000_one_transaction "$(median BM_Save1000Notes64KInOneTransaction 3)" - 400
figure store_e2_64k_x1000_one_transaction_cpu "$(median BM_Save1000Notes64KInOneTransaction 4)" - info
figure store_compact_30mb "$(median BM_Compact30MB 3)" - 300
figure store_provision_template "$(median BM_ProvisionFromTemplate 3)" - 20
figure store_reencrypt_1000x30k_one_transaction "$(median BM_Reencrypt1000Notes30K 3)" - 500
figure store_reencrypt_1000x30k_one_transaction_cpu "$(median BM_Reencrypt1000Notes30K 4)" - info

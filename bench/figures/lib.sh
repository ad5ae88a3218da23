# Shared by the figure scripts: print one BENCH line.
# bench_line FIGURE OURS REF UNIT RATIO GOAL MET
bench_line() {
  printf 'BENCH %s ours=%s ref=%s unit=%s ratio=%s goal=%s met=%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7"
}
# bench_median_ns PROGRAM FILTER: the median real time of a Google Benchmark in ns.
bench_median_ns() {
  "$1" --benchmark_filter="$2" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
       --benchmark_time_unit=ns --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ {print $3; exit}'
}

# Shared by the figure scripts: print one BENCH line.
# bench_line FIGURE OURS REF UNIT RATIO GOAL MET
bench_line() {
  printf 'BENCH %s ours=%s ref=%s unit=%s ratio=%s goal=%s met=%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7"
}
# bench_median_ns PROGRAM FILTER [real|cpu]: the median time of a Google Benchmark in ns,
# wall time by default or CPU time. A benchmark that sets its own unit (->Unit) keeps it in
# the CSV whatever --benchmark_time_unit says, so the unit column is read and converted.
bench_median_ns() {
  local column=3
  [ "${3:-real}" = cpu ] && column=4
  "$1" --benchmark_filter="$2" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
       --benchmark_time_unit=ns --benchmark_format=csv 2>/dev/null |
    awk -F, -v col="$column" '/_median"?,/ {
      scale = ($5 == "us") ? 1e3 : ($5 == "ms") ? 1e6 : ($5 == "s") ? 1e9 : 1
      printf "%.1f\n", $col * scale; exit }'
}

#!/usr/bin/env bash
# Process start to the locked main window painted (offscreen): against a bare Qt window, and
# with a data file of 200 projects of 1 MB notes against one of 200 projects of 1 KB notes,
# all measured in the same run (medians of repeated starts). And the program's peak resident
# memory with the large data file: at the locked window, and once the start-time backup of
# that file is done. The data files are written into a temporary folder at bench time.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bare="$BENCH_BIN/app/bare_window"
maker="$BENCH_BIN/app/make_data_file"
program="$BENCH_BIN/../src/app/talvenor"
if [ ! -x "$bare" ] || [ ! -x "$program" ] || [ ! -x "$maker" ]; then
  echo "app: $bare, $maker or $program not built" >&2
  exit 0
fi
runs=${APP_BENCH_RUNS:-21}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/small" "$work/large" "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
for d in program small large; do cp "$program" "$work/$d/talvenor"; done
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime"

# start_ms PROGRAM: wall milliseconds from starting PROGRAM to its end at the first paint.
start_ms() {
  local t0 t1
  t0=$(date +%s%N)
  TALVENOR_EXIT_AFTER_SHOW=1 "$1" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
# median_ms PROGRAM: the median of $runs starts, in milliseconds.
median_ms() {
  local i
  for ((i = 0; i < runs; i++)); do start_ms "$1"; done | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'
}
# peak_mb PROGRAM MARK: the peak resident memory in MB of one start ended at MARK
# (TALVENOR_EXIT_AFTER_SHOW or TALVENOR_EXIT_AFTER_START_WORK).
peak_mb() {
  env "$2=1" /usr/bin/time -f '%M' -o "$work/rss" "$1" >/dev/null 2>&1 || true
  awk '{ printf "%.1f", $1 / 1024 }' "$work/rss"
}

TALVENOR_EXIT_AFTER_SHOW=1 "$work/program/talvenor" >/dev/null 2>&1 || true # provisions dovex.dll
if [ ! -f "$work/program/dovex.dll" ]; then
  echo "app: talvenor did not provision its data file" >&2
  exit 1
fi
"$maker" "$work/small/dovex.dll" 200 1024
"$maker" "$work/large/dovex.dll" 200 1048576

# Alternate the programs so that all see the same machine load.
ours_list=() ref_list=() small_list=() large_list=()
for ((k = 0; k < 3; k++)); do
  ref_list+=("$(median_ms "$bare")")
  ours_list+=("$(median_ms "$work/program/talvenor")")
  small_list+=("$(median_ms "$work/small/talvenor")")
  large_list+=("$(median_ms "$work/large/talvenor")")
done
pick() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
ours=$(pick "${ours_list[@]}")
ref=$(pick "${ref_list[@]}")
small=$(pick "${small_list[@]}")
large=$(pick "${large_list[@]}")
bench_line app_start_to_locked_window "$ours" "$ref" ms \
  "$(awk -v o="$ours" -v r="$ref" 'BEGIN { printf "%.2f", r / o }')" "<=2.0x_bare_window" \
  "$(awk -v o="$ours" -v r="$ref" 'BEGIN { print (o <= 2.0 * r) ? "yes" : "no" }')"
bench_line app_start_with_1MB_notes "$large" "$small" ms \
  "$(awk -v o="$large" -v r="$small" 'BEGIN { printf "%.2f", r / o }')" "<=1.3x_1KB_notes" \
  "$(awk -v o="$large" -v r="$small" 'BEGIN { print (o <= 1.3 * r) ? "yes" : "no" }')"

rss_small=$(peak_mb "$work/small/talvenor" TALVENOR_EXIT_AFTER_SHOW)
rss_large=$(peak_mb "$work/large/talvenor" TALVENOR_EXIT_AFTER_SHOW)
rss_backup=$(peak_mb "$work/large/talvenor" TALVENOR_EXIT_AFTER_START_WORK)
bench_line app_peak_memory_locked_window_1MB_notes "$rss_large" "$rss_small" MB \
  "$(awk -v o="$rss_large" -v r="$rss_small" 'BEGIN { printf "%.2f", r / o }')" "<=120MB" \
  "$(awk -v o="$rss_large" 'BEGIN { print (o <= 120) ? "yes" : "no" }')"
bench_line app_peak_memory_after_start_backup_1MB_notes "$rss_backup" "$rss_small" MB \
  "$(awk -v o="$rss_backup" -v r="$rss_small" 'BEGIN { printf "%.2f", r / o }')" "<=120MB" \
  "$(awk -v o="$rss_backup" 'BEGIN { print (o <= 120) ? "yes" : "no" }')"

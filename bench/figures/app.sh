#!/usr/bin/env bash
# Process start to the locked main window painted (offscreen), against a bare Qt window
# measured in the same run: the median of repeated starts with a provisioned program folder.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bare="$BENCH_BIN/app/bare_window"
program="$BENCH_BIN/../src/app/talvenor"
if [ ! -x "$bare" ] || [ ! -x "$program" ]; then
  echo "app: $bare or $program not built" >&2
  exit 0
fi
runs=${APP_BENCH_RUNS:-21}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/program/talvenor"
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime" TALVENOR_EXIT_AFTER_SHOW=1

# start_ms PROGRAM: wall milliseconds from starting PROGRAM to its end at the first paint.
start_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$1" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
# median_ms PROGRAM: the median of $runs starts, in milliseconds.
median_ms() {
  local i
  for ((i = 0; i < runs; i++)); do start_ms "$1"; done | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'
}

"$work/program/talvenor" >/dev/null 2>&1 || true # provisions dovex.dll once
if [ ! -f "$work/program/dovex.dll" ]; then
  echo "app: talvenor did not provision its data file" >&2
  exit 1
fi
# Alternate the two so that both see the same machine load.
ours_list=() ref_list=()
for ((k = 0; k < 3; k++)); do
  ref_list+=("$(median_ms "$bare")")
  ours_list+=("$(median_ms "$work/program/talvenor")")
done
pick() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
ours=$(pick "${ours_list[@]}")
ref=$(pick "${ref_list[@]}")
bench_line app_start_to_locked_window "$ours" "$ref" ms \
  "$(awk -v o="$ours" -v r="$ref" 'BEGIN { printf "%.2f", r / o }')" "<=1.5x_bare_window" \
  "$(awk -v o="$ours" -v r="$ref" 'BEGIN { print (o <= 1.5 * r) ? "yes" : "no" }')"

#!/usr/bin/env bash
# Large data files and many projects, written by make_data_file into a temporary folder
# (deleted at the end): 1,000 and 100,000 projects of 1 KB notes, 1,000 and 20,000 projects
# of 30 KB notes (the last about 1.3 GB). The real program, ended at its first paint, for
# the locked window shown (medians of warm starts) and, ended when its start-time work is
# done, for the peak memory; large_bench, offscreen with the real store and files, for the
# password to the first note painted (warm, and from a cold page cache: the data file is
# evicted before the start), a switch saving 30 KB, typing into the opened project list,
# and the search of every note. Ratios are measured in one run.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
maker="$BENCH_BIN/app/make_data_file"
evict="$BENCH_BIN/app/evict_file"
probe="$BENCH_BIN/ui/large_bench"
program="$BENCH_BIN/../src/app/talvenor"
for tool in "$maker" "$evict" "$probe" "$program"; do
  [ -x "$tool" ] || { echo "large: $tool not built" >&2; exit 0; }
done
runs=${LARGE_BENCH_RUNS:-11}

work=$(mktemp -d "${LARGE_BENCH_TMP:-${TMPDIR:-/tmp}}/talvenor-large.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime"
# Each data file in a program folder of its own, beside a copy of the program.
make_folder() { # NAME PROJECTS NOTE_BYTES
  mkdir -p "$work/$1"
  cp "$program" "$work/$1/talvenor"
  "$maker" "$work/$1/dovex.dll" "$2" "$3"
}
make_folder few 1000 1024
make_folder many 100000 1024
make_folder few30 1000 30720
make_folder big 20000 30720

# value NAME OUTPUT: the value of line NAME of large_bench's output.
value() { printf '%s\n' "$2" | awk -v n="$1" '$1 == n { print $2; exit }'; }
# start_ms PROGRAM: wall milliseconds from starting PROGRAM to its end at the first paint.
start_ms() {
  local t0 t1
  t0=$(date +%s%N)
  TALVENOR_EXIT_AFTER_SHOW=1 "$1" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
median_ms() {
  local i
  for ((i = 0; i < runs; i++)); do start_ms "$1"; done | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'
}
peak_mb() { # PROGRAM: peak resident memory of a start ended when its start-time work is done
  TALVENOR_EXIT_AFTER_START_WORK=1 /usr/bin/time -f '%M' -o "$work/rss" "$1" >/dev/null 2>&1 || true
  awk '{ printf "%.1f", $1 / 1024 }' "$work/rss"
}
pick() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
ratio() { awk -v o="$1" -v r="$2" 'BEGIN { if (o + 0 > 0) printf "%.2f", r / o; else print "-" }'; }
at_most() { awk -v o="$1" -v g="$2" 'BEGIN { print (o != "" && o + 0 <= g + 0) ? "yes" : "no" }'; }

# The locked window shown: warm starts, the two files alternated so both see the same load.
few_list=() many_list=()
median_ms "$work/few/talvenor" >/dev/null # warm the caches
median_ms "$work/many/talvenor" >/dev/null
for ((k = 0; k < 3; k++)); do
  few_list+=("$(median_ms "$work/few/talvenor")")
  many_list+=("$(median_ms "$work/many/talvenor")")
done
few=$(pick "${few_list[@]}")
many=$(pick "${many_list[@]}")
bench_line large_window_shown_100000x1kb "$many" "$few" ms "$(ratio "$many" "$few")" \
  "<=1.5x_1000x1kb" "$(awk -v o="$many" -v r="$few" 'BEGIN { print (o <= 1.5 * r) ? "yes" : "no" }')"

# The password to the first note painted, warm (median of logins in one window).
few_out=$("$probe" login "$work/few" 21 2>/dev/null || true)
many_out=$("$probe" login "$work/many" 21 2>/dev/null || true)
o=$(value login_ms "$many_out") r=$(value login_ms "$few_out")
bench_line large_password_to_note_100000x1kb "${o:-NA}" "${r:-NA}" ms "$(ratio "$o" "$r")" "<=50" \
  "$(at_most "$o" 50)"
# The first login of a window, right after its first paint (the start-time work running).
o=$(value first_login_ms "$many_out") r=$(value first_login_ms "$few_out")
bench_line large_first_login_100000x1kb "${o:-NA}" "${r:-NA}" ms "$(ratio "$o" "$r")" "<=50" \
  "$(at_most "$o" 50)"

# A switch that saves a 30 KB note and opens another (median; the start-time work done).
few_out=$("$probe" switch "$work/few" 21 2>/dev/null || true)
many_out=$("$probe" switch "$work/many" 21 2>/dev/null || true)
o=$(value switch_saving_30kb_ms "$many_out") r=$(value switch_saving_30kb_ms "$few_out")
bench_line large_switch_saving_30kb_100000x1kb "${o:-NA}" "${r:-NA}" ms "$(ratio "$o" "$r")" "<=5" \
  "$(at_most "$o" 5)"

# Adding a project among 100,000 (the name searched in the list, the row written and
# opened), against the same among 1,000; each run adds RUNS projects to its file.
few_out=$("$probe" add "$work/few" 11 2>/dev/null || true)
many_out=$("$probe" add "$work/many" 11 2>/dev/null || true)
o=$(value add_project_ms "$many_out") r=$(value add_project_ms "$few_out")
bench_line large_add_project_100000x1kb "${o:-NA}" "${r:-NA}" ms "$(ratio "$o" "$r")" info yes

# The opened project list: "项目98765" typed a key at a time reaches its item; the slowest
# key, from its press to the item current in the list, against the same in 1,000 projects
# ("项目987").
few_out=$("$probe" listsearch "$work/few" 项目987 2>/dev/null || true)
many_out=$("$probe" listsearch "$work/many" 项目98765 2>/dev/null || true)
o=$(value list_key_to_item_ms "$many_out") r=$(value list_key_to_item_ms "$few_out")
bench_line large_list_key_to_item_100000 "${o:-NA}" "${r:-NA}" ms "$(ratio "$o" "$r")" "<=50" \
  "$(at_most "$o" 50)"

# Peak memory of the program to the end of its start-time work, and of large_bench through
# a cold start, a login and the start-time work.
rss_few=$(peak_mb "$work/few/talvenor")
rss_many=$(peak_mb "$work/many/talvenor")
rss_big=$(peak_mb "$work/big/talvenor")
bench_line large_peak_memory_100000x1kb "$rss_many" "$rss_few" MB "$(ratio "$rss_many" "$rss_few")" \
  "<=150MB" "$(at_most "$rss_many" 150)"
bench_line large_peak_memory_20000x30kb "$rss_big" "$rss_few" MB "$(ratio "$rss_big" "$rss_few")" \
  "<=150MB" "$(at_most "$rss_big" 150)"

# From a cold page cache: the data file evicted, the window built and painted, the password
# given at once (while the start-time work reads the file), to the first note painted.
cold_few=() cold_big=() cold_work=() cold_rss=()
for ((k = 0; k < 3; k++)); do
  "$evict" "$work/few/dovex.dll"
  out=$("$probe" login "$work/few" 1 2>/dev/null || true)
  cold_few+=("$(value first_login_ms "$out")")
  "$evict" "$work/big/dovex.dll"
  out=$("$probe" login "$work/big" 1 2>/dev/null || true)
  cold_big+=("$(value first_login_ms "$out")")
  cold_work+=("$(value start_work_done_ms "$out")")
  cold_rss+=("$(value peak_rss_mb "$out")")
done
few=$(pick "${cold_few[@]}")
big=$(pick "${cold_big[@]}")
later=$(awk -v b="$big" -v f="$few" 'BEGIN { printf "%.1f", b - f }')
bench_line large_cold_login_later_20000x30kb "$later" "$few" ms "$(ratio "$big" "$few")" \
  "<=500_later_than_1000x1kb" "$(at_most "$later" 500)"
bench_line large_cold_start_work_20000x30kb "$(pick "${cold_work[@]}")" - ms - info yes
rss=$(pick "${cold_rss[@]}")
bench_line large_peak_memory_cold_login_20000x30kb "$rss" - MB - "<=150MB" "$(at_most "$rss" 150)"

# The search of every note, per megabyte of data file, against 1,000 projects of 30 KB.
ref=$(value search_mb_per_s "$("$probe" search "$work/few30/dovex.dll" 5 2>/dev/null || true)")
for which in many big; do
  o=$(value search_mb_per_s "$("$probe" search "$work/$which/dovex.dll" 3 2>/dev/null || true)")
  name=$([ "$which" = many ] && echo 100000x1kb || echo 20000x30kb)
  bench_line "large_search_pace_$name" "${o:-NA}" "${ref:-NA}" MB/s \
    "$(awk -v o="$o" -v r="$ref" 'BEGIN { if (r + 0 > 0) printf "%.2f", o / r; else print "-" }')" \
    ">=0.8x_1000x30kb" "$(awk -v o="$o" -v r="$ref" 'BEGIN { print (r + 0 > 0 && o >= 0.8 * r) ? "yes" : "no" }')"
done

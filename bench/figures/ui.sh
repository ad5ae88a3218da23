#!/usr/bin/env bash
# The main window, offscreen on a data file of 1,000 projects with 30 KB notes: one
# keystroke (against a bare editor), a project switch that saves and opens a 30 KB note,
# a correct password to the note painted (both against a bare editor showing a note), and
# the close that saves the note and compacts the 30 MB file (against the compaction alone),
# and the lock with a 30 KB edit pending.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
prog="$BENCH_BIN/ui/ui_bench"
[ -x "$prog" ] || { echo "ui: $prog not built" >&2; exit 0; }
export QT_QPA_PLATFORM=offscreen

# The keystrokes while autosaving carry a counter of their own, which the CSV of the other
# benchmarks has no column for: they run apart.
csv=$("$prog" --benchmark_filter=-BM_KeystrokeWhileAutosaving --benchmark_repetitions=5 \
              --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
autosave_csv=$("$prog" --benchmark_filter=BM_KeystrokeWhileAutosaving --benchmark_repetitions=5 \
                       --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
# median_ns NAME: the median real time of benchmark NAME in ns (from its own time unit).
median_ns() {
  printf '%s\n' "$csv" | awk -F, -v name="$1_median" '
    { gsub(/"/, "") }
    $1 == name {
      f = ($5 == "ms") ? 1e6 : ($5 == "us") ? 1e3 : ($5 == "s") ? 1e9 : 1
      printf "%.0f", $3 * f; exit
    }'
}
# line FIGURE OURS_NS REF_NS UNIT DIVISOR GOAL_IN_UNIT
line() {
  local ours ref
  ours=$(awk -v v="$2" -v d="$5" 'BEGIN { printf "%.3f", v / d }')
  ref=$(awk -v v="$3" -v d="$5" 'BEGIN { printf "%.3f", v / d }')
  bench_line "$1" "$ours" "$ref" "$4" \
    "$(awk -v o="$2" -v r="$3" 'BEGIN { printf "%.2f", r / o }')" "<=$6" \
    "$(awk -v o="$ours" -v g="$6" 'BEGIN { print (o <= g) ? "yes" : "no" }')"
}

line ui_keystroke_30kb_note "$(median_ns BM_KeystrokeIn30KBNote)" \
     "$(median_ns BM_KeystrokeInBareEditor)" ms 1000000 1
line ui_switch_saving_30kb_among_1000 "$(median_ns BM_SwitchSavingAmong1000)" \
     "$(median_ns BM_NoteInBareEditor/0)" ms 1000000 5
line ui_password_to_note_shown "$(median_ns BM_PasswordToNoteShown)" \
     "$(median_ns BM_NoteInBareEditor/1)" ms 1000000 20
line ui_close_saving_and_compacting_30mb "$(median_ns BM_CloseSavingAndCompacting/iterations:3)" \
     "$(median_ns BM_CompactionAlone/iterations:3)" ms 1000000 400
# The lock, from its trigger to the locked window painted, with a 30 KB edit pending: the
# store works, and the store waits on a data file another program holds (then fails). The
# reference is the bare editor showing a note, painted.
line ui_lock_with_30kb_edit "$(median_ns BM_LockWithPendingEdit/0)" \
     "$(median_ns BM_NoteInBareEditor/1)" ms 1000000 50
line ui_lock_with_30kb_edit_file_held "$(median_ns BM_LockWithPendingEdit/1/iterations:3)" \
     "$(median_ns BM_NoteInBareEditor/1)" ms 1000000 50
# Typing while the autosave stores the note: the slowest keystroke of 2,000 (every tenth one
# hands the note to the autosave's thread) over five runs, against the slowest of the same
# keystrokes without the autosave.
slowest_ns() {
  printf '%s\n' "$autosave_csv" | awk -F, -v name="BM_KeystrokeWhileAutosaving/$1/iterations:2000_max" '
    NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == "max_ms") col = i } }
    { n = $1; gsub(/"/, "", n) }
    n == name && col { printf "%.0f", $col * 1e6; exit }'
}
line ui_slowest_keystroke_while_autosaving "$(slowest_ns 1)" "$(slowest_ns 0)" ms 1000000 5

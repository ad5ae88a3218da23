#!/usr/bin/env bash
# The way back, with the real program under a virtual X server, driven by keys and clicks
# only: a note is typed, the program is started once three days in the past (faketime moves
# its clock; nothing in the program knows), which keeps that day's copy; today the project
# is deleted, 打开历史备份… opens the earlier day, and 恢复为新项目 brings the note back as
# "<name>（恢复）". The earlier copy is unchanged afterwards.
# Usage: history.sh PATH/TO/talvenor PATH/TO/inspect_data_file
# Exit 77 when a tool it needs is missing.
set -uo pipefail
export LC_ALL=C.UTF-8
program=${1:?usage: history.sh PATH/TO/talvenor PATH/TO/inspect_data_file}
inspector=${2:?usage: history.sh PATH/TO/talvenor PATH/TO/inspect_data_file}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
# Preloaded straight into the program and into date, never through the faketime command:
# that starts the program as a child (whose window would not carry the process id the script
# waits for) and takes a named semaphore per process id, which a leftover of an earlier run
# on the same machine makes it refuse ("sem_open: File exists").
libfaketime=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n1)
[ -n "$libfaketime" ] || { echo "SKIP: libfaketime is not installed"; exit 77; }

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  if [ -n "${TALVENOR_E2E_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log"; exit 1; }

. "$(dirname "$0")/xserver.sh"

mkdir -p "$work/program" "$work/past" "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/program/talvenor"
# The program as started three days ago: the same file (so the same data file beside it),
# its clock moved by libfaketime. A sanitizer build wants its runtime first among the
# libraries; preloaded ahead of it, libfaketime only moves the clock, so that check is off.
printf '#!/bin/sh\nASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" LD_PRELOAD="%s" FAKETIME=-3d exec "%s/program/talvenor" "$@"\n' \
  "$libfaketime" "$work" >"$work/past/talvenor"
chmod 755 "$work/past/talvenor"

start_xserver "$work"
export QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime"
unset WAYLAND_DISPLAY TALVENOR_EXIT_AFTER_SHOW
focus_with=windowfocus type_delay=5 show_timeout=15

password=newpass88
data_file="$work/program/dovex.dll"
copies="$work/data/Talvenor"
today=$(date +%F)
earlier=$(LD_PRELOAD="$libfaketime" FAKETIME=-3d date +%F)
[ -n "$earlier" ] && [ "$earlier" != "$today" ] || fail "libfaketime did not move the clock of date: '$earlier'"
text="history olden text 7"
facts() { "$inspector" "$data_file" show "$password" 2>&1; }
first_project() { facts | awk -F '\t' '$1 == "project" { print $2; exit }'; }
note_of() { facts | awk -F '\t' -v p="$1" '$1 == "project" && $2 == p && $3 == "opens" { print $4 }'; }
stop() {
  kill -TERM "$app_pid"
  wait_for 20 sh -c "! kill -0 $app_pid" || fail "the program did not end at SIGTERM"
  wait "$app_pid" 2>/dev/null
  app_pid=""
}
# menu_item DOWNS: the editor's right-click menu, DOWNS items down, chosen with Enter.
menu_item() {
  focus "$window"
  xdotool mousemove --window "$window" 400 300 click 3
  sleep 0.5
  local i
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  xdotool key Return
}

set_first_password "$password"
[ -f "$copies/Datay-$today.dll" ] || fail "the first start kept no copy of today"
project=$(first_project)
[ -n "$project" ] || fail "the data file holds no project: $(facts)"

# The note of the first project, stored by the request to stop.
start
log_in "$password"
sleep 1
focus "$window"
xdotool mousemove --window "$window" 400 300 click 1
xdotool key ctrl+a
xdotool type --delay 20 "$text"
stop
[ "$(note_of "$project")" = "$text" ] || fail "the typed note was not stored: $(facts)"

# A start three days ago keeps that day's copy, which holds the note.
start "$work/past"
wait_for 20 test -f "$copies/Datay-$earlier.dll" || fail "the start three days ago kept no copy"
past_pid=$app_pid
stop
# libfaketime can leave its per-process shared memory behind; it is this run's to remove.
rm -f "/dev/shm/faketime_shm_$past_pid" "/dev/shm/sem.faketime_sem_$past_pid"
before=$(md5sum <"$copies/Datay-$earlier.dll")
echo "the start on $earlier kept its copy"

# Today: the project is deleted (the menu's second item, confirmed with Enter).
start
log_in "$password"
sleep 1
menu_item 2
confirm=$(dialog "删除项目提示") || fail "the delete asked nothing"
focus "$confirm"
xdotool key Return
wait_for 10 sh -c "! \"$inspector\" \"$data_file\" show \"$password\" | grep -qF \"$project\"" ||
  fail "the project was not deleted: $(facts)"
echo "project $project deleted"

# 打开历史备份… is the menu's seventh item; the earlier day is the last listed (today's copy,
# taken before the first password was set, asks for the initial one). It opens with today's
# password and shows its first project; Tab goes from the days through the projects and the
# note to the button that restores it.
menu_item 7
history=$(dialog "历史备份") || fail "打开历史备份… opened no window"
focus "$history"
xdotool key End
sleep 0.5
xdotool key Tab Tab Tab space
restored="$project（恢复）"
wait_for 10 sh -c "\"$inspector\" \"$data_file\" show \"$password\" | grep -qF \"$restored\"" ||
  fail "no project $restored after the restore: $(facts)"
[ "$(note_of "$restored")" = "$text" ] || fail "$restored reads '$(note_of "$restored")': $(facts)"
[ "$(md5sum <"$copies/Datay-$earlier.dll")" = "$before" ] || fail "the earlier copy changed"
[ -e "$copies/Datay-$earlier.dll-journal" ] && fail "a journal appeared beside the copy"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "the note came back as $restored; the copy of $earlier is unchanged"
echo "PASS"

#!/usr/bin/env bash
# The lock holds, with the real program under a virtual X server, a window manager and a
# private session bus, driven by keys and clicks only; the desktop's lock (the screen
# saver's ActiveChanged) locks the window at once, as the idle minute does:
#   1. a delete confirmation left open at the lock is gone, and Enter afterwards deletes
#      nothing;
#   2. the F1 password dialog is gone after the lock;
#   3. with the data file held by another program at the lock, the note still leaves the
#      screen at once; once the file is free, the next login puts the edit back and the
#      close stores it.
# Usage: lock.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER
# Exit 77 when a tool it needs is missing.
set -uo pipefail
program=${1:?usage: lock.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER}
inspector=${2:?usage: lock.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER}
shots=${3:?usage: lock.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER}
magick=$(command -v magick || command -v convert)
for tool in Xvfb xdotool openbox xprop import compare python3 dbus-run-session dbus-send "$magick"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
# A bus of our own, so the signal reaches only this program.
if [ -z "${TALVENOR_E2E_BUS:-}" ]; then
  TALVENOR_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
xvfb_pid="" app_pid="" wm_pid="" holder_pid=""
cleanup() {
  for pid in "$holder_pid" "$app_pid" "$wm_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log"; exit 1; }

. "$(dirname "$0")/xserver.sh"

rm -rf "$shots"
mkdir -p "$shots" "$work/program" "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/program/talvenor"
data_file="$work/program/dovex.dll"

start_xserver "$work"
export QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime"
unset WAYLAND_DISPLAY TALVENOR_EXIT_AFTER_SHOW TALVENOR_EXIT_AFTER_START_WORK
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
  fail "openbox did not start: $(cat "$work/openbox.log")"

password="Lock${RANDOM}pw"

lock_desktop() {
  dbus-send --session --type=signal /ScreenSaver org.freedesktop.ScreenSaver.ActiveChanged boolean:true
}
# editor_top NAME: the editor's first lines as a picture, to compare what the note area shows.
editor_top() { editor_picture "$window" "$shots/$1.png"; }
same_picture() { [ "$(compare -metric AE "$shots/$1.png" "$shots/$2.png" null: 2>&1)" = 0 ]; }
facts() { "$inspector" "$data_file" show "$password" 2>&1; }
projects() { facts | awk -F '\t' '$1 == "project" { print $2 }'; }
note_of() { facts | awk -F '\t' -v p="$1" '$1 == "project" && $2 == p && $3 == "opens" { print $4 }'; }

# ---- a data file with a password of its own ----------------------------------------------
set_first_password "$password"
before=$(projects)
[ -n "$before" ] || fail "the data file holds no project: $(facts)"

start
log_in "$password"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the password did not log in"
# The lock notice as the window shows it, for the comparisons below.
lock_desktop
sleep 1
editor_top locked-reference

# ---- 1. a delete confirmation left open at the lock --------------------------------------
log_in "$password"
sleep 1
xdotool mousemove --window "$window" 400 300 click 3
sleep 1
# The second item of the menu, "删除当前项目".
xdotool key Down Down Return
confirm=$(dialog 删除项目提示) || fail "the delete confirmation did not open"
lock_desktop
gone 删除项目提示 || fail "the delete confirmation outlived the lock"
xdotool windowactivate --sync "$window"
xdotool key Return
sleep 1
[ "$(projects)" = "$before" ] || fail "a project went after the lock: $(projects)"
editor_top locked-after-confirmation
same_picture locked-reference locked-after-confirmation || fail "the window does not show the lock notice"
echo "1. the delete confirmation closed at the lock; Enter afterwards deleted nothing"

# ---- 2. the F1 dialog -----------------------------------------------------------------
log_in "$password"
sleep 1
xdotool key F1
dialog 用户修改密码 >/dev/null || fail "F1 did not open the password dialog"
lock_desktop
gone 用户修改密码 || fail "the password dialog outlived the lock"
echo "2. the F1 dialog closed at the lock"

# ---- 3. the data file held by another program at the lock ---------------------------------
log_in "$password"
sleep 1
first_project=$(head -n1 <<<"$before")
marker="HeldAtLock${RANDOM}"
xdotool windowactivate --sync "$window"
xdotool key ctrl+a
xdotool type --delay 20 "$marker"
sleep 0.5
editor_top note-on-screen
# Another program takes the data file for itself (an exclusive transaction) for 8 s.
python3 - "$data_file" "$work/held" <<'EOF' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
db.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
time.sleep(8)
db.execute("ROLLBACK")
EOF
holder_pid=$!
wait_for 10 test -e "$work/held" || fail "the other program could not take the data file"
lock_desktop
sleep 0.5
editor_top locked-while-held
same_picture locked-reference locked-while-held ||
  fail "the note stayed on screen while the data file was held"
same_picture note-on-screen locked-while-held && fail "the note stayed on screen"
wait "$holder_pid"; holder_pid=""
[ "$(note_of "$first_project")" != "$marker" ] || fail "the held file took the edit after all?"
log_in "$password"
notice=$(dialog 锁定时未能保存) || fail "the login did not say the edit came back"
xdotool windowactivate --sync "$notice"
xdotool key Return
gone 锁定时未能保存 || fail "the notice did not close"
# The close stores the edit (and compacts the file).
xdotool windowactivate --sync "$window"
xdotool key alt+F4
wait_for 20 sh -c "! kill -0 $app_pid" || fail "the program did not end after Alt+F4"
wait "$app_pid" 2>/dev/null; app_pid=""
[ "$(note_of "$first_project")" = "$marker" ] ||
  fail "the edit was not stored at the close: $(facts)"
echo "3. with the file held, the note left the screen; after the login the edit came back and the close stored it"
echo "PASS"

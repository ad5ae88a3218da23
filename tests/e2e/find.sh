#!/usr/bin/env bash
# Finding and the desktop's lock under the real program, a virtual X server and a private
# session bus: after the first password is set and the program started again, Ctrl+Shift+F
# from the keyboard opens the search of every note and Esc closes it; the screen saver's
# ActiveChanged(true) then locks the window, after which Ctrl+Shift+F opens nothing.
# Usage: find.sh PATH/TO/talvenor    Exit 77 when Xvfb, xdotool or dbus-run-session is missing.
set -uo pipefail
program=${1:?usage: find.sh PATH/TO/talvenor}
for tool in Xvfb xdotool dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
# A bus of our own, so the signal reaches only this program.
if [ -z "${TALVENOR_E2E_BUS:-}" ]; then
  TALVENOR_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log"; exit 1; }

. "$(dirname "$0")/xserver.sh"

mkdir -p "$work/program" "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/program/talvenor"

start_xserver "$work"
export QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime"
unset WAYLAND_DISPLAY TALVENOR_EXIT_AFTER_SHOW

# No window manager runs here: windows get the focus directly, and keys go quickly.
focus_with=windowfocus type_delay=5 show_timeout=10

start
log_in tq805317
wait_for 10 shown "配置初始密码" || fail "the first login did not ask for a new password"
xdotool windowfocus --sync "$(shown 配置初始密码 | head -n1)"
xdotool type --delay 5 tq805317
xdotool key Tab
xdotool type --delay 5 newpass88
xdotool key Tab
xdotool type --delay 5 newpass88
xdotool key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name 配置初始密码" || fail "the dialog stayed"
kill "$app_pid"; wait "$app_pid" 2>/dev/null; app_pid=""

start
log_in newpass88
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the new password did not log in"
xdotool windowfocus --sync "$window"
xdotool key ctrl+shift+f
wait_for 10 shown "搜索全部记录" || fail "Ctrl+Shift+F did not open the search of every note"
xdotool windowfocus --sync "$(shown 搜索全部记录 | head -n1)"
xdotool key Escape
wait_for 10 sh -c "! xdotool search --onlyvisible --name 搜索全部记录" || fail "Esc did not close the search"
echo "Ctrl+Shift+F opens the search; Esc closes it"

# The watcher subscribes shortly after the start; the screen saver then locks the window.
dbus-send --session --type=signal /ScreenSaver org.freedesktop.ScreenSaver.ActiveChanged boolean:true
sleep 1
xdotool windowfocus --sync "$window"
xdotool key ctrl+shift+f
sleep 2
shown "搜索全部记录" >/dev/null && fail "the search opened after the desktop locked"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended at the desktop's lock"
echo "the desktop's lock locks the window: the search is no longer offered"
echo "PASS"

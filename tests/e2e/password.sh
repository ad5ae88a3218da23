#!/usr/bin/env bash
# The first password under the real program and a virtual X server: a new data file opens
# with the initial password, the dialog makes the user set a new one, and after a restart
# the initial password is refused (three tries end the program) while the new one logs in
# and F1, pressed with the keyboard, opens the password change above the window.
# Usage: password.sh PATH/TO/talvenor    Exit 77 when Xvfb or xdotool is missing.
set -uo pipefail
program=${1:?usage: password.sh PATH/TO/talvenor}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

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
first=$(dialog "配置初始密码") || fail "the first login did not ask for a new password"
xdotool windowfocus --sync "$first"
xdotool type --delay 5 tq805317
xdotool key Tab
xdotool type --delay 5 newpass88
xdotool key Tab
xdotool type --delay 5 newpass88
xdotool key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name 配置初始密码" ||
  fail "the dialog stayed after a valid new password"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after the password was set"
echo "new password set"
kill "$app_pid"; wait "$app_pid" 2>/dev/null; app_pid=""

# The initial password no longer opens the file: the third try ends the program.
start
for try in 1 2 3; do log_in tq805317; done
wait_for 10 sh -c "! kill -0 $app_pid" || fail "three initial passwords did not end the program"
wait "$app_pid" 2>/dev/null; app_pid=""
echo "the initial password is refused"

start
log_in newpass88
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the new password did not log in"
xdotool windowfocus --sync "$window"
xdotool key F1
change=$(dialog "用户修改密码") || fail "F1 did not open the password change"
echo "the new password logs in; F1 opens the password change"
kill "$app_pid"; wait "$app_pid" 2>/dev/null; app_pid=""
echo "PASS"

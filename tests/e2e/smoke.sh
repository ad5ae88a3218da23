#!/usr/bin/env bash
# Starts the real program under its own Xvfb in a temporary program folder with private
# data, config and runtime folders: the data file appears, the window is shown, a second
# start ends at once with exit code 0 and the first copy stays until SIGTERM ends it, by
# itself, with exit code 0.
# Usage: smoke.sh PATH/TO/talvenor    Exit 77 when Xvfb or xdotool is missing.
set -uo pipefail
program=${1:?usage: smoke.sh PATH/TO/talvenor}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid="" first_pid=""
cleanup() {
  [ -n "$first_pid" ] && kill "$first_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/first.log" ] && sed 's/^/  first: /' "$work/first.log"; exit 1; }

. "$(dirname "$0")/xserver.sh"

mkdir -p "$work/program" "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/program/talvenor"

# Xvfb picks a free display itself and writes its number to the descriptor.
start_xserver "$work"
export QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime"
unset WAYLAND_DISPLAY TALVENOR_EXIT_AFTER_SHOW

"$work/program/talvenor" >"$work/first.log" 2>&1 &
first_pid=$!
wait_for 10 test -f "$work/program/dovex.dll" || fail "dovex.dll was not provisioned"
wait_for 10 xdotool search --onlyvisible --pid "$first_pid" ||
  fail "the first copy's window was not shown"
echo "first copy $first_pid shows its window; dovex.dll provisioned"

before=$(date +%s%N)
timeout 10 "$work/program/talvenor" >"$work/second.log" 2>&1
second_rc=$?
elapsed_ms=$((($(date +%s%N) - before) / 1000000))
[ "$second_rc" -eq 0 ] || fail "the second start ended with exit code $second_rc (124: still running after 10 s)"
[ "$elapsed_ms" -lt 5000 ] || fail "the second start took $elapsed_ms ms to end"
kill -0 "$first_pid" 2>/dev/null || fail "the first copy ended when the second started"
xdotool search --onlyvisible --pid "$first_pid" >/dev/null || fail "the first copy's window is gone"
echo "second start ended in $elapsed_ms ms with exit code 0; the first copy stays"

# Asked to stop, the program ends by itself (after storing a pending edit, of which there
# is none while nobody is logged in) instead of being killed by the signal.
kill -TERM "$first_pid"
wait "$first_pid" 2>/dev/null
first_rc=$?
first_pid=""
[ "$first_rc" -eq 0 ] || fail "SIGTERM ended the first copy with exit code $first_rc"
echo "SIGTERM: the first copy ended with exit code 0"
echo "PASS"

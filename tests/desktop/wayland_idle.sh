#!/usr/bin/env bash
# Runs the Wayland idle source test against sway started headless, with wtype typing as
# another client. Usage: wayland_idle.sh PATH/TO/wayland_idle_tests
# Exit 77 (skipped) when sway or wtype is missing or sway cannot start here.
set -uo pipefail
program=${1:?usage: wayland_idle.sh PATH/TO/wayland_idle_tests}
for tool in sway wtype setpriv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
compositor_pid=""
cleanup() {
  [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; sed 's/^/  sway: /' "$work/sway.log"; exit 1; }

here=$(dirname "$0")
. "$here/../e2e/xserver.sh"
. "$here/wayland.sh"

mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
start_sway "$work"
export XDG_RUNTIME_DIR="$work/runtime"
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
echo "sway $compositor_pid on $WAYLAND_DISPLAY"

# No D-Bus idle service answers here, as on a wlroots desktop: a private bus where there is
# one, else none at all.
bus=()
command -v dbus-run-session >/dev/null && bus=(dbus-run-session --)
# Under the leak checker, full stacks: Qt's Wayland plugin leaves its globals' proxies to
# the process's end, and only a full stack names it for tools/lsan.supp.
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}fast_unwind_on_malloc=0" QT_QPA_PLATFORM=wayland "${bus[@]}" "$program" --gtest_filter='WaylandIdle.*-*Ends*' ||
  fail "the idle source test failed against sway"

# Last, apart: the compositor ends under a source that is still asked. Qt's own Wayland
# connection would end the process with it, so this one runs offscreen.
TALVENOR_TEST_COMPOSITOR_PID=$compositor_pid QT_QPA_PLATFORM=offscreen \
  "$program" --gtest_filter='WaylandIdle.*Ends*' || fail "the idle source outlived its compositor wrongly"

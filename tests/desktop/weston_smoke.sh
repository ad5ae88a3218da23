#!/usr/bin/env bash
# Starts the real program as a Wayland client of weston's headless backend, in a temporary
# program folder with private data, config and runtime folders: it provisions its data file
# and paints its locked window (TALVENOR_EXIT_AFTER_SHOW ends it there with status 0).
# Usage: weston_smoke.sh PATH/TO/talvenor    Exit 77 when weston is missing or cannot start.
set -uo pipefail
program=${1:?usage: weston_smoke.sh PATH/TO/talvenor}
command -v weston >/dev/null || { echo "SKIP: weston is not installed"; exit 77; }
work=$(mktemp -d)
compositor_pid=""
cleanup() {
  [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  sed 's/^/  talvenor: /' "$work/app.log"
  sed 's/^/  weston: /' "$work/weston.log"
  exit 1
}

here=$(dirname "$0")
. "$here/../e2e/xserver.sh"
. "$here/wayland.sh"

mkdir -p "$work/program" "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/program/talvenor"
start_weston "$work"
export QT_QPA_PLATFORM=wayland XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime"
unset DISPLAY

TALVENOR_EXIT_AFTER_SHOW=1 timeout 30 "$work/program/talvenor" >"$work/app.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "the program ended with status $rc before its window was painted (124: still running after 30 s)"
[ -f "$work/program/dovex.dll" ] || fail "dovex.dll was not provisioned"
echo "the locked window was painted on weston; dovex.dll provisioned"
echo "PASS"

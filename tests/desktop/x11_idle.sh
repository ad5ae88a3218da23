#!/usr/bin/env bash
# Runs the X11 idle source test on its own Xvfb. Usage: x11_idle.sh PATH/TO/x11_idle_tests
# Exit 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
program=${1:?usage: x11_idle.sh PATH/TO/x11_idle_tests}
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../e2e/xserver.sh"
require_tools Xvfb xdotool
run_on_own_xserver 1024x768x24 "$program"

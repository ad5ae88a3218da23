#!/usr/bin/env bash
# Runs the window layout test on its own Xvfb, large enough for the windows at scale 2.
# Usage: hidpi.sh PATH/TO/hidpi_tests SCREENSHOT_FOLDER (QT_SCALE_FACTOR set by the caller).
# Exit 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
program=${1:?usage: hidpi.sh PATH/TO/hidpi_tests SCREENSHOT_FOLDER}
screens=${2:?usage: hidpi.sh PATH/TO/hidpi_tests SCREENSHOT_FOLDER}
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../e2e/xserver.sh"
require_tools Xvfb xdotool
run_on_own_xserver 2600x1700x24 "$program" "$screens"

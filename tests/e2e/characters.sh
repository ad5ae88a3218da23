#!/usr/bin/env bash
# Every character kept, with the real program under a virtual X server and a window manager,
# driven by keys and clicks only: a note holding characters code page 936 cannot hold (an
# emoji, a plane-2 ideograph) beside €, é and Chinese is typed, survives a switch through
# the list, a close and a restart, and a second close stores exactly what the restarted
# window showed. A SIGTERM right after a word is typed stores it too.
# Usage: characters.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER
# Exit 77 when a tool it needs is missing.
set -uo pipefail
# xdotool reads its text in the locale's encoding.
export LC_ALL=C.UTF-8
program=${1:?usage: characters.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER}
inspector=${2:?usage: characters.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER}
shots=${3:?usage: characters.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER}
for tool in Xvfb xdotool xmodmap openbox xprop import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid="" app_pid="" wm_pid=""
cleanup() {
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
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

password="Chars${RANDOM}pw"
text="😀𠀀€é中文记事Mixed𠀀😀"

# Every character the keyboard lacks gets a key of its own before anything is typed.
map_keys() {
  local text="$*" ch free=() mapped=" " i n=0 args=()
  mapfile -t free < <(xmodmap -pke | awk 'NF == 3 && $2 >= 128 { print $2 }')
  for ((i = 0; i < ${#text}; i++)); do
    ch=${text:i:1}
    [[ "$ch" == [[:ascii:]] ]] && continue
    [[ "$mapped" == *" $ch "* ]] && continue
    [ "$n" -lt "${#free[@]}" ] || fail "no free key left for $ch"
    args+=(-e "keycode ${free[n]} = $(printf 'U%04X' "'$ch")")
    mapped+="$ch "
    n=$((n + 1))
  done
  [ "$n" -eq 0 ] || xmodmap "${args[@]}" || fail "xmodmap could not map the characters"
}
map_keys "$text"

visible_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l; }
combo_pick() {
  local shown_before
  xdotool windowactivate --sync "$window"
  shown_before=$(visible_windows)
  xdotool mousemove --window "$window" 250 14 click 1
  wait_for 10 test "$(visible_windows)" -gt "$shown_before" || fail "the project list did not open"
  xdotool key "$1"
  sleep 0.3
  xdotool key Return
  wait_for 10 test "$(visible_windows)" -le "$shown_before" || fail "the project list did not close"
}
facts() { "$inspector" "$data_file" show "$password" 2>&1; }
first_project() { facts | awk -F '\t' '$1 == "project" { print $2; exit }'; }
note_of() { facts | awk -F '\t' -v p="$1" '$1 == "project" && $2 == p && $3 == "opens" { print $4 }'; }

# A data file with a password of its own.
set_first_password "$password"
project=$(first_project)
[ -n "$project" ] || fail "the data file holds no project: $(facts)"

# The note typed into the first project, then a switch away and back.
start
log_in "$password"
sleep 1
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" 400 300 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 60 "$text"
sleep 0.5
import -window "$window" "$shots/typed.png"
combo_pick End
combo_pick Home
stored=$(note_of "$project")
[ "$stored" = "$text" ] || fail "after the switch the note reads '$stored', typed was '$text'"
echo "the switch stored '$stored' exactly"

# A close, a restart, and a close again: it stores what the restarted window shows.
close_window
start
log_in "$password"
sleep 1
import -window "$window" "$shots/after-restart.png"
close_window
stored=$(note_of "$project")
[ "$stored" = "$text" ] || fail "after the restart the note reads '$stored', typed was '$text'"
echo "after a close and a restart the note still reads '$stored'"

# A request to stop (SIGTERM, as a session's end or a package upgrade sends it) right after a
# word was typed, well before the autosave's pause: the program stores it and ends cleanly.
start
log_in "$password"
sleep 1
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" 400 300 click 1
sleep 0.3
xdotool key ctrl+End
xdotool type --delay 20 "Stop"
kill -TERM "$app_pid"
wait_for 20 sh -c "! kill -0 $app_pid" || fail "the program did not end at SIGTERM"
wait "$app_pid"
status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status at SIGTERM"
stored=$(note_of "$project")
[ "$stored" = "${text}Stop" ] || fail "after SIGTERM the note reads '$stored', typed was '${text}Stop'"
echo "SIGTERM right after typing stored the word and ended with status 0"
echo "PASS"

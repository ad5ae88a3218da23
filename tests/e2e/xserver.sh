# Sourced by the end-to-end scripts: polling with a time limit, and a private X server.
# The sourcing script defines fail MESSAGE (prints and exits).

# wait_for SECONDS COMMAND...: polls COMMAND every 0.1 s; false when time runs out.
wait_for() {
  local tenths=$(($1 * 10)); shift
  for ((i = 0; i < tenths; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# start_xserver WORK [SCREEN]: starts Xvfb on a free display (its log in WORK), sets
# xvfb_pid and exports DISPLAY once the server answers. -noreset: a server that resets
# whenever its last client leaves refuses the next client for a moment (the check here is
# such a client).
start_xserver() {
  local work=$1 screen=${2:-1280x1024x24}
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$screen" 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
  wait_for 10 xdotool getdisplaygeometry || fail "Xvfb does not answer on $DISPLAY"
}

# editor_picture WINDOW FILE: the main window's editor, its first lines, as a picture (the
# clock line and the window's edges stay out).
editor_picture() { import -window "$1" -crop 600x110+4+34 +repage "$2"; }

# pictures_differ A B: more pixels differ than a blinking caret and a selection's edge make.
pictures_differ() {
  local ae
  ae=$(compare -metric AE "$1" "$2" null: 2>&1)
  awk -v n="$ae" 'BEGIN { exit !(n + 0 > 300) }'
}

# await_idle_lock WINDOW WORK LAST_INPUT: waits for the lock of a window left without input
# since LAST_INPUT (seconds since the epoch). The note's own content no longer tells (the
# autosave stores it seconds after typing pauses), so the editor is watched instead: it
# still shows the note 50 s after the last input and the lock notice by 80 s. Sets
# idle_for to the seconds the lock took; false when it did not come in that window.
await_idle_lock() {
  local window=$1 work=$2 last=$3
  editor_picture "$window" "$work/before-lock.png" || return 1
  while [ $(($(date +%s) - last)) -lt 50 ]; do sleep 1; done
  editor_picture "$window" "$work/at-50s.png" || return 1
  pictures_differ "$work/before-lock.png" "$work/at-50s.png" && {
    echo "the editor changed before 50 s without input"
    return 1
  }
  while [ $(($(date +%s) - last)) -lt 80 ]; do
    editor_picture "$window" "$work/lock-check.png" || return 1
    if pictures_differ "$work/before-lock.png" "$work/lock-check.png"; then
      idle_for=$(($(date +%s) - last))
      return 0
    fi
    sleep 0.5
  done
  echo "the editor still showed the note 80 s after the last input"
  return 1
}

# ---- driving the program (the scripts set work, app_pid and window; fail is theirs) ----

# start: runs "$work/program/talvenor" (its output in $work/app.log) and waits for its window,
# whose id goes to $window.
start() {
  "$work/program/talvenor" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_for 30 xdotool search --onlyvisible --pid "$app_pid" || fail "the window was not shown"
  window=$(xdotool search --onlyvisible --pid "$app_pid" | head -n1)
  xdotool windowactivate --sync "$window" 2>/dev/null
  sleep 0.5
}
# log_in PASSWORD: a click into the password box (which empties it), the password, Enter.
log_in() {
  xdotool windowactivate --sync "$window"
  xdotool mousemove --window "$window" 560 14 click 1
  xdotool type --delay 20 "$1"
  xdotool key Return
}
# dialog TITLE: waits for the window whose name holds TITLE and prints its id.
dialog() {
  wait_for 20 sh -c "xdotool search --onlyvisible --name '$1' | grep -q ." || return 1
  xdotool search --onlyvisible --name "$1" | head -n1
}
# gone TITLE: waits until no window's name holds TITLE.
gone() { wait_for 20 sh -c "! xdotool search --onlyvisible --name '$1' | grep -q ."; }
# set_first_password PASSWORD: on a new data file, the first login with the initial password
# and the new password set through the dialog; the program is ended afterwards.
set_first_password() {
  local first
  start
  log_in tq805317
  first=$(dialog 配置初始密码) || fail "the first login did not ask for a new password"
  xdotool windowactivate --sync "$first"
  xdotool type --delay 20 tq805317
  xdotool key Tab
  xdotool type --delay 20 "$1"
  xdotool key Tab
  xdotool type --delay 20 "$1"
  xdotool key Return
  gone 配置初始密码 || fail "the first-password dialog stayed"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null
  app_pid=""
}
# close_window: Alt+F4 through the window manager, as a user closes a window; the program
# must end by itself.
close_window() {
  xdotool windowactivate --sync "$window"
  xdotool key alt+F4
  wait_for 20 sh -c "! kill -0 $app_pid" || fail "the program did not end after Alt+F4"
  wait "$app_pid" 2>/dev/null
  app_pid=""
}

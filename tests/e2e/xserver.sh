# Sourced by every end-to-end and desktop script: the tools check, polling with a time limit,
# a private X server, and driving the program's windows with xdotool. The sourcing script
# defines fail MESSAGE (prints and exits). What a script needs otherwise it sets before the
# first call, never by a copy of a function:
#   focus_with   how a window gets the focus: windowactivate (default; through the window
#                manager, as a user's click) or windowfocus (no window manager runs)
#   type_delay   milliseconds between typed keys (default 20)
#   show_timeout seconds the program's window may take to show (default 30)

# require_tools TOOL...: exits 77 (the test is skipped) when one of them is not installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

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

# run_on_own_xserver SCREEN COMMAND...: runs COMMAND on an Xvfb of its own (screen size
# SCREEN, e.g. 1024x768x24) with a private XDG_RUNTIME_DIR and the xcb platform, and returns
# its exit status; the server and its folder go when the script ends.
run_on_own_xserver() {
  local screen=$1
  shift
  work=$(mktemp -d)
  xvfb_pid=""
  trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
  start_xserver "$work" "$screen"
  chmod 700 "$work"
  unset WAYLAND_DISPLAY
  XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$@"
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

# focus WINDOW: gives WINDOW the keyboard focus the script's way (focus_with).
focus() { xdotool "${focus_with:-windowactivate}" --sync "$1"; }

# start [FOLDER]: runs FOLDER/talvenor (default "$work/program"; its output in $work/app.log)
# and waits for its window, whose id goes to $window.
start() {
  "${1:-$work/program}/talvenor" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_for "${show_timeout:-30}" xdotool search --onlyvisible --pid "$app_pid" ||
    fail "the window was not shown (program $(kill -0 "$app_pid" 2>/dev/null && echo running || echo ended))"
  window=$(xdotool search --onlyvisible --pid "$app_pid" | head -n1)
  focus "$window" 2>/dev/null
  # The start-time backup runs after the first paint; the login waits for it anyway.
  sleep 0.5
}
# log_in PASSWORD: a click into the password box (which empties it), the password, Enter.
log_in() {
  focus "$window"
  xdotool mousemove --window "$window" 560 14 click 1
  xdotool type --delay "${type_delay:-20}" "$1"
  xdotool key Return
}
# shown TITLE: the id of a visible window whose name holds TITLE; false when there is none.
shown() { xdotool search --onlyvisible --name "$1" | head -n1; }
# dialog TITLE: waits for the window whose name holds TITLE and prints its id.
dialog() {
  wait_for 20 sh -c "xdotool search --onlyvisible --name '$1' | grep -q ." || return 1
  shown "$1"
}
# gone TITLE: waits until no window's name holds TITLE.
gone() { wait_for 20 sh -c "! xdotool search --onlyvisible --name '$1' | grep -q ."; }
# fill_password_dialog ID CURRENT NEW: the password dialog's three boxes and Enter, as the
# user types them.
fill_password_dialog() {
  focus "$1"
  xdotool type --delay "${type_delay:-20}" "$2"
  xdotool key Tab
  xdotool type --delay "${type_delay:-20}" "$3"
  xdotool key Tab
  xdotool type --delay "${type_delay:-20}" "$3"
  xdotool key Return
}
# set_first_password PASSWORD [FOLDER]: on a new data file, the first login with the initial
# password and the new password set through the dialog; the program is ended afterwards.
set_first_password() {
  local first
  start "${2:-}"
  log_in tq805317
  first=$(dialog 配置初始密码) || fail "the first login did not ask for a new password"
  fill_password_dialog "$first" tq805317 "$1"
  gone 配置初始密码 || fail "the first-password dialog stayed"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null
  app_pid=""
}
# close_window: Alt+F4 through the window manager, as a user closes a window; the program
# must end by itself.
close_window() {
  focus "$window"
  xdotool key alt+F4
  wait_for 20 sh -c "! kill -0 $app_pid" || fail "the program did not end after Alt+F4"
  wait "$app_pid" 2>/dev/null
  app_pid=""
}

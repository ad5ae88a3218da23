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

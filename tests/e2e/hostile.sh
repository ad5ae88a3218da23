#!/usr/bin/env bash
# Starts the real program under Xvfb on each damaged or foreign input of hostile_input's
# table and drives it as a user would (the right password and Enter, a right-click into the
# editor, Esc), then asks it to stop. Every case: the program neither crashes nor hangs
# (every wait is bounded), the data file and its backup are left as they were (byte for
# byte when the file is no note data file; every project row unchanged otherwise, and the
# backup never worse than the file), and an offscreen window on the same files shows the
# notice the case calls for.
# Usage: hostile.sh PATH/TO/talvenor PATH/TO/hostile_input [CASE...]
# Exit 77 when Xvfb or xdotool is missing.
set -uo pipefail
program=${1:?usage: hostile.sh PATH/TO/talvenor PATH/TO/hostile_input [CASE...]}
helper=${2:?usage: hostile.sh PATH/TO/talvenor PATH/TO/hostile_input [CASE...]}
shift 2
for tool in Xvfb xdotool sha256sum; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid="" app_pid="" mounted="" immutable=""
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  [ -n "$immutable" ] && chattr -i "$immutable" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0 tried=0 skipped=0
case_fail() {
  echo "FAIL [$name]: $*"
  [ -f "$case_dir/app.log" ] && sed 's/^/  app: /' "$case_dir/app.log" | tail -n 20
  failures=$((failures + 1))
}

fail() { echo "FAIL: $*"; exit 1; }

. "$(dirname "$0")/xserver.sh"

# shown_or_ended PID: the program shows its window, or has ended (no use waiting then).
shown_or_ended() {
  ! kill -0 "$1" 2>/dev/null || xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1
}

# fingerprint PATH: what a file is, byte for byte ("none", "dir", or size and digest; a
# symbolic link by where it points and what it points at).
fingerprint() {
  if [ -L "$1" ]; then echo "link to $(readlink "$1"): $(fingerprint "$(readlink -f "$1")")"
  elif [ -d "$1" ]; then echo "dir $(find "$1" | wc -l)"
  elif [ -f "$1" ]; then echo "$(stat -c %s "$1") $(sha256sum <"$1" | cut -c1-64)"
  else echo none; fi
}

# The server must answer before the first case starts.
start_xserver "$work"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY TALVENOR_EXIT_AFTER_SHOW TALVENOR_EXIT_AFTER_START_WORK

# guard KIND DIR: makes the data file or the program folder read-only in a way that binds
# root too (an immutable file, a read-only bind mount); false when the system allows none.
guard() {
  local kind=$1 dir=$2
  case "$kind" in
    immutable)
      if [ "$(id -u)" -eq 0 ]; then
        chattr +i "$dir/dovex.dll" 2>/dev/null || return 1
        immutable="$dir/dovex.dll"
      else
        chmod a-w "$dir/dovex.dll"
      fi ;;
    ro-folder)
      if [ "$(id -u)" -eq 0 ]; then
        mount --bind "$dir" "$dir" 2>/dev/null || return 1
        mounted="$dir"
        mount -o remount,ro,bind "$dir" 2>/dev/null || return 1
      else
        chmod a-w "$dir"
      fi ;;
  esac
  return 0
}
unguard() {
  [ -n "$mounted" ] && { umount "$mounted" 2>/dev/null; mounted=""; }
  [ -n "$immutable" ] && { chattr -i "$immutable" 2>/dev/null; immutable=""; }
  chmod -R u+w "$case_dir" 2>/dev/null
}

while IFS=$'\t' read -r name guard_kind password; do
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  case_dir="$work/$name"
  prog_dir="$case_dir/program" data_dir="$case_dir/xdg/Talvenor"
  mkdir -p "$prog_dir" "$data_dir" "$case_dir/config" "$case_dir/runtime"
  chmod 700 "$case_dir/runtime" "$data_dir"
  cp "$program" "$prog_dir/talvenor"
  if ! "$helper" make "$name" "$prog_dir" "$data_dir" >"$case_dir/make.log" 2>&1; then
    case_fail "could not make the case: $(cat "$case_dir/make.log")"; continue
  fi
  if [ "$guard_kind" != "-" ] && ! guard "$guard_kind" "$prog_dir"; then
    echo "SKIP [$name]: this system offers no $guard_kind that binds user $(id -u)"
    unguard; skipped=$((skipped + 1)); continue
  fi
  tried=$((tried + 1))
  failures_before=$failures
  data_before=$(fingerprint "$prog_dir/dovex.dll")
  backup_before=$(fingerprint "$data_dir/Datay.dll")
  records_before=$("$helper" records "$prog_dir/dovex.dll" 2>/dev/null)

  XDG_DATA_HOME="$case_dir/xdg" XDG_CONFIG_HOME="$case_dir/config" \
    XDG_RUNTIME_DIR="$case_dir/runtime" "$prog_dir/talvenor" >"$case_dir/app.log" 2>&1 &
  app_pid=$!
  if ! wait_for 60 shown_or_ended "$app_pid"; then
    case_fail "the window was not shown within 60 s"; kill -KILL "$app_pid"; app_pid=""; unguard; continue
  fi
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid"; case_fail "the program ended at the start (exit code $?)"; app_pid=""; unguard; continue
  fi
  window=$(xdotool search --onlyvisible --pid "$app_pid" | head -n1)

  # The right password and Enter, then a right-click into the editor and Esc.
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool mousemove --window "$window" 560 14 click 1
  xdotool type --delay 5 "$password"
  xdotool key Return
  sleep 1
  xdotool mousemove --window "$window" 400 300 click 3
  sleep 0.5
  xdotool key Escape
  sleep 0.5
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid"; case_fail "the program ended (exit code $?)"; app_pid=""; unguard; continue
  fi
  title=$(xdotool getwindowname "$window" 2>/dev/null | tr -d '\000-\037' | cut -c1-40)

  # Asked to stop, the program must end by itself, within bounds.
  kill -TERM "$app_pid"
  if ! wait_for 30 sh -c "! kill -0 $app_pid"; then
    case_fail "the program did not end within 30 s of SIGTERM"; kill -KILL "$app_pid"
  fi
  wait "$app_pid" 2>/dev/null; rc=$?; app_pid=""
  [ "$rc" -eq 0 ] || case_fail "the program ended with exit code $rc"

  data_after=$(fingerprint "$prog_dir/dovex.dll")
  backup_after=$(fingerprint "$data_dir/Datay.dll")
  if [ "$records_before" = none ]; then
    # No note data file: both files exactly as they were.
    [ "$data_after" = "$data_before" ] || case_fail "the data file changed: $data_before -> $data_after"
    [ "$backup_after" = "$backup_before" ] || case_fail "the backup changed: $backup_before -> $backup_after"
  else
    records_after=$("$helper" records "$prog_dir/dovex.dll" 2>/dev/null)
    [ "$records_after" = "$records_before" ] ||
      case_fail "the project rows changed: $records_before -> $records_after"
    backup_records=$("$helper" records "$data_dir/Datay.dll" 2>/dev/null)
    [ "$backup_records" = "$records_before" ] ||
      case_fail "the backup holds other rows than the data file: $backup_records"
  fi

  # What the editor shows, from an offscreen window on the same files.
  if ! "$helper" check "$name" "$prog_dir" "$data_dir" >"$case_dir/check.log" 2>&1; then
    case_fail "$(grep -m1 FAIL "$case_dir/check.log" || tail -n 3 "$case_dir/check.log")"
  elif [ "$records_before" = none ]; then
    [ "$(fingerprint "$prog_dir/dovex.dll")" = "$data_before" ] &&
      [ "$(fingerprint "$data_dir/Datay.dll")" = "$backup_before" ] ||
      case_fail "the offscreen window changed the files"
  fi
  unguard
  [ "$failures" -eq "$failures_before" ] && echo "ok [$name] guard=$guard_kind title=\"$title\""
done < <("$helper" list 2>/dev/null)

echo "hostile inputs tried: $tried, skipped: $skipped, failed: $failures"
[ "$failures" -eq 0 ] && [ "$tried" -gt 0 ] && echo PASS && exit 0
exit 1

#!/usr/bin/env bash
# What a core image of the locked program holds: the real program under a virtual X server
# and a window manager, driven only by keys and clicks, logs in, takes a note with a marker
# in Chinese and ASCII, selects and copies it, and locks after a real minute without input.
# A core image taken then (gcore) must hold neither the marker (UTF-8, UTF-16LE, code page
# 936), nor the password, nor the record passphrase, nor the AES round keys made from it.
# Usage: core_image.sh PATH/TO/talvenor PATH/TO/inspect_data_file PATH/TO/secret_forms
# Exit 77 when Xvfb, xdotool, xmodmap, openbox, xprop, gdb (gcore) or iconv is missing.
set -uo pipefail
# xdotool reads its text in the locale's encoding.
export LC_ALL=C.UTF-8
usage="usage: core_image.sh PATH/TO/talvenor PATH/TO/inspect_data_file PATH/TO/secret_forms"
program=${1:?$usage}
inspector=${2:?$usage}
secret_forms=${3:?$usage}
for tool in Xvfb xdotool xmodmap openbox xprop gdb gcore iconv od import compare; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid="" wm_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  # TALVENOR_E2E_KEEP=1 keeps the folder (and the core image) for a look after a failure.
  [ "${TALVENOR_E2E_KEEP:-}" = 1 ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log"
  exit 1
}

. "$(dirname "$0")/xserver.sh"

program_dir="$work/program"
mkdir -p "$program_dir" "$work/data" "$work/config" "$work/runtime" "$work/cache" "$work/tmp"
chmod 700 "$work/runtime"
cp "$program" "$program_dir/talvenor"
data_file="$program_dir/dovex.dll"

start_xserver "$work"
export QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp"
unset WAYLAND_DISPLAY TALVENOR_EXIT_AFTER_SHOW TALVENOR_EXIT_AFTER_START_WORK

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
  fail "openbox did not start: $(cat "$work/openbox.log")"

# The marker is found nowhere but in the note: its Chinese part and its ASCII part differ
# in UTF-8, UTF-16LE and code page 936.
password="Kern${RANDOM}v"
marker_zh="鹭洲夜读藏青简"
marker_ascii="Mk${RANDOM}${RANDOM}q"
marker="${marker_zh}${marker_ascii}"

# Every Chinese character gets a key of its own before anything is typed (see journey.sh:
# xdotool's own remapping per character lets Qt read the next character's key now and then).
map_keys() {
  local text="$*" ch keysym free=() mapped=" " i n=0 args=()
  mapfile -t free < <(xmodmap -pke | awk 'NF == 3 && $2 >= 128 { print $2 }')
  for ((i = 0; i < ${#text}; i++)); do
    ch=${text:i:1}
    [[ "$ch" == [[:ascii:]] ]] && continue
    [[ "$mapped" == *" $ch "* ]] && continue
    [ "$n" -lt "${#free[@]}" ] || fail "no free key left for $ch"
    keysym=$(printf 'U%04X' "'$ch")
    args+=(-e "keycode ${free[n]} = $keysym")
    mapped+="$ch "
    n=$((n + 1))
  done
  [ "$n" -eq 0 ] || xmodmap "${args[@]}" || fail "xmodmap could not map the characters"
}
map_keys "$marker"
echo "password $password, marker $marker"

# The first login sets the password the rest runs with; the window then only lets the
# program end, so it starts again.
set_first_password "$password" "$program_dir"

start "$program_dir"
log_in "$password"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the password did not log in"
[ -z "$(shown 配置初始密码)" ] || fail "the dialog asked for a new password again"

# The marker as the note's first line (the line the inspector shows), then everything
# selected and copied: the clipboard and the X11 selection are the program's now.
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" 400 300 click 1
sleep 0.3
xdotool key ctrl+Home
xdotool type --delay 40 "$marker"
xdotool key Return
xdotool type --delay 20 "$marker_ascii"
xdotool key Return
sleep 0.3
xdotool key ctrl+a
sleep 0.2
xdotool key ctrl+c
last_input=$(date +%s)

# The autosave stores the note seconds after typing pauses; the idle lock comes after a
# minute.
for ((i = 0; i < 15; i++)); do
  "$inspector" "$data_file" show "$password" 2>/dev/null | grep -qF "$marker" && break
  sleep 1
done
"$inspector" "$data_file" show "$password" 2>/dev/null | grep -qF "$marker" ||
  fail "the note was not stored after typing paused"
await_idle_lock "$window" "$work" "$last_input" || fail "no idle lock"
# The lock runs on in the same tick; give it time to settle.
sleep 3
kill -0 "$app_pid" 2>/dev/null || fail "the program ended at the lock"
echo "locked after $idle_for s without input; the note was stored"

# ---- the core image ----------------------------------------------------------------------

gcore -o "$work/core" "$app_pid" >"$work/gcore.log" 2>&1
core="$work/core.$app_pid"
if [ ! -s "$core" ]; then
  # The program makes itself undumpable; only a user allowed to trace any process (root,
  # CAP_SYS_PTRACE) can still take its image.
  [ "$(id -u)" -ne 0 ] && { echo "SKIP: gcore needs root for an undumpable process"; exit 77; }
  fail "gcore took no core image: $(cat "$work/gcore.log")"
fi

# byte_pattern ENCODING TEXT: TEXT in ENCODING as a pattern of byte escapes.
byte_pattern() {
  printf '%s' "$2" | iconv -f UTF-8 -t "$1" | od -An -v -tx1 | tr -s ' \n' ' ' |
    sed -e 's/^ //' -e 's/ $//' -e 's/ /\\x/g' -e 's/^/\\x/'
}
# hex_pattern HEX: hex digits as a pattern of byte escapes.
hex_pattern() { sed -e 's/../\\x&/g' <<<"$1"; }
# offsets_in FILE PATTERN: the offsets in FILE at which PATTERN (byte escapes) occurs. The
# file is read whole: grep reads lines, so a pattern holding a newline byte (a round key or
# a UTF-16 character may) was never found, not even in the probe.
offsets_in() {
  LC_ALL=C perl -0777 -ne 'BEGIN { $p = shift @ARGV } while (/$p/g) { print $-[0], " " }' \
    -- "$2" "$1"
}

forms=$("$secret_forms" "$password") || fail "secret_forms failed"
passphrase=$(sed -n 's/^passphrase //p' <<<"$forms")
[[ "$passphrase" =~ ^[0-9A-F]{32}$ ]] || fail "no record passphrase from secret_forms: $forms"

# The search itself must find what it looks for: a probe file with every form.
probe="$work/probe"
{
  for enc in UTF-8 UTF-16LE GB18030; do printf 'x'; printf '%s' "$marker" | iconv -t "$enc"; done
  printf '%s' "$passphrase" | iconv -t UTF-16LE
  # shellcheck disable=SC2059 # the byte escapes are the format
  printf "$(hex_pattern "$(sed -n 's/^enc-keys //p' <<<"$forms")")"
} >"$probe"

# name<TAB>pattern, one a line: every form that must not be in the image.
checks=""
for enc in UTF-8 UTF-16LE GB18030; do
  checks+="marker in $enc	$(byte_pattern "$enc" "$marker")"$'\n'
  checks+="marker's Chinese part in $enc	$(byte_pattern "$enc" "$marker_zh")"$'\n'
done
checks+="marker's ASCII part in UTF-16LE	$(byte_pattern UTF-16LE "$marker_ascii")"$'\n'
checks+="marker's ASCII part	$(byte_pattern UTF-8 "$marker_ascii")"$'\n'
for enc in UTF-8 UTF-16LE; do
  checks+="password in $enc	$(byte_pattern "$enc" "$password")"$'\n'
  checks+="record passphrase in $enc	$(byte_pattern "$enc" "$passphrase")"$'\n'
done
checks+="encryption round keys	$(hex_pattern "$(sed -n 's/^enc-keys //p' <<<"$forms")")"$'\n'
checks+="decryption round keys	$(hex_pattern "$(sed -n 's/^dec-keys //p' <<<"$forms")")"$'\n'

held=""
while IFS=$'\t' read -r name pattern; do
  [ -n "$name" ] || continue
  if [[ "$name" == marker\ in* ]] || [[ "$name" == "record passphrase in UTF-16LE" ]] ||
     [[ "$name" == "encryption round keys" ]]; then
    [ -n "$(offsets_in "$probe" "$pattern")" ] || fail "the search misses the $name"
  fi
  at=$(offsets_in "$core" "$pattern")
  [ -z "$at" ] || held+="  the $name at offset(s) $at"$'\n'
done <<<"$checks"

if [ -n "$held" ]; then
  echo "the core image of the locked program holds secrets:"
  printf '%s' "$held"
  echo "  (map an offset to its mapping with: readelf -l CORE; TALVENOR_E2E_KEEP=1 keeps it)"
  fail "secrets survived the lock"
fi
echo "PASS: the core image of the locked program holds no marker, password, passphrase or round key"

#!/usr/bin/env bash
# The whole journey of a user under the real program, a virtual X server and a window
# manager, driven only through the keyboard and the mouse: first start, the forced new
# password, a project added through the editor's menu, a note in Chinese and ASCII, a switch
# through the list, the lock after a real minute without input, a password change (F1), the
# compaction at a logged-in close, and the migration (F2) of a copy bound to another
# computer. The data file is read through the inspector after each step; at the end the
# note's text must not be found in plain form in any file the program left, and the files
# it made must be its user's alone. Screenshots of the main window go to SHOT_FOLDER:
# the locked start, a note open, the idle lock, the password change, a file bound elsewhere.
# Usage: journey.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER
# Exit 77 when Xvfb, xdotool, xmodmap, openbox, xprop, xwininfo, ImageMagick or iconv is
# missing.
set -uo pipefail
# xdotool reads its text in the locale's encoding.
export LC_ALL=C.UTF-8
program=${1:?usage: journey.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER}
inspector=${2:?usage: journey.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER}
shots=${3:?usage: journey.sh PATH/TO/talvenor PATH/TO/inspect_data_file SHOT_FOLDER}
magick=/usr/bin/convert
for tool in Xvfb xdotool xmodmap openbox xprop xwininfo import compare iconv stat "$magick"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
mkdir -p "$shots"
rm -f "$shots"/*.png
xvfb_pid="" wm_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  # TALVENOR_E2E_KEEP=1 keeps the folders for a look after a failure.
  [ "${TALVENOR_E2E_KEEP:-}" = 1 ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL (step $((passed + 1))): $*"
  [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log"
  exit 1
}
passed=0
step_done() { passed=$((passed + 1)); echo "step $passed passed: $*"; }

. "$(dirname "$0")/xserver.sh"

# poll SECONDS COMMAND...: the same every second, for checks that open the data file (more
# often could hold the program's write back while the file is read).
poll() {
  local n=$1; shift
  for ((i = 0; i < n; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 1
  done
  return 1
}

program_dir="$work/program"
mkdir -p "$program_dir" "$work/data" "$work/config" "$work/runtime" "$work/cache" "$work/tmp"
chmod 700 "$work/runtime"
cp "$program" "$program_dir/talvenor"
data_file="$program_dir/dovex.dll"

start_xserver "$work"
# Every folder the program (or the window manager) may write to is inside the work folder,
# so the search for the note's text at the end sees all of it.
export QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp"
unset WAYLAND_DISPLAY TALVENOR_EXIT_AFTER_SHOW TALVENOR_EXIT_AFTER_START_WORK

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
  fail "openbox did not start: $(cat "$work/openbox.log")"

# Passwords of the journey and the note's canary: a text found nowhere else, in Chinese
# and ASCII, that must never reach a file in plain form.
pass1="Journey${RANDOM}a"
pass2="Second${RANDOM}b"
pass3="Third${RANDOM}c"
token="Qz${RANDOM}${RANDOM}x"
canary_zh="雀鸣岭上听松涛"
canary="${canary_zh}${token}"
project="旅程笔记Trip"

# Every character of the journey's texts that the keyboard lacks gets a key of its own before
# anything is typed. xdotool would otherwise remap one spare key for each such character as
# it types, and a program that reads the new map late sees the next character instead.
map_keys() {
  local text="$*" ch keysym free=() mapped=" " i
  mapfile -t free < <(xmodmap -pke | awk 'NF == 3 && $2 >= 128 { print $2 }')
  local n=0 args=()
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

# ---- driving the program -------------------------------------------------------------

# start, log_in, shown, dialog, gone, fill_password_dialog and close_window: xserver.sh.

# shot NAME: the main window with its frame, and whatever lies over it (the password dialog),
# as a PNG in the screenshot folder. Taken from the screen: a window's own picture leaves
# black where another window covers it.
shot() {
  local info x y width height l r t b
  info=$(xwininfo -id "$window")
  x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  width=$(sed -n 's/^ *Width: *//p' <<<"$info")
  height=$(sed -n 's/^ *Height: *//p' <<<"$info")
  read -r l r t b < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed -e 's/.*= //' -e 's/,//g')
  l=${l:-0} r=${r:-0} t=${t:-0} b=${b:-0}
  import -window root -crop "$((width + l + r))x$((height + t + b))+$((x - l))+$((y - t))" +repage \
    "$shots/$1.png" || fail "no screenshot $1"
}

# editor_colour: the colour of the editor's background, away from any text, as "r,g,b".
editor_colour() {
  local geometry width height
  geometry=$(xdotool getwindowgeometry --shell "$window")
  width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
  height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
  import -window "$window" "$work/colour.png" &&
    "$magick" "$work/colour.png" -crop "1x1+$((width * 9 / 10))+$((height * 3 / 4))" +repage \
      -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
  rm -f "$work/colour.png"
}

# ---- reading the data file -------------------------------------------------------------

# facts FILE PASSWORD: what the inspector reads in FILE with PASSWORD.
facts() { "$inspector" "$1" show "$2" 2>&1; }
# has FACTS LINE: whether the inspector printed LINE exactly.
has() { grep -qxF -- "$2" <<<"$1"; }
# note_of FACTS PROJECT: the first line of PROJECT's note, when it opens.
note_of() { awk -F '\t' -v p="$2" '$1 == "project" && $2 == p && $3 == "opens" { print $4 }' <<<"$1"; }
closed_count() { grep -cP '^project\t.*\tclosed\t' <<<"$1"; }
open_count() { grep -cP '^project\t.*\topens\t' <<<"$1"; }
inode() { stat -c %i "$1"; }

# sound_with FILE PASSWORD: the file passes the integrity check, PASSWORD is its password,
# and every note opens with it.
sound_with() {
  local f
  f=$(facts "$1" "$2")
  has "$f" "sound yes" || fail "$1 is not sound: $f"
  has "$f" "password yes" || fail "$1 does not take the password $2: $f"
  [ "$(closed_count "$f")" -eq 0 ] || fail "a note of $1 does not open with $2: $f"
  [ "$(open_count "$f")" -gt 0 ] || fail "$1 holds no project: $f"
}

# only_with FILE PASSWORD OLD: OLD is not the file's password and opens none of its notes.
# A wrong key now and then turns a note into some other readable text, so a note counts as
# opened only when it reads as it does under PASSWORD.
only_with() {
  local good bad same
  good=$(facts "$1" "$2")
  bad=$(facts "$1" "$3")
  has "$bad" "password no" || fail "$3 still passes for $1: $bad"
  same=$(grep -xF -f <(grep -P '^project\t.*\topens\t.+' <<<"$good") <<<"$bad")
  [ -z "$same" ] || fail "a note of $1 still opens with $3: $same"
}

map_keys "$canary 第一行 $project"

# ---- the journey -----------------------------------------------------------------------

# 1. The first start provisions the data file; the window starts locked.
start "$program_dir"
wait_for 10 test -f "$data_file" || fail "dovex.dll was not provisioned"
sound_with "$data_file" tq805317
f=$(facts "$data_file" tq805317)
first_project=$(awk -F '\t' '$1 == "project" { print $2; exit }' <<<"$f")
[ -n "$first_project" ] || fail "the new data file lists no project"
shot 1-locked-start
step_done "first start provisioned dovex.dll; it opens with tq805317"

# 2. The initial password logs in and the dialog forces a new password.
log_in tq805317
first=$(dialog "配置初始密码") || fail "the first login did not ask for a new password"
fill_password_dialog "$first" tq805317 "$pass1"
gone "配置初始密码" || fail "the dialog stayed after a valid new password"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after the new password was set"
sound_with "$data_file" "$pass1"
f=$(facts "$data_file" "$pass1")
has "$f" "bound-here yes" || fail "the data file is not bound to this computer: $f"
only_with "$data_file" "$pass1" tq805317
step_done "the initial dialog set the new password; every note opens with it only"

# 3. Close, start again, log in with the new password.
close_window
start "$program_dir"
log_in "$pass1"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the new password did not log in"
shown "配置初始密码" | grep -q . && fail "the dialog asked for a new password again"
step_done "restarted; the new password logs in"

# 4. A project added through the editor's right-click menu and its input box.
xdotool windowactivate --sync "$window"
menus_before=$(xdotool search --onlyvisible --pid "$app_pid" | wc -l)
xdotool mousemove --window "$window" 400 300 click 3
wait_for 10 sh -c "[ \$(xdotool search --onlyvisible --pid $app_pid | wc -l) -gt $menus_before ]" ||
  fail "right-click in the editor showed no menu"
menu=$(xdotool search --onlyvisible --pid "$app_pid" | grep -vxF "$window" | tail -n1)
eval "$(xdotool getwindowgeometry --shell "$menu")"
# The first item, "新增一个项目类别", is the menu's top row.
xdotool mousemove "$((X + 40))" "$((Y + 12))"
sleep 0.3
xdotool click 1
ask=$(dialog "新增项目") || fail "the menu's first item asked for no name"
xdotool windowactivate --sync "$ask"
xdotool key ctrl+a
xdotool type --delay 30 "$project"
xdotool key Return
gone "新增项目" || fail "the input box stayed"
poll 10 sh -c "'$inspector' '$data_file' show '$pass1' | grep -qP '^project\\t$project\\topens'" ||
  fail "the project $project was not stored: $(facts "$data_file" "$pass1")"
welcome=$(note_of "$(facts "$data_file" "$pass1")" "$project")
[[ "$welcome" == *"新增项目“${project}”成功"* ]] || fail "the new project's note is not its welcome: $welcome"
step_done "added the project $project through the right-click menu"

# 5. A note in Chinese and ASCII, typed into the editor (the click empties the welcome).
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" 400 300 click 1
sleep 0.3
xdotool type --delay 40 "$canary 第一行"
xdotool key Return
xdotool type --delay 20 "second line, ASCII only"
# Stored by itself a moment after typing pauses, before any switch, lock or close.
poll 15 sh -c "'$inspector' '$data_file' show '$pass1' | grep -qF '$canary'" ||
  fail "the note was not stored after typing paused: $(facts "$data_file" "$pass1")"
step_done "typed a note in Chinese and ASCII; it was stored when typing paused"

# 6. Switch through Combo1: the note left is stored, and reads back exactly as typed.
# visible_windows: how many windows of the program are shown (the list's pop-up is one).
visible_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l; }
combo_pick() {
  local shown_before
  xdotool windowactivate --sync "$window"
  shown_before=$(visible_windows)
  xdotool mousemove --window "$window" 250 14 click 1
  # Keys go to the pop-up only once it is there, and typing goes on only once it is gone:
  # on a busy machine a key sent too early lands in the editor or the list.
  wait_for 10 test "$(visible_windows)" -gt "$shown_before" || fail "the project list did not open"
  xdotool key "$1"
  sleep 0.3
  xdotool key Return
  wait_for 10 test "$(visible_windows)" -le "$shown_before" || fail "the project list did not close"
}
combo_pick Home
poll 10 sh -c "'$inspector' '$data_file' show '$pass1' | grep -qF '$canary'" ||
  fail "switching did not store the note: $(facts "$data_file" "$pass1")"
note=$(note_of "$(facts "$data_file" "$pass1")" "$project")
[ "$note" = "$canary 第一行" ] || fail "the stored note reads '$note', typed was '$canary 第一行'"
sound_with "$data_file" "$pass1"
combo_pick End
sleep 1
shot 2-note-open
step_done "switched to $first_project and back through Combo1; the note was stored as typed"

# 7. A minute without input locks the window and stores the edit made before it.
xdotool key ctrl+Home
xdotool type --delay 20 "idle${token} "
last_input=$(date +%s)
poll 15 sh -c "'$inspector' '$data_file' show '$pass1' | grep -qF 'idle${token} $canary'" ||
  fail "the edit was not stored after typing paused: $(facts "$data_file" "$pass1")"
await_idle_lock "$window" "$work" "$last_input" || fail "no idle lock"
sound_with "$data_file" "$pass1"
# Locked: F1 opens nothing.
xdotool windowactivate --sync "$window"
xdotool key F1
sleep 1
shown "用户修改密码" | grep -q . && fail "F1 opened the password change in a locked window"
shot 3-idle-locked
step_done "locked after $idle_for s without input; the edit was stored; F1 does nothing"

# 8. Log in again; F1 changes the password through the dialog.
log_in "$pass1"
sleep 1
xdotool windowactivate --sync "$window"
xdotool key F1
change=$(dialog "用户修改密码") || fail "F1 after the new login opened no password change"
sleep 0.5
shot 4-password-dialog
fill_password_dialog "$change" "$pass1" "$pass2"
gone "用户修改密码" || fail "the password change stayed open"
sound_with "$data_file" "$pass2"
[ "$(note_of "$(facts "$data_file" "$pass2")" "$project")" = "idle${token} $canary 第一行" ] ||
  fail "the note changed in the password change: $(facts "$data_file" "$pass2")"
only_with "$data_file" "$pass2" "$pass1"
step_done "logged in again; F1 changed the password; every note opens with the new one only"

# 9. A window locked for good after the change ends at once at its close, not compacted.
before=$(inode "$data_file")
close_window
[ "$(inode "$data_file")" = "$before" ] || fail "the close after a password change replaced the data file"
sound_with "$data_file" "$pass2"
step_done "the close after the change ended the program without touching the file"

# 10. Restart: the old password is refused, the new one logs in; a close while logged in
#     compacts the file into a new one and leaves no Datay.tem.
start "$program_dir"
log_in "$pass1"
sleep 0.5
log_in "$pass2"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the program ended at the new password"
before=$(inode "$data_file")
close_window
[ "$(inode "$data_file")" != "$before" ] || fail "the close while logged in did not compact the file"
[ -e "$program_dir/Datay.tem" ] && fail "Datay.tem was left beside the data file"
sound_with "$data_file" "$pass2"
[ "$(note_of "$(facts "$data_file" "$pass2")" "$project")" = "idle${token} $canary 第一行" ] ||
  fail "the note changed in the compaction"
only_with "$data_file" "$pass2" "$pass1"
step_done "restarted; the new password logged in; the close compacted the file, no Datay.tem"

# 11. F2 on a copy of the program folder whose file is bound to another computer.
copy_dir="$work/program-copy"
cp -a "$program_dir" "$copy_dir"
copy_file="$copy_dir/dovex.dll"
"$inspector" "$copy_file" bind-elsewhere || fail "could not bind the copy elsewhere"
has "$(facts "$copy_file" "$pass2")" "bound-here no" || fail "the copy is still bound here"
start "$copy_dir"
log_in "$pass2"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the copy's program ended at the login"
colour=$(editor_colour)
[ "$colour" = "128,0,0" ] || fail "the window bound elsewhere is not dark red but $colour"
shot 5-bound-elsewhere
xdotool windowactivate --sync "$window"
xdotool key F2
migrate=$(dialog "用户数据迁移") || fail "F2 opened no migration"
fill_password_dialog "$migrate" "$pass2" "$pass3"
gone "用户数据迁移" || fail "the migration stayed open"
sound_with "$copy_file" "$pass3"
f=$(facts "$copy_file" "$pass3")
has "$f" "bound-here yes" || fail "the migrated copy is not bound here: $f"
only_with "$copy_file" "$pass3" "$pass2"
[ "$(note_of "$f" "$project")" = "idle${token} $canary 第一行" ] || fail "the migration changed the note"
close_window
sound_with "$data_file" "$pass2"
step_done "F2 migrated the copy bound elsewhere (dark red) to this computer and the new password"

# ---- secrets -------------------------------------------------------------------------

# byte_pattern ENCODING TEXT: TEXT in ENCODING as a pattern of byte escapes.
byte_pattern() {
  printf '%s' "$2" | iconv -f UTF-8 -t "$1" | od -An -v -tx1 | tr -s ' \n' ' ' |
    sed -e 's/^ //' -e 's/ $//' -e 's/ /\\x/g' -e 's/^/\\x/'
}
# plain_copies FOLDER...: the files under FOLDER that hold the canary, or a piece of it, in
# code page 936, UTF-8 or UTF-16 (either byte order).
plain_copies() {
  local enc piece pattern
  for piece in "$canary" "$canary_zh" "$token"; do
    for enc in CP936 UTF-8 UTF-16LE UTF-16BE; do
      pattern=$(byte_pattern "$enc" "$piece") || return 2
      files_holding "$pattern" "$@"
    done
  done | sort -u
}
# files_holding PATTERN FOLDER...: the files under FOLDER that hold PATTERN (byte escapes),
# each read whole. grep reads lines, so a pattern holding a newline byte was never found:
# 上 is 0A 4E in UTF-16LE, and the canary's Chinese part went unsearched in UTF-16.
files_holding() {
  local pattern=$1
  shift
  find "$@" -type f -print0 |
    LC_ALL=C xargs -0 -r perl -0777 -ne 'BEGIN { $p = shift @ARGV } print "$ARGV\n" if /$p/' \
      -- "$pattern"
}
# The search itself must find what it looks for.
mkdir -p "$work/probe"
for enc in CP936 UTF-8 UTF-16LE; do
  { printf 'x'; printf '%s' "$canary" | iconv -f UTF-8 -t "$enc"; } >"$work/probe/$enc"
done
{ printf 'x'; printf '%s' "$canary_zh" | iconv -f UTF-8 -t UTF-16BE; } >"$work/probe/zh-UTF-16BE"
{ printf 'x'; printf '%s' "$canary_zh" | iconv -f UTF-8 -t UTF-16LE; } >"$work/probe/zh-UTF-16LE"
[ "$(plain_copies "$work/probe" | wc -l)" -eq 5 ] || fail "the search for plain text misses it"
rm -rf "$work/probe"

found=$(plain_copies "$work")
[ -z "$found" ] || fail "the note's text is on disk in plain form: $found"
settings_file=$(find "$work/config" -name 'talvenor.conf' | head -n1)
[ -n "$settings_file" ] || fail "no settings file talvenor.conf under XDG_CONFIG_HOME"
backup="$work/data/Talvenor/Datay.dll"
for file in "$data_file" "$copy_file" "$backup" "$settings_file"; do
  [ -f "$file" ] || fail "$file is missing"
  mode=$(stat -c %a "$file")
  [ "$mode" = 600 ] || fail "$file has the rights $mode, not 600"
done
# Nor may any other file the program made be open to others.
open_to_others=$(find "$program_dir" "$copy_dir" "$work/data" "$work/config" "$work/runtime" \
  -type f ! -name talvenor -perm /077 -printf '%m %p\n')
[ -z "$open_to_others" ] || fail "files the program made are open to others: $open_to_others"
leftovers=$(find "$work" -name 'Datay.tem' -o -name '*-journal' -o -name '*.tmp*')
[ -z "$leftovers" ] || fail "temporary files were left: $leftovers"
step_done "the canary is in no file in CP936, UTF-8 or UTF-16; data file, backup, settings and every other file made are 0600"

echo "PASS: $passed steps"

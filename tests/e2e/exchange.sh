#!/usr/bin/env bash
# The way out and the way back in, with the real program under a virtual X server and a
# window manager, driven by keys and clicks only: three projects (a Chinese name, an emoji
# name, a name with / and :) are added and written, Ctrl+E exports every note to an
# encrypted archive through the program's own dialogs, 7z and bsdtar extract exactly the
# texts with the export password and nothing with a wrong one, and importing the archive
# gives three new projects with the same texts.
# Usage: exchange.sh PATH/TO/talvenor PATH/TO/inspect_data_file
# Exit 77 when a tool it needs is missing.
set -uo pipefail
# xdotool reads its text in the locale's encoding.
export LC_ALL=C.UTF-8
program=${1:?usage: exchange.sh PATH/TO/talvenor PATH/TO/inspect_data_file}
inspector=${2:?usage: exchange.sh PATH/TO/talvenor PATH/TO/inspect_data_file}

work=$(mktemp -d)
xvfb_pid="" app_pid="" wm_pid=""
cleanup() {
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  [ -n "${TALVENOR_E2E_KEEP:-}" ] && { echo "kept $work"; return; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log"; exit 1; }

. "$(dirname "$0")/xserver.sh"
require_tools Xvfb xdotool xmodmap openbox xprop 7z bsdtar

mkdir -p "$work/program" "$work/data" "$work/config" "$work/runtime" "$work/out"
chmod 700 "$work/runtime"
cp "$program" "$work/program/talvenor"
data_file="$work/program/dovex.dll"

start_xserver "$work"
export QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_RUNTIME_DIR="$work/runtime" HOME="$work"
unset WAYLAND_DISPLAY TALVENOR_EXIT_AFTER_SHOW TALVENOR_EXIT_AFTER_START_WORK
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
  fail "openbox did not start: $(cat "$work/openbox.log")"

password="Xchg${RANDOM}pw"
export_password="Out${RANDOM}-pass"
# Few characters outside ASCII in all: each needs a free key code, and there are 14.
names=("中文" "笑😀" "路径/名:称")
texts=("中文的记录, 第二" "emoji 😀 in a note" "a/b:c 路径记录 mixed")
# What the archive calls each project's file, and the name its import gets.
files=("中文.txt" "笑😀.txt" "路径_名_称.txt")
imported=("中文 (2)" "笑😀 (2)" "路径_名_称")

# Every character the keyboard lacks gets a key of its own before anything is typed
# (xdotool's own remapping per character lets Qt read the next character's key now and then).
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
map_keys "${names[*]}${texts[*]}"

facts() { "$inspector" "$data_file" show "$password" 2>&1; }
note_of() { facts | awk -F '\t' -v p="$1" '$1 == "project" && $2 == p && $3 == "opens" { print $4 }'; }
has_project() { facts | awk -F '\t' -v p="$1" '$1 == "project" && $2 == p { found = 1 } END { exit !found }'; }
note_is() { [ "$(note_of "$1")" = "$2" ]; }
project_count() { facts | awk -F '\t' '$1 == "project"' | wc -l; }

# menu_item N: the editor's right-click menu, its Nth enabled item chosen with the keys.
menu_item() {
  local shown_before i
  xdotool windowactivate --sync "$window"
  shown_before=$(xdotool search --onlyvisible --pid "$app_pid" | wc -l)
  xdotool mousemove --window "$window" 400 300 click 3
  wait_for 10 sh -c "[ \$(xdotool search --onlyvisible --pid $app_pid | wc -l) -gt $shown_before ]" ||
    fail "right-click in the editor showed no menu"
  for ((i = 0; i < $1; i++)); do
    xdotool key Down
  done
  xdotool key Return
}
# answer TITLE TEXT: types TEXT into the box of the window named TITLE and presses Enter.
answer() {
  local id
  id=$(dialog "$1") || fail "no window '$1' came up"
  xdotool windowactivate --sync "$id"
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 30 "$2"
  xdotool key Return
  gone "$1" || fail "the window '$1' stayed"
}
# acknowledge TITLE: the message of that title, closed with Enter; prints its id first.
acknowledge() {
  local id
  id=$(dialog "$1") || fail "no message '$1' came up"
  xdotool windowactivate --sync "$id"
  xdotool key Return
  gone "$1" || fail "the message '$1' stayed"
}

set_first_password "$password"
start
log_in "$password"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the login ended the program"
before=$(project_count)

# (The loops count with p: wait_for counts with i.)
# 1. Three projects added through the menu's first item, each with its text typed in.
for p in 0 1 2; do
  menu_item 1
  answer "新增项目" "${names[p]}"
  wait_for 10 has_project "${names[p]}" || fail "the project ${names[p]} was not stored: $(facts)"
  sleep 0.5
  xdotool windowactivate --sync "$window"
  xdotool mousemove --window "$window" 400 300 click 1 # empties the welcome notice
  sleep 0.3
  xdotool type --delay 40 "${texts[p]}"
  wait_for 15 note_is "${names[p]}" "${texts[p]}" ||
    fail "the note of ${names[p]} reads '$(note_of "${names[p]}")', typed was '${texts[p]}'"
done
echo "added three projects with their notes"

# 2. Ctrl+E from the editor: the login password again, the export password twice, the file.
xdotool windowactivate --sync "$window"
xdotool key ctrl+e
answer "确认登录密码" "$password"
id=$(dialog "导出全部记录") || fail "Ctrl+E showed no export dialog"
xdotool windowactivate --sync "$id"
sleep 0.3
xdotool type --delay 30 "$export_password"
xdotool key Tab
xdotool type --delay 30 "$export_password"
xdotool key Return
gone "导出全部记录" || fail "the export dialog stayed"
archive="$work/out/notes-export.zip"
answer "导出为加密压缩包" "$archive"
acknowledge "导出完成"
[ -f "$archive" ] || fail "no archive at $archive: $(ls -la "$work/out")"
mode=$(stat -c %a "$archive")
[ "$mode" = 600 ] || fail "the archive has the rights $mode, not 600"
echo "Ctrl+E exported to $archive"

# 3. 7z and bsdtar open it with the export password and give exactly the texts.
check_extracted() {
  local tool=$1 folder=$2 p got count
  count=$(find "$folder" -type f | wc -l)
  [ "$count" -eq $((before + 3)) ] || fail "$tool gave $count files, the data file holds $((before + 3)) projects"
  for p in 0 1 2; do
    [ -f "$folder/${files[p]}" ] || fail "$tool gave no ${files[p]}: $(ls "$folder")"
    got=$(cat "$folder/${files[p]}")
    [ "$got" = "${texts[p]}" ] || fail "$tool: ${files[p]} reads '$got', the note was '${texts[p]}'"
  done
  echo "$tool extracted exactly the texts"
}
7z x -y -p"$export_password" -o"$work/x7" "$archive" >"$work/7z.log" 2>&1 ||
  fail "7z could not extract: $(cat "$work/7z.log")"
check_extracted 7z "$work/x7"
mkdir -p "$work/xb"
bsdtar -xf "$archive" -C "$work/xb" --passphrase "$export_password" 2>"$work/bsdtar.log" ||
  fail "bsdtar could not extract: $(cat "$work/bsdtar.log")"
check_extracted bsdtar "$work/xb"

# A wrong password gets nothing of the texts.
7z x -y -p"wrong-$export_password" -o"$work/w7" "$archive" >"$work/7z-wrong.log" 2>&1 &&
  fail "7z extracted with a wrong password"
mkdir -p "$work/wb"
bsdtar -xf "$archive" -C "$work/wb" --passphrase "wrong-$export_password" 2>/dev/null &&
  fail "bsdtar extracted with a wrong password"
for p in 0 1 2; do
  grep -rqF -- "${texts[p]}" "$work/w7" "$work/wb" 2>/dev/null &&
    fail "a wrong password gave the text '${texts[p]}'"
done
echo "a wrong password extracts nothing"

# 4. The archive imported through the menu's import item: three new projects, same texts.
menu_item 6
answer "导入文本文件" "$archive"
answer "导入压缩包" "$export_password"
acknowledge "导入完成"
for p in 0 1 2; do
  got=$(note_of "${imported[p]}")
  [ "$got" = "${texts[p]}" ] || fail "the imported ${imported[p]} reads '$got', the note was '${texts[p]}': $(facts)"
done
[ "$(project_count)" -eq $((2 * (before + 3))) ] || fail "the import did not add every project once: $(facts)"
echo "importing the archive gave the projects back with the same texts"
close_window
echo "PASS"

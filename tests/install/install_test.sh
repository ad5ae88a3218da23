#!/usr/bin/env bash
# Installs the built program into a temporary HOME as a user would (tools/install.sh, the
# cmake install rule beneath ./run.sh --install), starts the installed copy, and removes it
# again: the program, its menu entry and its icons go; the data file and backup stay.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=${1:?usage: install_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: install_test.sh SOURCE_DIR BUILD_DIR}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
prefix="$home/.local/opt/talvenor"
apps="$home/.local/share/applications"
icons="$home/.local/share/icons/hicolor"

"$src/tools/install.sh" "$build" >"$home/install.log" 2>&1 || { cat "$home/install.log"; fail "install failed"; }
[ -x "$prefix/talvenor" ] || fail "the program is not in $prefix"
[ "$(stat -c %a "$prefix")" = 700 ] || fail "the program folder is not private"
entry="$apps/talvenor.desktop"
[ -f "$entry" ] || fail "no menu entry"
grep -qx "Exec=\"$prefix/talvenor\"" "$entry" || fail "the menu entry does not start the installed program: $(grep ^Exec "$entry")"
grep -q '^Name\[zh_CN\]=' "$entry" || fail "the menu entry has no Chinese name"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "the menu entry is not a valid desktop entry"
fi
for size in 16 24 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/talvenor.png"
  [ -s "$png" ] || fail "no ${size}x${size} icon"
  head -c 24 "$png" | od -An -tx1 | tr -d ' \n' | grep -q "^89504e47.*0000$(printf %04x "$size")0000$(printf %04x "$size")$" ||
    fail "the ${size}x${size} icon is not a PNG of that size"
done
[ -s "$icons/scalable/apps/talvenor.svg" ] || fail "no scalable icon"
echo "installed: program, menu entry, $(ls -d "$icons"/*/apps | wc -l) icon folders"

# The installed copy keeps its data file beside itself.
QT_QPA_PLATFORM=offscreen TALVENOR_EXIT_AFTER_SHOW=1 timeout 20 "$prefix/talvenor" >"$home/run.log" 2>&1 ||
  { cat "$home/run.log"; fail "the installed program did not start"; }
[ -s "$prefix/dovex.dll" ] || fail "the installed program made no data file beside itself"
sum_data=$(sha256sum <"$prefix/dovex.dll")
backup=$(find "$home/.local/share/Talvenor" -name Datay.dll 2>/dev/null | head -n1)
echo "the installed program started and made its data file"

"$src/tools/install.sh" --uninstall >"$home/uninstall.log" 2>&1 || { cat "$home/uninstall.log"; fail "uninstall failed"; }
[ ! -e "$prefix/talvenor" ] || fail "the program is still there"
[ ! -e "$entry" ] || fail "the menu entry is still there"
[ -z "$(find "$icons" -name 'talvenor.*' 2>/dev/null)" ] || fail "icons are still there"
[ "$(sha256sum <"$prefix/dovex.dll")" = "$sum_data" ] || fail "the data file was changed or removed"
[ -z "$backup" ] || [ -s "$backup" ] || fail "the backup was removed"
grep -q "dovex.dll" "$home/uninstall.log" || fail "uninstall does not say where the data file stays"
echo "uninstalled; the data file stays"

# A folder whose name holds a space and every character the menu entry's Exec line must
# quote or escape: the entry is valid, its Exec line names exactly the installed program,
# and the program starts from there.
odd="$home/opt/a b\"c\$d\`e\\f%g'h"
"$src/tools/install.sh" "$build" "$odd" >"$home/install-odd.log" 2>&1 ||
  { cat "$home/install-odd.log"; fail "install into $odd failed"; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "the menu entry for $odd is not a valid desktop entry"
fi
# Read back as a desktop would: the string value's \\ is one backslash; then the quotes go,
# a backslash takes the next character as it is, and %% is one %.
exec_line=$(grep -m1 '^Exec=' "$entry") || fail "no Exec line"
value=${exec_line#Exec=}
value=${value//\\\\/\\}
[ "${value:0:1}" = '"' ] && [ "${value: -1}" = '"' ] || fail "the Exec line is not one quoted argument: $exec_line"
value=${value:1:${#value}-2}
decoded=$(printf '%s' "$value" | sed -e 's/\\\(.\)/\1/g' -e 's/%%/%/g')
[ "$decoded" = "$odd/talvenor" ] || fail "the Exec line names another program: $exec_line (read as $decoded)"
tryexec=$(grep -m1 '^TryExec=' "$entry") || fail "no TryExec line"
tryexec=${tryexec#TryExec=}
[ "${tryexec//\\\\/\\}" = "$odd/talvenor" ] || fail "the TryExec line names another program: $tryexec"
QT_QPA_PLATFORM=offscreen TALVENOR_EXIT_AFTER_SHOW=1 timeout 20 "$decoded" >"$home/run-odd.log" 2>&1 ||
  { cat "$home/run-odd.log"; fail "the program installed in $odd did not start"; }
[ -s "$odd/dovex.dll" ] || fail "the program in $odd made no data file beside itself"
echo "installed into and started from a folder named $(basename "$odd")"
echo "PASS"

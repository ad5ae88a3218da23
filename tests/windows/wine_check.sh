#!/usr/bin/env bash
# Runs one check of the Windows calls program under Wine and compares its output with the
# Linux reference program's: equal files pass, any difference fails and is shown.
# Usage: wine_check.sh build EXE WORK SOURCE_ROOT SOURCES...   (compiles EXE, makes Wine's prefix)
#        wine_check.sh CHECK EXE WORK LINUX_REFERENCE          (one comparison)
# Exits 77 (skipped) where mingw-w64 or Wine is missing, or the system lacks what the
# check needs.
set -u
mode=$1
exe=$2
work=$3
cxx=${TALVENOR_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
wine=""
for w in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$w" >/dev/null; then
    wine=$(command -v "$w")
    break
  fi
done
if [ -z "$wine" ]; then
  [ "$mode" = build ] && rm -f "$exe"
  echo "Wine is missing: skipped"
  exit 77
fi
# Headless and quiet: no display, no debug channels, no Mono or Gecko installer prompts.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
unset WAYLAND_DISPLAY
mkdir -p "$work"

if [ "$mode" = build ]; then
  root=$4
  shift 4
  # A program left from an earlier build must not stand in for one that cannot be built.
  rm -f "$exe"
  if ! command -v "$cxx" >/dev/null; then
    echo "$cxx is missing: skipped"
    exit 77
  fi
  # A static program, so Wine needs no mingw runtime libraries.
  "$cxx" -std=c++20 -O1 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I "$root/src" -I "$root/tests" \
    -static -static-libgcc -static-libstdc++ -o "$exe" "$@" || exit 1
  # The first start builds Wine's prefix (10-30 s); the checks then share it.
  (cd "$work" && "$wine" cmd.exe /c exit >/dev/null 2>&1)
  [ -d "$WINEPREFIX/drive_c" ] || { echo "Wine could not make its prefix"; exit 1; }
  echo "built $exe; Wine prefix in $WINEPREFIX"
  exit 0
fi

reference=$4
if [ ! -f "$exe" ]; then
  echo "$exe was not built (mingw-w64 missing): skipped"
  exit 77
fi
dir="$work/$mode"
rm -rf "$dir"
mkdir -p "$dir"
"$reference" "$mode" "$dir/linux.txt" || { echo "the Linux reference failed"; exit 1; }
(cd "$dir" && "$wine" "$exe" "$mode" windows.txt)
status=$?
if [ $status -eq 77 ]; then
  echo "skipped: the Windows side lacks what this check needs"
  exit 77
fi
[ $status -eq 0 ] || { echo "the Windows calls program failed ($status)"; exit 1; }
if cmp -s "$dir/linux.txt" "$dir/windows.txt"; then
  echo "$mode: $(wc -l <"$dir/linux.txt") lines, Windows and Linux agree"
  exit 0
fi
echo "$mode: Windows and Linux differ on $(diff "$dir/linux.txt" "$dir/windows.txt" | grep -c '^<') lines (< Linux, > Windows):"
diff "$dir/linux.txt" "$dir/windows.txt" | head -60
exit 1

#!/usr/bin/env bash
# Compiles every source meant for Windows with mingw-w64 (-fsyntax-only) against the Qt and
# SQLite headers of this machine, with each target's include folders, definitions and
# warnings as CMake gives them (one .flags file per target, written by CMakeLists.txt).
# Usage: syntax_check.sh FLAGS_FOLDER WORK_FOLDER. Exits 77 (skipped) without mingw-w64.
set -u
flags_dir=$1
work=$2
cxx=${TALVENOR_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null; then
  echo "$cxx is missing: the Windows syntax check is skipped"
  exit 77
fi
mkdir -p "$work/system"
# /usr/include holds this system's C library, which must not stand in for Windows': of it
# only the headers of the libraries the Windows build takes too (SQLite, libzip and its
# zlib) are taken, from a folder of their own.
for h in sqlite3.h sqlite3ext.h zip.h zipconf.h zlib.h zconf.h; do
  [ -e "/usr/include/$h" ] && ln -sf "/usr/include/$h" "$work/system/$h"
done

# As in the real build, the folders of other projects (Qt, SQLite) are system folders
# (CMake passes an imported target's folders with -isystem): their headers' own warnings,
# among them the dllimport ones Qt's Linux headers give on Windows, are not ours to fix.
# Every warning of our own sources fails the check, as -Werror fails the real build.
common=(-std=c++20 -fsyntax-only -DUNICODE -D_UNICODE -Werror)
root=$(cd "$(dirname "$0")/../.." && pwd)

failed=0
checked=0
pids=()
logs=()
run() { # log file, then the compiler's arguments
  local log=$1
  shift
  "$cxx" "$@" >"$log" 2>&1
}
for f in "$flags_dir"/*.flags; do
  args=()
  sources=()
  while IFS= read -r line; do
    kind=${line%% *}
    value=${line#* }
    [ "$kind" = "$line" ] && continue
    [ -z "$value" ] && continue
    case $kind in
      I)
        if [ "$value" = /usr/include ]; then
          args+=(-isystem "$work/system")
        elif [[ "$value" == "$root"/* ]]; then
          args+=(-I "$value")
        else
          args+=(-isystem "$value")
        fi
        ;;
      D) args+=("-D$value") ;;
      W) args+=("$value") ;;
      S) sources+=("$value") ;;
    esac
  done <"$f"
  for s in "${sources[@]}"; do
    log="$work/$(basename "$f" .flags)-$(basename "$s").log"
    run "$log" "${common[@]}" "${args[@]}" "$s" &
    pids+=($!)
    logs+=("$log:$s")
    checked=$((checked + 1))
    # Two compilers at a time: the machine's cores are shared.
    if [ ${#pids[@]} -ge 2 ]; then
      if ! wait "${pids[0]}"; then
        failed=$((failed + 1))
        echo "FAILED: ${logs[0]#*:}"
        cat "${logs[0]%%:*}"
      fi
      pids=("${pids[@]:1}")
      logs=("${logs[@]:1}")
    fi
  done
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=$((failed + 1))
    echo "FAILED: ${logs[$i]#*:}"
    cat "${logs[$i]%%:*}"
  fi
done
echo "$checked sources meant for Windows checked with $cxx, $failed failed"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]

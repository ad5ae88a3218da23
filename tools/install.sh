#!/usr/bin/env bash
# Installs a built Talvenor for the desktop of the user running it, or removes it again.
#   tools/install.sh BUILD_DIR [PREFIX]      install (PREFIX: ~/.local/opt/talvenor)
#   tools/install.sh --uninstall [PREFIX]    remove the program, its menu entry and icons
# The program keeps its data file beside itself, so the data file and its lock live in
# PREFIX; the backup lives in the user's data folder. Uninstalling never removes either.
set -euo pipefail
data_home=${XDG_DATA_HOME:-$HOME/.local/share}

if [ "${1:-}" = "--uninstall" ]; then
  prefix=${2:-$HOME/.local/opt/talvenor}
  rm -f "$prefix/talvenor" "$data_home/applications/talvenor.desktop"
  for icon in "$data_home"/icons/hicolor/*/apps/talvenor.png "$data_home/icons/hicolor/scalable/apps/talvenor.svg"; do
    rm -f "$icon"
  done
  # The folder goes only when nothing of the user's is left in it.
  rmdir "$prefix" 2>/dev/null || true
  if [ -e "$prefix/dovex.dll" ]; then
    echo "Talvenor removed. Your data file stays: $prefix/dovex.dll"
  else
    echo "Talvenor removed."
  fi
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$data_home/applications" 2>/dev/null || true
  exit 0
fi

build=${1:?usage: tools/install.sh BUILD_DIR [PREFIX] | --uninstall [PREFIX]}
prefix=${2:-$HOME/.local/opt/talvenor}
mkdir -p "$prefix"
chmod 700 "$prefix"
cmake --install "$build" --prefix "$prefix"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data_home/applications" 2>/dev/null || true
echo "Talvenor installed in $prefix; start it from the applications menu or as $prefix/talvenor"

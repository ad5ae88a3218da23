#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Talvenor need,
# only those missing. Sourced by run.sh, test.sh and bench/run.sh.
talvenor_install_deps() {
  local pkgs=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins qt6-translations-l10n
    libsqlite3-dev libx11-dev libxss-dev
    libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
    clang libclang-rt-14-dev clang-format
    xvfb xauth xdotool x11-utils fonts-wqy-microhei dbus-daemon dbus time
    desktop-file-utils openbox imagemagick x11-xserver-utils e2fsprogs ccache python3 gdb
    libwayland-dev wayland-protocols plasma-wayland-protocols qt6-wayland sway weston wtype
    libzip-dev p7zip-full libarchive-tools faketime
  )
  local missing=()
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

# What the checks of the Windows build need (tests/windows): mingw-w64 for the syntax check
# and the Windows calls program, Wine to run it. Installed where the system offers them;
# where it does not, those checks report themselves skipped and the rest of the suite runs.
talvenor_install_windows_check_deps() {
  local pkgs=(g++-mingw-w64-x86-64-posix wine64 wine)
  local missing=()
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing for the Windows checks: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  { "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } ||
    echo "The Windows checks' tools could not be installed: those checks will be skipped"
  return 0
}

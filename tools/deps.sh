#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Talvenor need,
# only those missing. Sourced by run.sh, test.sh and bench/run.sh.
talvenor_install_deps() {
  local pkgs=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins
    libsqlite3-dev libx11-dev libxss-dev
    libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
    clang libclang-rt-14-dev clang-format
    xvfb xauth xdotool x11-utils fonts-wqy-microhei dbus-daemon dbus time
    desktop-file-utils openbox imagemagick x11-xserver-utils e2fsprogs ccache python3 gdb
    libzip-dev p7zip-full libarchive-tools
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

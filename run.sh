#!/usr/bin/env bash
# Installs what is missing, builds Talvenor in Release (build-release/) and starts it.
#   ./run.sh --install     builds, then installs it for this user (~/.local/opt/talvenor,
#                          a menu entry and icons); ./run.sh --uninstall removes them again
#                          and leaves the data file and its backup alone.
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" = "--uninstall" ]; then
  exec tools/install.sh --uninstall "${TALVENOR_PREFIX:-$HOME/.local/opt/talvenor}"
fi
. tools/deps.sh
talvenor_install_deps
# ccache, when the machine has it, keeps rebuilds of unchanged sources quick.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths inside the tree are hashed relative to it, so two clones share the cache.
  export CCACHE_BASEDIR="$PWD"
fi
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVENOR_BUILD_TESTS=OFF "${launcher[@]}"
cmake --build build-release -j "$(nproc 2>/dev/null || echo 2)" --target talvenor
if [ "${1:-}" = "--install" ]; then
  exec tools/install.sh build-release "${TALVENOR_PREFIX:-$HOME/.local/opt/talvenor}"
fi
program=build-release/src/app/talvenor
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built $program, but this session has no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Start it on a desktop, or under a virtual X server:" >&2
  echo "  xvfb-run -a $program" >&2
  exit 1
fi
# The data file dovex.dll is kept beside the program, in build-release/src/app/.
exec "$program" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds Talvenor in build/ and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
talvenor_install_deps
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DTALVENOR_BUILD_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" "$@"

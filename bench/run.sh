#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one BENCH line per figure. Each area has a
# script in bench/figures/ that runs its programs and prints its lines.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
talvenor_install_deps
# ccache, when the machine has it, keeps rebuilds of unchanged sources quick.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths inside the tree are hashed relative to it, so two clones share the cache.
  export CCACHE_BASEDIR="$PWD"
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVENOR_BUILD_BENCH=ON -DTALVENOR_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
export BENCH_BIN="$PWD/build-bench/bench"
for f in bench/figures/*.sh; do
  [ -e "$f" ] || continue
  bash "$f"
done

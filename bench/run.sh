#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one BENCH line per figure. Each area has a
# script in bench/figures/ that runs its programs and prints its lines.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
talvenor_install_deps
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVENOR_BUILD_BENCH=ON -DTALVENOR_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
export BENCH_BIN="$PWD/build-bench/bench"
for f in bench/figures/*.sh; do
  [ -e "$f" ] || continue
  bash "$f"
done

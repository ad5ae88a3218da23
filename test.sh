#!/usr/bin/env bash
# Installs what is missing, builds Talvenor in build/ and runs every test through CTest.
# When CI is set (or TALVENOR_SANITIZE=1), the whole suite is then built and run again
# under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
# In CI every C++ source is first checked against .clang-format (TALVENOR_CHECK_FORMAT=0
# skips that).
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
talvenor_install_deps
talvenor_install_windows_check_deps
jobs=$(nproc 2>/dev/null || echo 2)

# The formatting check, first because it is quick.
if [ -n "${CI:-}" ] && [ "${TALVENOR_CHECK_FORMAT:-1}" = 1 ]; then
  tools/check-format.sh
fi

# ccache, when the machine has it, keeps rebuilds of unchanged sources quick.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths inside the tree are hashed relative to it, so two clones share the cache.
  export CCACHE_BASEDIR="$PWD"
fi

# Every run of the suite sees the same desktop session whatever the machine's own is: no
# display of its own (the tests that need one start a private X server) and a private
# session bus that lives as long as the run.
private_session=(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS dbus-run-session --)

# The benches are built too (not run: their figures need a quiet machine), so a change
# that breaks one is seen here rather than at the next measurement.
cmake -S . -B build -G Ninja -DTALVENOR_BUILD_TESTS=ON -DTALVENOR_BUILD_BENCH=ON "${launcher[@]}"
cmake --build build -j "$jobs"
"${private_session[@]}" ctest --test-dir build --output-on-failure -j "$jobs" "$@"

if [ -n "${CI:-}" ] || [ "${TALVENOR_SANITIZE:-}" = 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVENOR_SANITIZE=ON -DTALVENOR_BUILD_TESTS=ON "${launcher[@]}"
  cmake --build build-asan -j "$jobs"
  # The soak runs (the fuzz targets carry their own sanitizers, the kill harnesses want
  # the plain build's speed) and the Windows checks already ran above.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp":print_suppressions=0 \
    "${private_session[@]}" ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'soak|windows' "$@"
fi

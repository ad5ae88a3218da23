#!/usr/bin/env bash
# A short bounded run of every libFuzzer target: configures and builds fuzz/ with clang
# in BUILD_DIR, seeds each target with a few typical inputs, and runs each for a few
# seconds. Fails on any crash, sanitizer report or broken invariant.
# Usage: CXX=clang++ fuzz/smoke.sh BUILD_DIR [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: smoke.sh BUILD_DIR [SECONDS]}"
seconds="${2:-5}"
export CXX="${CXX:-clang++}"

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
mkdir -p "$build"
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE= -DTALVENOR_FUZZ_OPTIMIZE=OFF \
      -DCMAKE_CXX_COMPILER="$CXX" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j 2 >"$build/build.log" 2>&1 || { tail -50 "$build/build.log"; exit 1; }

# Seeds, written as UTF-16 code units (the text targets read their input that way; the
# byte targets take them as bytes). Every target starts from the same few.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }
utf16 "" >"$seeds/empty"
utf16 "0123456789abcdefABCDEF" >"$seeds/digits"
utf16 "9F86D081884C7D659A2FEAA0C55AD015  A3BF4F1B2B0B822CD15D6C15B0F00A08" >"$seeds/stored"
utf16 "KaocLa0c>aMb2aGc" >"$seeds/scrambled"
utf16 "中文记录，€é 😀" >"$seeds/chinese"
head -c 96 /dev/urandom >"$seeds/random" 2>/dev/null || printf 'random' >"$seeds/random"

status=0
for target in "$build"/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  name="$(basename "$target")"
  corpus="$build/corpus/$name"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  cp "$seeds"/* "$corpus/"
  if "$target" "$corpus" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
       -timeout=10 -print_final_stats=0 -artifact_prefix="$build/$name-" \
       >"$build/$name.log" 2>&1; then
    echo "fuzz $name: ok ($(grep -c '' "$build/$name.log") log lines)"
  else
    echo "fuzz $name: FAILED"
    tail -40 "$build/$name.log"
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as the project's .clang-format says,
# without changing a file: lists each file that differs and fails if any does. test.sh runs
# it in CI. Usage: tools/check-format.sh  (CLANG_FORMAT names another clang-format)
set -euo pipefail
cd "$(dirname "$0")/.."

# The version CI installs (Debian 12's clang-format is 14): another version may format
# the same file differently, so it is taken when present.
clang_format="${CLANG_FORMAT:-}"
if [ -z "$clang_format" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then
      clang_format="$candidate"
      break
    fi
  done
fi
if [ -z "$clang_format" ]; then
  echo "check-format: clang-format is not installed (tools/deps.sh installs it)" >&2
  exit 1
fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ sources found (not a git checkout?)" >&2
  exit 1
fi

status=0
bad=()
for f in "${files[@]}"; do
  if ! "$clang_format" --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
    status=1
  fi
done
if [ $status -ne 0 ]; then
  echo "check-format: ${#bad[@]} of ${#files[@]} files differ from .clang-format ($clang_format):"
  printf '  %s\n' "${bad[@]}"
  echo "Run: $clang_format -i <file>"
else
  echo "check-format: ${#files[@]} files formatted"
fi
exit $status

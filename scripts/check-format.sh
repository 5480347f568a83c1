#!/usr/bin/env bash
# Checks every C and C++ source of the project against .clang-format
# (clang-format --dry-run -Werror), one file at a time, and ends with the
# line "format: N passed, N failed"; exits non-zero when a file is not
# formatted. `scripts/check-format.sh --fix` formats them in place instead.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed"
  echo "format: 0 passed, 1 failed"
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp')
else
  mapfile -t files < <(find . \( -path ./build -o -name node_modules \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||' | sort)
fi
if [[ "${1:-}" == --fix ]]; then
  clang-format -i -- "${files[@]}"
  exit $?
fi
passed=0
failed=0
for f in "${files[@]}"; do
  [[ -f "$f" ]] || continue
  if clang-format --dry-run -Werror -- "$f" 2>/dev/null; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "not formatted: $f (clang-format --dry-run $f shows where)"
  fi
done
echo "format: ${passed} passed, ${failed} failed"
((failed == 0))

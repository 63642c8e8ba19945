#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted by .clang-format, or when
# clang-tidy (.clang-tidy) reports a finding in src/.
#   bash scripts/lint.sh          check
#   bash scripts/lint.sh --fix    reformat the tree in place (tidy findings stay to fix by hand)
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t FILES < <(git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' \
  'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'python/*.cpp' | sort -u)

if [[ "${1:-}" == --fix ]]; then
  clang-format -i "${FILES[@]}"
  exit 0
fi

status=0
if ! clang-format --dry-run --Werror "${FILES[@]}"; then
  echo "Formatting differs from .clang-format: run 'bash scripts/lint.sh --fix'." >&2
  status=1
fi

BUILD=${LINT_BUILD_DIR:-build}
if [[ ! -f "$BUILD/compile_commands.json" ]]; then
  cmake -S . -B "$BUILD" >/dev/null
fi
mapfile -t SOURCES < <(git ls-files -co --exclude-standard -- 'src/*.cpp' | sort -u)
if ! printf '%s\n' "${SOURCES[@]}" |
    xargs -P "$(nproc)" -n 4 clang-tidy -p "$BUILD" --quiet --header-filter="^$PWD/src/" 2>/dev/null >"$BUILD/tidy.log"; then
  status=1
fi
if grep -E 'warning:|error:' "$BUILD/tidy.log" >/dev/null; then
  cat "$BUILD/tidy.log" >&2
  echo "clang-tidy reported findings in src/." >&2
  status=1
fi
exit $status

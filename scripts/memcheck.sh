#!/usr/bin/env bash
# Runs the library tests (everything but the end-to-end viewer tests) under
# valgrind memcheck, one test program at a time, and fails on any invalid
# access, use of uninitialised memory or leak. Uses the build in BUILD
# (default build), which must exist; logs go to BUILD/memcheck/.
#
#   bash scripts/memcheck.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
if ! command -v valgrind >/dev/null; then
  echo "Error: valgrind not found (apt-get install valgrind)." >&2
  exit 1
fi
[[ -d $BUILD ]] || { echo "Error: no build in $BUILD; build first." >&2; exit 1; }

ROOT=$PWD
BUILD=$(cd "$BUILD" && pwd)
LOGS=$BUILD/memcheck
mkdir -p "$LOGS"
export LW_SOURCE_DIR=$ROOT LW_BINARY_DIR=$BUILD
status=0
for t in "$BUILD"/test_*; do
  [[ -x $t && -f $t ]] || continue
  name=$(basename "$t")
  [[ $name == *e2e* ]] && continue
  rc=0
  (cd "$BUILD" && valgrind --tool=memcheck --leak-check=full \
     --show-leak-kinds=definite,indirect,possible \
     --errors-for-leak-kinds=definite,indirect,possible \
     --suppressions="$ROOT/scripts/memcheck.supp" --error-exitcode=42 \
     --log-file="memcheck/$name.log" "./$name" >"memcheck/$name.out" 2>&1) || rc=$?
  errors=$(grep -h 'ERROR SUMMARY' "$LOGS/$name.log" | tail -1 | sed 's/^==[0-9]*== //')
  tests=$(tail -n 1 "$LOGS/$name.out")
  case $rc in
    0) verdict=clean ;;
    42) verdict=MEMCHECK; status=1 ;;
    *) verdict="tests failed (exit $rc)"; status=1 ;;
  esac
  echo "$name: $verdict; $errors; $tests"
done
exit $status

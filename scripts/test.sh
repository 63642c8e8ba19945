#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with CTest: once in the
# normal build and once built with AddressSanitizer and UndefinedBehaviorSanitizer (with
# leak detection); the Python module's tests with pytest in the normal build, and the
# package installed with pip into a fresh virtual environment. Then checks
# formatting and clang-tidy findings and runs every fuzz harness for a short bounded time.
# Fails when any of these fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

JOBS=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS"
bash scripts/lint.sh
ctest --test-dir build --output-on-failure -j"$JOBS"

# The Python module's tests, with Debian's interpreter, for which the module is built. A
# module that was not built fails here rather than being skipped, and so does a run that
# collects no test (pytest's exit status 5).
if ! compgen -G "build/python/lineweave*.so" >/dev/null; then
  echo "Error: the Python module was not built (see the 'lineweave Python module' line of cmake)." >&2
  exit 1
fi
/usr/bin/python3 -m pytest -p no:cacheprovider python/tests

# The Python package as a user installs it: pip, offline, into a fresh virtual environment,
# imported from outside the checkout (its CMake build folder build/python-package is reused).
CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" bash scripts/check_package.sh

# Sanitizer build of the library tests. The end-to-end tests (the window and
# the off-screen renderer, all named *E2E*) run only in the normal build: the
# GL driver's own allocations are not ours to check.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLINEWEAVE_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS" -E 'E2E|e2e'

# Each libFuzzer harness replays its seed corpus and kept crash inputs, then
# explores for a short while, so a regression in the readers shows here.
bash scripts/fuzz.sh "${LW_FUZZ_SECONDS:-30}"

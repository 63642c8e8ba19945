#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with CTest:
# once in the normal build and once built with AddressSanitizer and
# UndefinedBehaviorSanitizer (with leak detection). Then checks formatting and
# clang-tidy findings and runs every fuzz harness for a short bounded time.
# Fails when any of these fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

JOBS=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS"
bash scripts/lint.sh
ctest --test-dir build --output-on-failure -j"$JOBS"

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

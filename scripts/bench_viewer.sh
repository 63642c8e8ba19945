#!/usr/bin/env bash
# Measures the window while the bundled example is processed (bench/bench_viewer.cpp):
# frames per second during the computation and the time from space to the stripes, the
# time from +, ( and Tab to a new picture and Tab's frame rate, against a baseline viewer
# build when one is given (--keys-only: only the keys and the animation).
#
#   bash scripts/bench_viewer.sh [--baseline /ABSOLUTE/BUILD_DIR] [--repeats N] [--keys-only]
#
# Runs on cores 0-3 (CORES overrides), the viewer, its Xvfb and the reader alike.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINEWEAVE_BENCH=ON >/dev/null
cmake --build build-bench -j4 --target bench_viewer lineweave
taskset -c "${CORES:-0-3}" build-bench/bench_viewer --viewer "$PWD/build-bench" "$@"

#!/usr/bin/env bash
# Builds the benchmarks and runs the whole-pipeline benchmark on generated
# meshes (about 10 thousand, 100 thousand and 1 million triangles, closed and
# with boundary), once restricted to two cores and once on all cores.
#
#   bash scripts/bench.sh                      # everything (takes a while)
#   bash scripts/bench.sh --sizes 0,1 --repeats 5
#
# Extra arguments go to bench_pipeline (see bench/bench_pipeline.cpp).
# Results are printed and kept in build-bench/bench-2cores.txt and
# build-bench/bench-allcores.txt. Generated meshes are cached in /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINEWEAVE_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target bench_pipeline bench_contention

BENCH=build-bench/bench_pipeline
echo "== two cores (taskset -c 0,1)"
taskset -c 0,1 "$BENCH" "$@" | tee build-bench/bench-2cores.txt
echo "== all $(nproc) cores"
"$BENCH" "$@" | tee build-bench/bench-allcores.txt

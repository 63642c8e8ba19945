#!/usr/bin/env bash
# Builds the benchmarks and runs the whole-pipeline benchmark on generated
# meshes, once restricted to two cores and once on all cores.
#
#   bash scripts/bench.sh                      # quick: about 10 and 100 thousand triangles, once each
#   bash scripts/bench.sh --full               # also about a million, closed and with boundary,
#                                              # medians of 3 runs (takes a quarter of an hour or more)
#   bash scripts/bench.sh --sizes 0,1 --repeats 5
#
# Other arguments go to bench_pipeline (see bench/bench_pipeline.cpp) and take
# precedence over the quick or full settings. Results are printed and kept in
# build-bench/bench-2cores.txt and build-bench/bench-allcores.txt. Generated
# meshes and written files go to a temporary folder of this run's own, removed
# when it ends, however it ends; stopping the script (Ctrl-C, kill) stops the
# benchmark and its child processes with it.
set -euo pipefail
cd "$(dirname "$0")/.."

MODE=(--sizes 0,1 --repeats 1)
ARGS=()
for a in "$@"; do
  if [[ "$a" == --full ]]; then
    MODE=(--sizes 0,1,2 --repeats 3)
  else
    ARGS+=("$a")
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lineweave-bench.XXXXXXXX")
CHILD=
cleanup() {
  # The running benchmark leads a process group of its own: end the group, so
  # that the processes it started end too.
  if [[ -n "$CHILD" ]]; then
    kill -TERM -- "-$CHILD" 2>/dev/null || true
    wait "$CHILD" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Runs a command in a new process group (its id is the command's pid) and
# waits for it; a trapped signal interrupts the wait and the EXIT trap ends it.
run_group() {
  setsid "$@" &
  CHILD=$!
  local status=0
  wait "$CHILD" || status=$?
  CHILD=
  return "$status"
}

bash scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINEWEAVE_BENCH=ON >/dev/null
cmake --build build-bench -j"${JOBS:-$(nproc)}" --target bench_pipeline bench_contention

BENCH=build-bench/bench_pipeline
echo "== two cores (taskset -c 0,1)"
run_group bash -c 'taskset -c 0,1 "$@" | tee build-bench/bench-2cores.txt' bench \
  "$BENCH" "${MODE[@]}" --out "$WORK" ${ARGS[@]+"${ARGS[@]}"}
echo "== all $(nproc) cores"
run_group bash -c '"$@" | tee build-bench/bench-allcores.txt' bench \
  "$BENCH" "${MODE[@]}" --out "$WORK" ${ARGS[@]+"${ARGS[@]}"}

#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang in build-fuzz and runs each of them
# for SECONDS (default 30), side by side, one process each (LW_FUZZ_WORKERS
# processes each when set). Every harness first replays its seed corpus
# (tests/corpus/<harness>) and the kept crash inputs
# (tests/corpus/regressions/<harness>). New inputs collect in
# build-fuzz/corpus/<harness>; a crash leaves its input in
# build-fuzz/artifacts/<harness>/ (kept across runs) and makes the script fail.
#
#   bash scripts/fuzz.sh          # 30 s per harness
#   bash scripts/fuzz.sh 600      # ten minutes per harness
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_HARNESS=${1:-30}
WORKERS=${LW_FUZZ_WORKERS:-1}
BUILD=build-fuzz
HARNESSES=(fuzz_obj fuzz_state fuzz_tga fuzz_meshimport fuzz_strokes)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "Error: clang++ not found; the fuzz harnesses need clang (apt-get install clang)." >&2
  exit 1
fi

CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINEWEAVE_FUZZ=ON \
  -DLINEWEAVE_VIEWER=OFF >/dev/null
cmake --build "$BUILD" -j"${LW_FUZZ_BUILD_JOBS:-8}" --target "${HARNESSES[@]}"

declare -A MAX_LEN=([fuzz_obj]=16384 [fuzz_state]=512 [fuzz_tga]=4096 [fuzz_meshimport]=16384 [fuzz_strokes]=4096)
declare -A DICT=([fuzz_obj]=fuzz/obj.dict [fuzz_state]=fuzz/state.dict
                 [fuzz_meshimport]=fuzz/meshimport.dict)
# Memory limits in MB. The mesh readers check every count against the file's size before
# they reserve anything, so an input of at most MAX_LEN bytes never needs much: far below
# the default, where a count taken on trust (1e9 vertices) is caught as it is allocated.
declare -A RSS_LIMIT=([fuzz_meshimport]=512)
declare -A MALLOC_LIMIT=([fuzz_meshimport]=64)

run_harness() {
  local h=$1
  local corpus=$BUILD/corpus/$h artifacts=$BUILD/artifacts/$h/
  mkdir -p "$corpus" "$artifacts" tests/corpus/regressions/"$h"
  local args=(-max_total_time="$SECONDS_PER_HARNESS" -max_len="${MAX_LEN[$h]}" -timeout=20
              -rss_limit_mb="${RSS_LIMIT[$h]:-2048}" -print_final_stats=1
              -artifact_prefix="$artifacts")
  [[ -n "${MALLOC_LIMIT[$h]:-}" ]] && args+=(-malloc_limit_mb="${MALLOC_LIMIT[$h]}")
  [[ -n "${DICT[$h]:-}" ]] && args+=(-dict="${DICT[$h]}")
  ((WORKERS > 1)) && args+=(-fork="$WORKERS" -ignore_crashes=0)
  UBSAN_OPTIONS=print_stacktrace=1 "$BUILD/$h" "${args[@]}" \
    "$corpus" tests/corpus/"$h" tests/corpus/regressions/"$h" >"$BUILD/$h.log" 2>&1
}

mkdir -p "$BUILD"
# Crash inputs of earlier runs stay; the ones listed below are newer than this.
STAMP=$BUILD/fuzz-run.stamp
touch "$STAMP"
declare -A PIDS
for h in "${HARNESSES[@]}"; do
  run_harness "$h" &
  PIDS[$h]=$!
done

status=0
for h in "${HARNESSES[@]}"; do
  if wait "${PIDS[$h]}"; then result=ok; else result=CRASH; status=1; fi
  # The final statistics of a single process, or the last progress line of
  # a forking run ("#1234: cov ...").
  execs=$(grep -h 'stat::number_of_executed_units' "$BUILD/$h.log" | awk '{print $2}' | tail -1)
  [[ -n $execs ]] || execs=$(grep -oE '^#[0-9]+' "$BUILD/$h.log" | tail -1 | tr -d '#')
  corpus=$(find "$BUILD/corpus/$h" -type f | wc -l)
  echo "$h: $result, $execs executions in ${SECONDS_PER_HARNESS} s, corpus $corpus inputs" \
       "(log $BUILD/$h.log)"
  if [[ $result == CRASH ]]; then
    find "$BUILD/artifacts/$h" -type f -newer "$STAMP" | sed 's/^/  input: /'
    echo "  keep it as a regression: copy it to tests/corpus/regressions/$h/ once fixed"
  fi
done
exit $status

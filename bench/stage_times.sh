#!/usr/bin/env bash
# The --timings stage table of whole lineweave-batch runs, several builds side
# by side: the median of each stage over the runs, runs interleaved across the
# builds, all on the same pinned cores.
#
#   bash bench/stage_times.sh [--cores 0,1] [--runs 3] [--busy N] MESH "OPTIONS" BATCH...
#
# --busy N keeps N busy loops on the same cores during the runs.
set -euo pipefail
# shellcheck source=side_by_side.sh
source "$(dirname "$0")/side_by_side.sh"
for ((r = 0; r < runs; r++)); do
  for ((b = 1; b <= $#; b++)); do
    # shellcheck disable=SC2086
    taskset -c "$cores" "${!b}" "$mesh" "$work/out.obj" $options --timings >"$work/log" 2>&1 ||
      { cat "$work/log" >&2; exit 1; }
    # Stage lines: name, seconds, calls; "other" and "total" have no call count.
    sed -n '/^stage /,$p' "$work/log" | tail -n +2 |
      awk -v b="$b" '{ n = NF; if ($n ~ /^[0-9]+$/ && NF > 2) n--; name = $1; for (i = 2; i < n; i++) name = name "_" $i; print b, name, $n }' >>"$work/all"
  done
done
echo "mesh $(basename "$mesh"), options '${options}', cores $cores, $busy busy loop(s), median of $runs runs (s)"
awk -v nb=$# '
  { key = $2; if (!(key in order)) { order[key] = ++nk; names[nk] = key }
    v[key, $1, ++c[key, $1]] = $3 }
  function median(key, b,   n, i, j, t, a) {
    n = c[key, b]; for (i = 1; i <= n; i++) a[i] = v[key, b, i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    printf "  %-36s", "stage"; for (b = 1; b <= nb; b++) printf " %9s", "build " b; printf "\n"
    for (k = 1; k <= nk; k++) {
      printf "  %-36s", names[k]; for (b = 1; b <= nb; b++) printf " %9.3f", median(names[k], b); printf "\n"
    }
  }' "$work/all"
for ((b = 1; b <= $#; b++)); do echo "  build $b: ${!b}"; done

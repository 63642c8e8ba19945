#!/usr/bin/env bash
# Wall time and peak memory of whole lineweave-batch runs, several builds side
# by side on the same pinned cores, runs interleaved so that drift on a shared
# machine hits every build alike.
#
#   bash bench/batch_runs.sh [--cores 0,1] [--runs 3] [--busy N] MESH "OPTIONS" BATCH...
#
# --busy N starts N busy loops pinned to the same cores for the whole
# measurement (a contended machine). Prints, per build, the median and the
# range of the wall time (GNU time's elapsed), the median of the run's own
# summary seconds, and the median peak resident size in MiB.
set -euo pipefail
# shellcheck source=side_by_side.sh
source "$(dirname "$0")/side_by_side.sh"
for ((r = 0; r < runs; r++)); do
  for ((b = 1; b <= $#; b++)); do
    bin=${!b}
    # shellcheck disable=SC2086
    /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$cores" "$bin" "$mesh" "$work/out.obj" \
      $options >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
    summary=$(grep -Eo '[0-9.]+ s(,|$)' "$work/log" | tail -1 | grep -Eo '^[0-9.]+')
    echo "$b $(cat "$work/time") $summary" >>"$work/all"
  done
done
echo "mesh $(basename "$mesh"), options '${options}', cores $cores, $busy busy loop(s), $runs runs"
printf '  %-50s %9s %17s %9s %9s\n' build "wall s" "range" "summary" "peak MiB"
for ((b = 1; b <= $#; b++)); do
  awk -v b=$b -v name="${!b}" '
    $1 == b { n++; w[n] = $2; m[n] = $3 / 1024; s[n] = $4 }
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END {
      lo = w[1]; hi = w[1]
      for (i = 1; i <= n; i++) { if (w[i] < lo) lo = w[i]; if (w[i] > hi) hi = w[i] }
      printf "  %-50s %9.2f %8.2f-%-8.2f %9.3f %9.0f\n", name, median(w, n), lo, hi, median(s, n), median(m, n)
    }' "$work/all"
done

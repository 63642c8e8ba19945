#!/usr/bin/env bash
# Wall time and peak memory of lineweave-batch on CHOLMOD and on MUMPS with 1, 2 and 4
# ranks (mpirun on this machine), one mesh, runs interleaved so that drift on a shared
# machine hits every configuration alike.
#
#   bash bench/distributed_runs.sh [--runs 3] [--ranks "1 2 4"] [--need-gib G] MESH BATCH [OPTIONS...]
#
# Before every run waits (up to 10 minutes) until `free` shows G GiB available (default 0).
# Prints per configuration the median wall time (GNU time's elapsed, mpirun included),
# the median of the run's own summary seconds, and the median peak resident memory in MiB:
# the process's for CHOLMOD, and for MUMPS the largest rank's with every rank's (the
# summary's "peak memory" figures, VmHWM of each rank). Also the load average before each run.
set -euo pipefail
runs=3
ranks="1 2 4"
need=0
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
  --runs) runs=$2; shift 2 ;;
  --ranks) ranks=$2; shift 2 ;;
  --need-gib) need=$2; shift 2 ;;
  *) echo "unknown option $1" >&2; exit 1 ;;
  esac
done
mesh=$(realpath "$1")
bin=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
waitForMemory() {
  for ((t = 0; t < 120; t++)); do
    (($(free -g | awk '/^Mem:/ {print $7}') >= need)) && return 0
    sleep 5
  done
  echo "not enough memory available" >&2
  exit 1
}
configs=(cholmod)
for r in $ranks; do configs+=("mumps$r"); done
for ((k = 0; k < runs; k++)); do
  for c in "${configs[@]}"; do
    waitForMemory
    load=$(cut -d' ' -f1 /proc/loadavg)
    if [[ $c == cholmod ]]; then
      /usr/bin/time -f '%e %M' -o "$work/time" "$bin" "$mesh" "$work/out.obj" -q "$@" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; exit 1; }
      peaks=$(awk '{printf "%.0f", $2 / 1024}' "$work/time")
    else
      n=${c#mumps}
      /usr/bin/time -f '%e %M' -o "$work/time" mpirun --oversubscribe --bind-to none -np "$n" \
        "$bin" "$mesh" "$work/out.obj" -q --solver mumps "$@" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; exit 1; }
      peaks=$(grep -Eo 'rank [0-9]+ [0-9]+' "$work/log" | awk '{print $3}' | paste -sd/)
    fi
    summary=$(grep -Eo '[0-9.]+ s(,|$)' "$work/log" | head -1 | grep -Eo '^[0-9.]+')
    echo "$c $(cut -d' ' -f1 "$work/time") $summary $peaks $load" | tee -a "$work/all" >&2
  done
done
echo "mesh $(basename "$mesh"), options '$*', $runs run(s), $(nproc) cores"
printf '  %-8s %9s %9s %10s  %-28s %s\n' solver "wall s" summary "peak MiB" "per rank MiB" "load"
for c in "${configs[@]}"; do
  awk -v c="$c" '
    $1 == c { n++; w[n] = $2; s[n] = $3; split($4, p, "/"); m[n] = 0
              for (i in p) if (p[i] + 0 > m[n]) m[n] = p[i] + 0
              ranks[n] = $4; loads = loads (loads ? " " : "") $5 }
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END { printf "  %-8s %9.2f %9.2f %10.0f  %-28s %s\n", c, median(w, n), median(s, n), median(m, n), ranks[n], loads }' "$work/all"
done

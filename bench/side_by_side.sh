# Shared by the scripts that time several lineweave-batch builds side by side;
# sourced after `set -euo pipefail`, it reads their arguments in place:
#   [--cores 0,1] [--runs 3] [--busy N] MESH "OPTIONS" BATCH...
# It sets cores, runs, busy, mesh, options and work (a temporary folder removed
# at exit), starts the N busy loops pinned to the cores (stopped at exit), and
# leaves the builds as the positional parameters.
cores=0,1
runs=3
busy=0
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --cores) cores=$2 ;;
    --runs) runs=$2 ;;
    --busy) busy=$2 ;;
    *) echo "$(basename "$0"): unknown option $1" >&2; exit 1 ;;
  esac
  shift 2
done
mesh=$1
options=$2
shift 2
work=$(mktemp -d)
loops=()
cleanup() {
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for ((k = 0; k < busy; k++)); do
  taskset -c "$cores" bash -c 'while :; do :; done' &
  loops+=($!)
done

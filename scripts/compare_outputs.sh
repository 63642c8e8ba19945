#!/usr/bin/env bash
# Runs two builds of lineweave-batch on the same meshes and settings and
# compares every written file byte for byte (OBJ, curves, SVG).
#
#   bash scripts/compare_outputs.sh REF/lineweave-batch NEW/lineweave-batch [EXTRA...]
#
# Meshes: the bundled example, icospheres of 81 920 and 327 680 triangles
# (written by build/make_sphere into $LW_DATA, default /tmp/lineweave-compare)
# and CGAL's bunny00.off, armadillo.off and fandisk.off from $LW_MESHES
# (default /work/meshes/data/meshes) when they are there. EXTRA arguments go to
# both runs.
#
# Both sides run on one core ($LW_COMPARE_CORES, default 0): above about
# 300 thousand triangles the factorisation's thread count follows the cores
# that are idle at that moment, and the last bits of the stripes follow the
# thread count, so two runs of one build on a busy machine can differ there.
# Prints one line per case and "N identical, M differ"; exits 1 if any differ.
set -uo pipefail
cd "$(dirname "$0")/.."
REF=$(realpath "$1")
NEW=$(realpath "$2")
shift 2
DATA=$(realpath -m "${LW_DATA:-/tmp/lineweave-compare}")
MESHES=${LW_MESHES:-/work/meshes/data/meshes}
CORES=${LW_COMPARE_CORES:-0}
mkdir -p "$DATA"
SPHERE=$(dirname "$NEW")/make_sphere
for k in 6 7; do
  [ -f "$DATA/sphere$k.obj" ] || "$SPHERE" "$k" "$DATA/sphere$k.obj" || exit 1
done
inputs=("$PWD/examples/example.obj" "$DATA/sphere6.obj" "$DATA/sphere7.obj")
for m in bunny00 armadillo fandisk; do
  [ -f "$MESHES/$m.off" ] && inputs+=("$MESHES/$m.off")
done
settings=("" "--coordinates 2" "--converge" "--field curvature" "--curves CURVES.obj --band-edges"
          "--svg DRAWING.svg" "--coordinates 2 --curves CURVES.ply")
same=0
differ=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for input in "${inputs[@]}"; do
  for s in "${settings[@]}"; do
    for side in ref new; do
      mkdir -p "$work/$side"
      rm -f "$work/$side"/*
      bin=$REF
      [ $side = new ] && bin=$NEW
      # Relative output names, so both sides write the same text into their files.
      args=${s//CURVES/curves}
      args=${args//DRAWING/drawing}
      (cd "$work/$side" && taskset -c "$CORES" "$bin" "$input" out.obj $args "$@" >log.txt 2>&1)
    done
    result=identical
    for f in "$work/ref"/*; do
      name=$(basename "$f")
      [ "$name" = log.txt ] && continue
      cmp -s "$f" "$work/new/$name" || result="DIFFER ($name)"
    done
    [ -f "$work/ref/out.obj" ] || result="DIFFER (no output)"
    [ "$(ls "$work/ref" | wc -l)" = "$(ls "$work/new" | wc -l)" ] || result="DIFFER (file count)"
    if [ "$result" = identical ]; then same=$((same + 1)); else differ=$((differ + 1)); fi
    printf '%-28s %-36s %s\n' "$(basename "$input")" "${s:-default}" "$result"
  done
done
echo "$same identical, $differ differ"
[ $differ -eq 0 ]

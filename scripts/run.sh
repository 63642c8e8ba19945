#!/usr/bin/env bash
# Builds Lineweave (the viewer and lineweave-batch), stages a working directory for the
# viewer and opens it.
#
#   bash scripts/run.sh [mesh]        or   MESH=mesh bash scripts/run.sh
#
# The mesh may be OBJ, PLY, OFF or STL. The viewer reads ../../../input.obj (or
# the mesh path it is given), shaders/ and data/ relative to its working
# directory (shaders/ also beside the program). This script stages that as
#   $BUILD_DIR/stage/input.obj      the mesh (default examples/example.obj); a
#                                   PLY, OFF or STL file as input.ply, ...
#   $BUILD_DIR/stage/a/b/c/         working directory with shaders/, data/, frames/
# BUILD_DIR defaults to build; JOBS to the number of cores.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
MESH_GIVEN=${1:-${MESH:-}}
if [[ -n "$MESH_GIVEN" ]]; then
  # Resolved against the caller's directory, before we move.
  if [[ ! -f "$MESH_GIVEN" ]]; then
    echo "Error: mesh file $MESH_GIVEN not found." >&2
    exit 1
  fi
  MESH_FILE=$(cd "$(dirname "$MESH_GIVEN")" && pwd)/$(basename "$MESH_GIVEN")
else
  MESH_FILE=$REPO/examples/example.obj
fi

cd "$REPO"
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

# The viewer needs no development extras (formatters, fuzzers).
LINEWEAVE_DEV_TOOLS=0 bash scripts/setup.sh
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The batch tool too, which the README says is built beside the viewer.
cmake --build "$BUILD_DIR" -j"$JOBS" --target lineweave lineweave-batch

BUILD_ABS=$(cd "$BUILD_DIR" && pwd)
STAGE=$BUILD_ABS/stage
WORK=$STAGE/a/b/c
mkdir -p "$WORK/frames"
rm -rf "$WORK/shaders" "$WORK/data"
cp -r shaders data "$WORK/"
EXT=$(echo "${MESH_FILE##*.}" | tr '[:upper:]' '[:lower:]')
[[ "$EXT" == ply || "$EXT" == off || "$EXT" == stl ]] || EXT=obj
rm -f "$STAGE"/input.{obj,ply,off,stl}
cp "$MESH_FILE" "$STAGE/input.$EXT"

echo "Mesh:        $MESH_FILE (staged as $STAGE/input.$EXT)"
echo "Working dir: $WORK"
# The viewer reads ../../../input.obj by itself; other formats are passed as its
# argument, and given a mesh it writes into its working directory, named after it.
if [[ "$EXT" == obj ]]; then
  echo "Written mesh (key w):   $STAGE/output.obj"
  echo "Curves (key l):         $STAGE/curves.obj"
  echo "Drawing (key v):        $STAGE/drawing.svg"
  echo "Screenshots (key \\):    $WORK/frames/viewer00000000.tga, ..."
else
  echo "Written mesh (key w):   $WORK/input.stripes.obj"
  echo "Curves (key l):         $WORK/input.curves.obj"
  echo "Drawing (key v):        $WORK/input.drawing.svg"
  echo "Screenshots (key \\):    $WORK/input.screenshot00000000.tga, ..."
fi
echo "View state (key Esc):   $WORK/.viewer_state.txt"

if [[ -z "${DISPLAY:-}" ]]; then
  again="xvfb-run -a -s \"-screen 0 1024x768x24\" bash $0${MESH_GIVEN:+ $MESH_GIVEN}"
  echo "No display (DISPLAY is not set); run it under a virtual X server: $again" >&2
  exit 1
fi

cd "$WORK"
if [[ "$EXT" == obj ]]; then
  exec "$BUILD_ABS/lineweave"
fi
exec "$BUILD_ABS/lineweave" "../../../input.$EXT"

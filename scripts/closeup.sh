#!/usr/bin/env bash
# Renders close-ups with the real viewer under a virtual X server.
#
#   bash scripts/closeup.sh MESH STATE OUT.png [KEYS...]
#
# Stages a working directory under build/closeup/ with MESH (OBJ, PLY, OFF or STL) and
# STATE (a .viewer_state.txt, e.g. from lineweave-closeup) as the view,
# sends space (or the given KEYS, xdotool key names), hides the singularity
# markers and writes the settled picture as OUT.png.
# BUILD_DIR defaults to build; the viewer must be built there. VIEWER_ARGS are passed to
# the viewer after the mesh (e.g. VIEWER_ARGS=--converge).
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
MESH=$(realpath "$1")
STATE=$(realpath "$2")
OUT=$(realpath -m "$3")
shift 3
KEYS=("$@")
((${#KEYS[@]})) || KEYS=(space)
BUILD=$(realpath "${BUILD_DIR:-$REPO/build}")

if [[ -z "${LW_IN_XVFB:-}" ]]; then
  LW_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$MESH" "$STATE" "$OUT" "${KEYS[@]}"
fi

STAGE=$BUILD/closeup/$$
WORK=$STAGE/a/b/c
mkdir -p "$WORK/frames"
cp -r "$REPO/shaders" "$REPO/data" "$WORK/"
EXT=$(echo "${MESH##*.}" | tr '[:upper:]' '[:lower:]')
[[ "$EXT" == ply || "$EXT" == off || "$EXT" == stl ]] || EXT=obj
cp "$MESH" "$STAGE/input.$EXT"
cp "$STATE" "$WORK/.viewer_state.txt"
cd "$WORK"
read -ra EXTRA <<<"${VIEWER_ARGS:-}"
"$BUILD/lineweave" "../../../input.$EXT" "${EXTRA[@]}" >"$STAGE/stdout.txt" 2>"$STAGE/stderr.txt" &
PID=$!
W=$(xdotool search --sync --onlyvisible --name '^Lineweave$' | head -1)
xdotool mousemove --window "$W" 5 5

# GLUT handles one event at a time: a screenshot key sent behind a
# computation is read after it, but may still see the frame drawn before.
# Screenshots are taken until two in a row agree.
for k in "${KEYS[@]}" asterisk; do xdotool key "$k"; done
shot() {
  local name
  name=$(printf 'frames/viewer%08d.tga' "$1")
  xdotool key backslash
  for _ in $(seq 3000); do [[ -f $name ]] && break; sleep 0.2; done
  sleep 0.5
  echo "$name"
}
n=0
previous=$(shot $n)
while :; do
  sleep 1
  n=$((n + 1))
  current=$(shot $n)
  cmp -s "$previous" "$current" && break
  previous=$current
done
xdotool key Escape 2>/dev/null || true
wait "$PID" 2>/dev/null || true
# The viewer writes a PNG of the same pixels beside each TGA.
cp "${current%.tga}.png" "$OUT"
rm -rf "$STAGE"
echo "$OUT"

#!/usr/bin/env bash
# Installs this checkout with pip into a fresh virtual environment, offline, as a user
# would (`pip install --no-build-isolation .`), then imports lineweave from outside the
# source tree and computes stripes on a small mesh with it. The environment is made with
# --system-site-packages, so NumPy (and setuptools) come from Debian's packages. The CMake
# build folder of the package, build/python-package, is kept between runs, so a second run
# only rebuilds what changed. Prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$PWD
SECONDS=0

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lineweave-package.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$WORK/venv"
PY="$WORK/venv/bin/python"
# --no-index, and no pip configuration or extra wheel folders of the machine: pip finds every
# requirement (numpy) among what is installed, or fails.
env -u PIP_FIND_LINKS PIP_CONFIG_FILE=/dev/null "$PY" -m pip install --no-build-isolation --no-index --quiet --no-cache-dir --disable-pip-version-check "$REPO"

cd "$WORK"
"$PY" - "$REPO" "$WORK/venv" <<'PYTHON'
import importlib.metadata
import pathlib
import sys
import warnings

import numpy as np

import lineweave

repo, venv = (pathlib.Path(p).resolve() for p in sys.argv[1:3])
where = pathlib.Path(lineweave.__file__).resolve()
assert where.is_relative_to(venv), f"lineweave was imported from {where}, not from {venv}"
version = (repo / "VERSION").read_text().strip()
assert lineweave.__version__ == version, (lineweave.__version__, version)
assert importlib.metadata.version("lineweave") == version

# An octahedron: closed, so its smoothest line field has singularities (their indices sum
# to its Euler characteristic, 2).
V = np.array([[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]], float)
F = np.array([[0, 2, 4], [2, 1, 4], [1, 3, 4], [3, 0, 4],
              [2, 0, 5], [1, 2, 5], [3, 1, 5], [0, 3, 5]])
mesh = lineweave.Mesh.from_arrays(V, F, quiet=True)
mesh.smoothest_field(quiet=True)
faces, indices = mesh.singularities()
assert abs(indices.sum() - 2.0) < 1e-9, indices
corners, windings = mesh.stripes(frequency=10.0, coordinates=2, quiet=True)
assert corners.shape == (8, 3, 2) and np.isfinite(corners).all()
with warnings.catch_warnings():
    warnings.simplefilter("error")
    mesh.write("octahedron.ply", quiet=True)
again = lineweave.Mesh.read("octahedron.ply", quiet=True)
assert np.array_equal(again.faces, mesh.faces) and np.array_equal(again.vertices, V)
print(f"lineweave {lineweave.__version__} from {where.parent.name}/: "
      f"{len(faces)} singular faces, stripes on {len(F)} triangles")
PYTHON

echo "package check: pip install into a fresh virtual environment, import and compute: ${SECONDS} s"

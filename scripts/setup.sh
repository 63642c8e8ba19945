#!/usr/bin/env bash
# Installs the Debian packages Lineweave needs, only those that are missing.
# Works as root or through sudo.
set -euo pipefail

# libopenblas0-pthread becomes the BLAS behind CHOLMOD's supernodal factorisation (measured
# much faster than reference BLAS, and than the OpenMP build libopenblas0-openmp, which was
# 1.5 to 3 times slower idle and with OMP_WAIT_POLICY=passive); the program itself chooses
# its thread count (src/platform/SolverThreads.h).
# Pictures without a display (lineweave-batch --render) use EGL on Mesa's surfaceless platform:
# measured to give a 4.5 compatibility context with llvmpipe here, as OSMesa does, but through
# the same libGL as the window; libpng writes the PNG files.
# The Python module is built for Debian's /usr/bin/python3 (pybind11 and NumPy from Debian);
# its tests use pytest, its example matplotlib. `pip install --no-build-isolation .` needs
# pip, venv (for the check in a fresh virtual environment), setuptools and wheel, all from
# Debian: no other registry is reachable.
# lineweave-batch --solver mumps runs the eigen-solves on MUMPS over Open MPI (mpirun -np N);
# a build without these packages leaves the option out and says so.
PACKAGES=(cmake g++ make libsuitesparse-dev freeglut3-dev libglu1-mesa-dev libgl-dev
          libgtest-dev libbenchmark-dev xvfb xauth xdotool libopenblas0-pthread
          libegl-dev libegl-mesa0 libgl1-mesa-dri libpng-dev
          pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib
          python3-pip python3-venv python3-setuptools python3-wheel
          libmumps-dev libopenmpi-dev openmpi-bin)
# Optional extras for development (formatting, lint, fuzzing, image checks).
if [[ "${LINEWEAVE_DEV_TOOLS:-1}" == 1 ]]; then
  PACKAGES+=(clang clang-format clang-tidy imagemagick)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "Error: missing packages (${missing[*]}) and neither root nor sudo is available." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs the Debian packages Lineweave needs, only those that are missing.
# Works as root or through sudo.
set -euo pipefail

# libopenblas0-pthread becomes the BLAS behind CHOLMOD's supernodal factorisation (measured
# much faster than reference BLAS); the program itself bounds its thread count.
# libassimp-dev reads PLY, OFF and STL meshes (OBJ has the project's own reader).
PACKAGES=(cmake g++ make libsuitesparse-dev freeglut3-dev libglu1-mesa-dev libgl-dev
          libgtest-dev libbenchmark-dev xvfb xauth xdotool libopenblas0-pthread libassimp-dev)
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

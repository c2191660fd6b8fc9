#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and is missing.
set -euo pipefail
packages=(
  g++ clang libclang-rt-14-dev lld cmake ninja-build pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0 libgl1-mesa-dev libglu1-mesa-dev libx11-dev libxtst-dev
  libglew-dev libglm-dev libopencv-dev libassimp-dev
  zlib1g-dev libminizip-dev liblzo2-dev libgsf-1-dev libpng-dev libjpeg62-turbo-dev
  libfreetype-dev fonts-dejavu-core xvfb xauth qtbase5-dev
  libgif-dev libstb-dev nlohmann-json3-dev
  assimp-testmodels
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and this
# machine lacks. Does nothing at all when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libarchive-dev libimgui-dev libxxhash-dev
  ffmpeg xvfb xauth x11-utils libgl1-mesa-dri libegl-mesa0 mesa-utils
  liblzo2-dev libfuzzer-14-dev libclang-rt-14-dev
  binutils lld lua5.4 genisoimage libarchive-tools pngcheck python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

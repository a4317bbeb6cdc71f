#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the gadget need,
# skipping what is already there. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config g++ clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libxcb-shm0-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libcanberra-dev libcanberra-pulse sound-theme-freedesktop
  fonts-ipafont-gothic fonts-dejavu-core
  xvfb xauth xdotool x11-utils dbus libdbus-1-dev
  trayer desktop-file-utils
  imagemagick openbox appstream python3
  mingw-w64 wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

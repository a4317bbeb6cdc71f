#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages a set of tasks needs, skipping what is
# already there. Uses sudo when not run as root.
#   install-deps.sh run    building and running the gadget (make run)
#   install-deps.sh test   that and everything the tests, the Windows build,
#                          the Wine check, the fuzzers and the package need
#                          (make test; the default)
set -euo pipefail

# Build and run: the compiler, Qt, the libraries the program links or opens,
# and a Japanese font (the user interface is Japanese).
run=(
  build-essential cmake pkg-config g++
  qt6-base-dev libgl-dev libxcb1-dev libxcb-shm0-dev libglib2.0-dev libdbus-1-dev
  libpng-dev libcanberra-dev libcanberra-pulse libice-dev libsm-dev
  fonts-ipafont-gothic
)
# Tests, benchmarks and fuzzers; the X session and window managers of the
# end-to-end scripts, the accessibility bus and the AT-SPI client of their
# screen-reader checks, GLib's D-Bus for their notification server; the
# Windows build and Wine (wine32 runs the i686 build and needs the i386
# architecture); the Debian package.
test=(
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  sound-theme-freedesktop fonts-dejavu-core
  xvfb xauth xdotool x11-utils dbus python3 python3-xlib
  python3-gi gir1.2-glib-2.0 at-spi2-core gir1.2-atspi-2.0
  openbox fluxbox icewm jwm xfwm4 trayer desktop-file-utils appstream imagemagick man-db
  mingw-w64 wine wine64 wine32:i386
  debhelper dpkg-dev lintian
)

case "${1:-test}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
foreign=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
    case "$p" in *:*) foreign+=("${p##*:}") ;; esac
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# A package of another architecture needs that architecture first (once);
# the update below then fetches its lists.
for arch in "${foreign[@]}"; do
  if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "Adding the $arch architecture"
    $sudo dpkg --add-architecture "$arch"
  fi
done
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

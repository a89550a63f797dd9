#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "run" (build
# and start the program) or "test" (build everything and run every test).
set -euo pipefail

run_packages=(cmake ninja-build g++ pkg-config libx11-dev libxft-dev libxrandr-dev libpng-dev libdbus-1-dev
              xvfb openbox wmctrl xdotool x11-utils imagemagick fonts-dejavu-core
              g++-mingw-w64-i686 mingw-w64-tools)
test_packages=("${run_packages[@]}" googletest libgtest-dev g++-mingw-w64-x86-64 wine64
               python3-pefile desktop-file-utils clang-14 libclang-rt-14-dev valgrind
               dpkg-dev file lintian g++-multilib xclip x11-xserver-utils
               dbus at-spi2-core python3-pyatspi)

case "${1:-}" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${test_packages[@]}") ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "run" (build
# and start the program) or "test" (build everything and run every test).
set -euo pipefail

run_packages=(cmake ninja-build g++ pkg-config libx11-dev libxft-dev libxrandr-dev libpng-dev libmpfr-dev libdbus-1-dev
              libwayland-dev wayland-protocols libxkbcommon-dev libdecor-0-dev libfontconfig-dev libfreetype-dev
              xvfb openbox wmctrl xdotool x11-utils imagemagick fonts-dejavu-core
              g++-mingw-w64-i686 mingw-w64-tools)
test_packages=("${run_packages[@]}" googletest libgtest-dev g++-mingw-w64-x86-64 wine64
               python3-pefile desktop-file-utils clang-14 libclang-rt-14-dev valgrind
               dpkg-dev file lintian appstream unzip xclip x11-xserver-utils weston sway grim wtype
               tesseract-ocr wl-clipboard dbus at-spi2-core python3-pyatspi python3-dbus orca speech-dispatcher
               # GNOME's, KDE's and a kiosk's compositors, and what drives them headless
               mutter pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-plugins-good gir1.2-gstreamer-1.0
               kwin-wayland kwin-style-breeze kscreen plasma-wayland-protocols cage
               # the error box among other programs, under each window manager
               xterm fluxbox icewm xfwm4 xfconf metacity mutter twm
               # the unit tests and the build's tools on other CPUs, under qemu-user
               g++-i686-linux-gnu g++-s390x-linux-gnu)
# The program cross-built for 64-bit ARM against that architecture's X
# libraries (multiarch), and run under qemu's user mode by the tests. NOTE:
# g++-multilib conflicts with every Debian cross compiler (both own
# /usr/include/asm): installing one removes the other, so it is not listed.
arm64_packages=(g++-aarch64-linux-gnu qemu-user-static libx11-dev:arm64 libxft-dev:arm64
                libxrandr-dev:arm64 libwayland-dev:arm64 libxkbcommon-dev:arm64 libdecor-0-dev:arm64
                libdbus-1-dev:arm64)

case "${1:-}" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${test_packages[@]}" "${arm64_packages[@]}") ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${sudo[@]}" dpkg --add-architecture arm64
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null

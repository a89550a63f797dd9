# 64-bit ARM Linux, built with Debian's cross compiler against the arm64
# libraries of a multiarch system (dpkg --add-architecture arm64). Programs of
# the target run under qemu-aarch64-static; the build's own tools are built
# for the build machine (cmake/HostTools.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(toolchain_prefix aarch64-linux-gnu)
set(BLUEFORM_DEBIAN_ARCH arm64)
set(CMAKE_C_COMPILER ${toolchain_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${toolchain_prefix}-g++)
# Multiarch: the target's libraries live in /usr/lib/aarch64-linux-gnu beside
# the build machine's, its headers are the shared /usr/include.
set(CMAKE_LIBRARY_ARCHITECTURE ${toolchain_prefix})
set(PKG_CONFIG_EXECUTABLE ${toolchain_prefix}-pkg-config CACHE FILEPATH "pkg-config of the target")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/${toolchain_prefix})

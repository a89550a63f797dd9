# Linux on 64-bit ARM (arm64), little-endian.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(toolchain_triplet aarch64-linux-gnu)
set(qemu_cpu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)

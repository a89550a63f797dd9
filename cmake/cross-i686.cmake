# Linux on 32-bit x86 (i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(toolchain_triplet i686-linux-gnu)
set(qemu_cpu i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)

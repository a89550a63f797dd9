# Linux on IBM Z (s390x), big-endian.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(toolchain_triplet s390x-linux-gnu)
set(qemu_cpu s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)

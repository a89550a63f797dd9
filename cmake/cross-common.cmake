# Linux on another CPU, through Debian's cross compilers (g++-<triplet>). The
# target's libraries are Debian's own multiarch packages (/usr/lib/<triplet>,
# headers in /usr/include and /usr/include/<triplet>), which the compilers
# search by themselves; its C library is the cross one in /usr/<triplet>.
# Programs built this way run under qemu-user, named explicitly: no binfmt
# handler is registered on the build machine.
#
# The including file sets toolchain_triplet, CMAKE_SYSTEM_PROCESSOR and qemu_cpu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${toolchain_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${toolchain_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${toolchain_triplet})
set(CMAKE_FIND_ROOT_PATH /usr/${toolchain_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The multiarch directories are under /, outside the root above.
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${toolchain_triplet}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
find_program(BLUEFORM_QEMU_${qemu_cpu} qemu-${qemu_cpu}-static)
if(BLUEFORM_QEMU_${qemu_cpu})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${BLUEFORM_QEMU_${qemu_cpu}} -L /usr/${toolchain_triplet})
endif()

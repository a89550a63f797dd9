# Sources and link options that make the program's executables smaller without changing
# what they do. Applied to the program and its test variants only: the tests
# and build tools keep the runtime's diagnostics and their symbols.

# Our own definitions of parts of the C++ runtime: the throw helpers and the
# default terminate handler (see the source for what each leaves out).
set(lean_program_sources ${PROJECT_SOURCE_DIR}/toolkit/runtime/LeanRuntime.cpp)
set(lean_program_options "")

if(NOT WIN32)
    # Ship without the symbol table (the Windows toolchain strips already), but
    # keep the function the first frame ends in visible to profilers, through
    # the dynamic symbol table, so that bench/ can stop the count there.
    list(APPEND lean_program_options $<$<CONFIG:Release>:-s> "-Wl,--export-dynamic-symbol=*FirstPainted*")
    # A position-independent program's pointers in data are relocated at
    # start; in the packed form each costs a bit, not 24 bytes (some 10 KB),
    # and the loader walks a shorter table. glibc 2.36 and binutils 2.38 on.
    # A linker that cannot pack them for the CPU only warns that it ignores the
    # option (binutils 2.40 for arm64), so the check looks for that warning.
    include(CheckSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS "-Wl,-z,pack-relative-relocs")
    check_source_compiles(CXX "int main() { return 0; }" blueform_pack_relative_relocs
                          FAIL_REGEX "pack-relative-relocs ignored")
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(blueform_pack_relative_relocs)
        list(APPEND lean_program_options "-Wl,-z,pack-relative-relocs")
    endif()
endif()

foreach(program blueform blueform-noform blueform-noicon blueform-terminate)
    if(TARGET ${program})
        target_sources(${program} PRIVATE ${lean_program_sources})
        target_link_options(${program} PRIVATE ${lean_program_options})
    endif()
endforeach()

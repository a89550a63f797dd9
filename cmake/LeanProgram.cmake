# Link options that make the program's executables smaller without changing
# what they do. Applied to the program and its test variants only: the tests
# and build tools keep the runtime's diagnostics and their symbols.

# The runtime's default terminate handler names the exception's type, which
# brings in the demangler and a printf (some 60-80 KB). Application.Initialize
# installs the toolkit's own handler, the first thing the program body does
# after setting a flag, so the default only has to end the process; i686
# symbols carry a leading underscore.
set(symbol_prefix "")
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(symbol_prefix "_")
endif()
set(lean_program_options
    "-Wl,--defsym=${symbol_prefix}_ZN9__gnu_cxx27__verbose_terminate_handlerEv=${symbol_prefix}abort")

if(NOT WIN32)
    # Ship without the symbol table (the Windows toolchain strips already), but
    # keep the function the first frame ends in visible to profilers, through
    # the dynamic symbol table, so that bench/ can stop the count there.
    list(APPEND lean_program_options $<$<CONFIG:Release>:-s> "-Wl,--export-dynamic-symbol=*FirstPainted*")
endif()

foreach(program blueform blueform-noform blueform-noicon)
    if(TARGET ${program})
        target_link_options(${program} PRIVATE ${lean_program_options})
    endif()
endforeach()

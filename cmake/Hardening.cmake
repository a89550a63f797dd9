# Exploit mitigations for every executable of the build, the host tools too.
if(WIN32)
    # Relocatable (so ASLR can move it), data not executable, and on x86-64
    # the full 64-bit address space for ASLR. The linker's defaults already
    # say so; naming them keeps a change of linker from dropping them.
    add_link_options(-Wl,--dynamicbase -Wl,--nxcompat)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
        add_link_options(-Wl,--high-entropy-va)
    endif()
else()
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong)
    # Indirect branches land only on marked targets: CET on x86, BTI and
    # return-address signing on 64-bit ARM.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
        add_compile_options(-fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
        add_compile_options(-mbranch-protection=standard)
    endif()
    # The checked variants of the string and memory functions need the
    # optimiser to know the object sizes, so an unoptimised build goes without.
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    # The relocations are resolved at start and then made read-only.
    add_link_options(-Wl,-z,relro,-z,now -Wl,-z,noexecstack)
endif()

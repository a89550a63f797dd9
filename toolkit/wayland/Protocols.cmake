# The Wayland protocols the back end speaks, turned into C by wayland-scanner
# at build time: headers, and our own copies of every interface description
# (the core protocol's too), so that the program refers to no data of
# libwayland-client and can open it when the Wayland back end is chosen. The
# descriptions are filled in by code then too (ProtocolTables.cmake).
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_check_modules(WAYLAND_HEADERS REQUIRED wayland-client xkbcommon libdecor-0 fontconfig freetype2)
pkg_get_variable(wayland_core_dir wayland-scanner pkgdatadir)
pkg_get_variable(wayland_protocols_dir wayland-protocols pkgdatadir)
if(NOT wayland_core_dir OR NOT wayland_protocols_dir)
    message(FATAL_ERROR "wayland-scanner or wayland-protocols lacks its data folder (apt-get install libwayland-dev wayland-protocols)")
endif()

set(protocols
    ${wayland_core_dir}/wayland.xml
    ${wayland_protocols_dir}/stable/xdg-shell/xdg-shell.xml
    ${wayland_protocols_dir}/stable/viewporter/viewporter.xml
    ${wayland_protocols_dir}/staging/fractional-scale/fractional-scale-v1.xml
    ${wayland_protocols_dir}/unstable/xdg-decoration/xdg-decoration-unstable-v1.xml)
set(generated_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${generated_dir})
set(protocol_code "")
set(fill_declarations "")
set(fill_calls "")
foreach(xml ${protocols})
    get_filename_component(name ${xml} NAME_WE)
    string(MAKE_C_IDENTIFIER "blueform_fill_${name}" fill)
    # The scanner's code as it comes (the benchmark's floor links it), and
    # the same tables filled by code, which the toolkit links.
    add_custom_command(
        OUTPUT ${generated_dir}/${name}-client-protocol.h ${generated_dir}/${name}-protocol.c
               ${generated_dir}/${name}-tables.c
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${generated_dir}/${name}-client-protocol.h
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${generated_dir}/${name}-protocol.c
        COMMAND ${CMAKE_COMMAND} -DIN=${generated_dir}/${name}-protocol.c -DOUT=${generated_dir}/${name}-tables.c
                -DFUNCTION=${fill} -P ${CMAKE_CURRENT_LIST_DIR}/ProtocolTables.cmake
        DEPENDS ${xml} ${CMAKE_CURRENT_LIST_DIR}/ProtocolTables.cmake VERBATIM)
    list(APPEND protocol_code ${generated_dir}/${name}-tables.c ${generated_dir}/${name}-client-protocol.h)
    string(APPEND fill_declarations "void ${fill}(void);\n")
    string(APPEND fill_calls "    ${fill}();\n")
endforeach()
file(CONFIGURE OUTPUT ${generated_dir}/protocol-tables.h CONTENT "/* Made by Protocols.cmake. */
#pragma once
#ifdef __cplusplus
extern \"C\" {
#endif
${fill_declarations}
/* Fills every protocol's interface tables; before this they are zero. */
static inline void blueform_fill_protocol_tables(void)
{
${fill_calls}}
#ifdef __cplusplus
}
#endif
")
add_library(wayland_protocols OBJECT ${protocol_code})
target_include_directories(wayland_protocols PUBLIC ${generated_dir})
target_include_directories(wayland_protocols PRIVATE ${WAYLAND_HEADERS_INCLUDE_DIRS})
set(BLUEFORM_WAYLAND_INCLUDE_DIRS ${WAYLAND_HEADERS_INCLUDE_DIRS})

# The app id compositors match against the desktop entry, to find its icon.
get_filename_component(BLUEFORM_APP_ID ${PROJECT_SOURCE_DIR}/res/blueform.desktop NAME_WE)

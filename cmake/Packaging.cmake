# Packages, made by cpack from a preset's build tree: a .deb from "linux" (the
# program, its desktop entry and icons, the man page, copyright and changelog),
# a .zip from "win32" (the executable, a note on what it is and the licence).
set(CPACK_PACKAGE_NAME blueform)
set(CPACK_PACKAGE_VENDOR "the blueform developers")
set(CPACK_PACKAGE_CONTACT "Seed fbfa7885 maintainers <maintainers@users.noreply.c-seed-fbfa7885.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "window painted blue")
# Quotes and semicolons would not survive the trip into CPackConfig.cmake.
set(CPACK_PACKAGE_DESCRIPTION "blueform opens one window, Form1, whose client area is 300 x 200
pixels at screen position (5, 5) and is painted solid blue. The window is
built from a description stored in the executable. Closing it ends the
program.")
set(CPACK_STRIP_FILES ON)
set(package_docs ${PROJECT_SOURCE_DIR}/res/package)

if(WIN32)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
        set(CPACK_PACKAGE_FILE_NAME blueform-${PROJECT_VERSION}-win32)
    else()
        set(CPACK_PACKAGE_FILE_NAME blueform-${PROJECT_VERSION}-win64)
    endif()
    set(CPACK_GENERATOR ZIP)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # cpack asks dpkg for the architecture, which is the build machine's; a
    # cross toolchain file names the target's.
    if(CMAKE_CROSSCOMPILING)
        if(NOT BLUEFORM_DEBIAN_ARCH)
            message(FATAL_ERROR "The toolchain file does not say the target's Debian architecture (BLUEFORM_DEBIAN_ARCH)")
        endif()
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${BLUEFORM_DEBIAN_ARCH})
    endif()
    set(CPACK_DEBIAN_PACKAGE_SECTION x11)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # dpkg-shlibdeps finds what the executable links (libc, Xlib). The error
    # dialog's Xft is opened on first use, so no tool can see it in the
    # binary: it is named here. The icon is decoded when the program is built.
    # libXrandr, opened the same way, tells the dialog the monitors; without
    # it the dialog takes the screen for one.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxft2")
    # The Wayland back end opens libwayland-client, libxkbcommon and libdecor
    # (and, through Xft's dependencies, fontconfig and FreeType) only when it
    # is chosen; an X11 desktop needs none of them, so they are recommended.
    # libdbus is opened only when the program meets an accessibility bus.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, libxrandr2, libwayland-client0, libxkbcommon0, libdecor-0-0, libdbus-1-3")
    # lintian requires the installed tree's own modes, not the umask's.
    set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

# The package's own files are staged by cpack alone: `cmake --install` puts the
# program in place for a user, who has no use for a Debian copyright file.
set(CPACK_INSTALL_SCRIPTS ${CMAKE_BINARY_DIR}/PackageDocs.cmake)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/PackageDocs.cmake @ONLY CONTENT [[
# The .deb is staged with DESTDIR under its own prefix, the .zip in a folder of its own.
if(CPACK_SET_DESTDIR)
    set(top "${CPACK_PACKAGING_INSTALL_PREFIX}") # file(INSTALL) adds DESTDIR
else()
    set(top "${CMAKE_INSTALL_PREFIX}")
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
    # Debian wants these compressed as gzip -9n makes them (no name, no time).
    set(compressed @CMAKE_BINARY_DIR@/package)
    file(MAKE_DIRECTORY ${compressed})
    foreach(doc changelog blueform.1)
        execute_process(COMMAND gzip -9nc @package_docs@/${doc} OUTPUT_FILE ${compressed}/${doc}.gz
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    file(INSTALL @package_docs@/copyright ${compressed}/changelog.gz DESTINATION ${top}/share/doc/blueform)
    file(INSTALL ${compressed}/blueform.1.gz DESTINATION ${top}/share/man/man1)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
    # Notepad before Windows 10 shows a text without carriage returns as one line.
    file(READ @package_docs@/readme-windows.txt text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${top}/README.txt "${text}")
    # The licence, and those of the runtime libraries linked into the executable.
    file(READ @PROJECT_SOURCE_DIR@/LICENSE text)
    file(READ @package_docs@/runtime-windows.txt runtime)
    string(REPLACE "\n" "\r\n" text "${text}\n${runtime}")
    file(WRITE ${top}/LICENSE.txt "${text}")
endif()
]])

include(CPack)

# The same sources build to the same bytes wherever they and the build folder
# are: no paths of this machine and no link time in the executables.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
if(WIN32)
    # Otherwise the PE header carries the link time.
    add_link_options(-Wl,--no-insert-timestamp)
endif()

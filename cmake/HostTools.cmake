# The tools the build runs (description compiler, resource embedder) run on
# the build machine, also when the program is cross-compiled.
if(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
    ExternalProject_Add(host_tools
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools
        BINARY_DIR ${host_dir}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${host_dir}/formc ${host_dir}/embedres)
    set(FORMC ${host_dir}/formc)
    set(EMBEDRES ${host_dir}/embedres)
    set(HOST_TOOLS_TARGET host_tools)
else()
    add_subdirectory(tools)
    set(FORMC $<TARGET_FILE:formc>)
    set(EMBEDRES $<TARGET_FILE:embedres>)
    set(HOST_TOOLS_TARGET formc embedres)
endif()

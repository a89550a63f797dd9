#pragma once

#include <cstddef>
#include <cstdint>

// How a Linux executable carries its resources: one record per resource in the
// section below, written by the build's resource embedder. The linker brackets
// the section with __start_/__stop_ symbols, so the records are found without
// any registration at start-up.
#define BLUEFORM_RESOURCE_SECTION blueform_res

#define BLUEFORM_STRINGIFY_(X) #X
#define BLUEFORM_STRINGIFY(X) BLUEFORM_STRINGIFY_(X)
// What every record is declared with: kept although nothing refers to it, and
// placed in the section.
#define BLUEFORM_EMBEDDED_RESOURCE \
    [[gnu::used, gnu::retain, gnu::section(BLUEFORM_STRINGIFY(BLUEFORM_RESOURCE_SECTION))]]

struct TEmbeddedResource {
    // As the resource script numbers it: 10 RCDATA, bytes; 14 icon group,
    // which here is the window's _NET_WM_ICON value as 32-bit values (width,
    // height, ARGB pixels per image, smallest image first).
    std::uint16_t Type;
    const char* Name;
    const void* Data; // of the type the record's type says
    std::size_t Size; // in bytes
};

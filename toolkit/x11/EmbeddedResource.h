#pragma once

#include <cstddef>
#include <cstdint>

// How a Linux executable carries its resources: one record per resource in the
// section below, written by the build's resource embedder. The linker brackets
// the section with __start_/__stop_ symbols, so the records are found without
// any registration at start-up.
#define BLUEFORM_RESOURCE_SECTION blueform_res

struct TEmbeddedResource {
    std::uint16_t Type; // as the resource script numbers it: 10 RCDATA, 14 icon group
    const char* Name;
    const unsigned char* Data;
    std::size_t Size;
};

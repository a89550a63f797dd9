#pragma once

// The images of an icon file, decoded on the build machine, and the subset an
// X11 window carries as its _NET_WM_ICON value.

#include <cstdint>
#include <span>
#include <vector>

struct TIconImage {
    std::uint32_t Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels; // 0xAARRGGBB, top row first
    bool operator==(const TIconImage&) const = default;
};

// Every image of the file that can be read, in the file's order. An image
// that cannot be read is left out and the others are kept. Memory and time
// are bounded by the sizes an icon can declare (at most 256x256 per image), not
// by what the file's bytes claim.
std::vector<TIconImage> DecodeIconFile(std::span<const std::uint8_t> IconFile);

// The images window managers draw, smallest first, one per size: title bars
// (16-24), task bars (32-48) and window switchers (48-64). A file with no
// image that small gives its smallest one.
std::vector<TIconImage> WindowManagerImages(std::vector<TIconImage> Images);

// The _NET_WM_ICON value of Images: width, height, then the pixels of each.
std::vector<std::uint32_t> NetWmIconValue(std::span<const TIconImage> Images);

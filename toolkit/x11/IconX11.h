#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The _NET_WM_ICON value for every image of an icon file (width, height, then
// ARGB pixels, one per unsigned long); empty when the file holds none we can read.
std::vector<unsigned long> NetWmIcon(std::span<const std::uint8_t> IconFile);

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The part of an embedded _NET_WM_ICON value (width, height, then the pixels
// of each image, as unsigned longs, smallest image first) that a server whose
// largest request is MaxRequestBytes accepts in one property change: the
// leading whole images that fit, so what is dropped is the largest. Empty
// when the bytes are not such a value or not even the first image fits.
std::span<const unsigned long> NetWmIconThatFits(std::span<const std::uint8_t> Value, std::size_t MaxRequestBytes);

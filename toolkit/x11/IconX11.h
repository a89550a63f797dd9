#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

// The part of an embedded _NET_WM_ICON value (width, height, then the pixels
// of each image, as 32-bit values in the machine's byte order, smallest image
// first) that a server whose largest request is MaxRequestBytes accepts in
// one property change: the leading whole images that fit, so what is dropped
// is the largest. Empty when the bytes are not such a value or not even the
// first image fits.
std::span<const std::uint32_t> NetWmIconThatFits(std::span<const std::uint8_t> Value, std::size_t MaxRequestBytes);

// Replaces the window's _NET_WM_ICON with Value, which the caller has fitted
// to the server.
void SendNetWmIcon(Display* D, Window W, Atom NetWmIcon, std::span<const std::uint32_t> Value);

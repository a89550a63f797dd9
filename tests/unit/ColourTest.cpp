// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "DisplayX11.h"

namespace {

// Channels of TrueColor visuals at depths 8 (3-3-2), 16 (5-6-5), 24 and 30:
// full intensity is each channel's maximum, and the steps between are even.
TEST(Colour, ChannelsScaleSoThatFullIsTheMaximum) {
    struct {
        int Bits;
        unsigned long Zero, Half, Full;
    } cases[] = {
        {2, 0, 2, 3}, {3, 0, 4, 7}, {5, 0, 16, 31}, {6, 0, 32, 63}, {8, 0, 128, 255}, {10, 0, 514, 1023},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Bits) + " bits");
        EXPECT_EQ(ScaleChannel(0, c.Bits), c.Zero);
        EXPECT_EQ(ScaleChannel(128, c.Bits), c.Half);
        EXPECT_EQ(ScaleChannel(255, c.Bits), c.Full);
    }
    for (int v = 0; v < 256; ++v) EXPECT_EQ(ScaleChannel(std::uint8_t(v), 8), unsigned(v));
}

} // namespace

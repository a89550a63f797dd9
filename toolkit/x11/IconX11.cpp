#include "IconX11.h"

#include <cstdint>

std::span<const unsigned long> NetWmIconThatFits(std::span<const std::uint8_t> Value, std::size_t MaxRequestBytes) {
    // The embedded value is an array of unsigned long; other bytes are not one.
    if (reinterpret_cast<std::uintptr_t>(Value.data()) % alignof(unsigned long) != 0 ||
        Value.size() % sizeof(unsigned long) != 0)
        return {};
    const std::span<const unsigned long> longs(reinterpret_cast<const unsigned long*>(Value.data()),
                                               Value.size() / sizeof(unsigned long));
    // A ChangeProperty request is 24 bytes, 28 as a big request, then 4 per value.
    constexpr std::size_t Header = 28, PerValue = 4;
    const std::size_t room = MaxRequestBytes > Header ? (MaxRequestBytes - Header) / PerValue : 0;
    std::size_t end = 0;
    while (longs.size() - end >= 2) {
        // A side beyond 16 bits is no icon; the bound also keeps w * h in range.
        const unsigned long w = longs[end], h = longs[end + 1];
        if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) break;
        const std::size_t next = end + 2 + std::size_t(w) * h;
        if (next > longs.size() || next > room) break;
        end = next;
    }
    return longs.first(end);
}

#include "IconX11.h"

#include <X11/Xatom.h>
#include <X11/Xlibint.h>

std::span<const std::uint32_t> NetWmIconThatFits(std::span<const std::uint8_t> Value, std::size_t MaxRequestBytes) {
    // The embedded value is an array of 32-bit values; other bytes are not one.
    if (reinterpret_cast<std::uintptr_t>(Value.data()) % alignof(std::uint32_t) != 0 ||
        Value.size() % sizeof(std::uint32_t) != 0)
        return {};
    const std::span<const std::uint32_t> values(reinterpret_cast<const std::uint32_t*>(Value.data()),
                                                Value.size() / sizeof(std::uint32_t));
    // A ChangeProperty request is 24 bytes, 28 as a big request, then 4 per value.
    constexpr std::size_t Header = 28, PerValue = 4;
    const std::size_t room = MaxRequestBytes > Header ? (MaxRequestBytes - Header) / PerValue : 0;
    std::size_t end = 0;
    while (values.size() - end >= 2) {
        // A side beyond 16 bits is no icon; the bound also keeps w * h in range.
        const std::uint32_t w = values[end], h = values[end + 1];
        if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) break;
        const std::size_t next = end + 2 + std::size_t(w) * h;
        if (next > values.size() || next > room) break;
        end = next;
    }
    return values.first(end);
}

// The request is written here, as Xlib's own extensions write theirs, rather
// than through XChangeProperty: that takes 32-bit values as longs and narrows
// them one by one into its buffer (some 40,000 instructions for this icon,
// before the first frame), where the value is already in the form the
// protocol carries, in the client's byte order, and goes out as it is.
void SendNetWmIcon(Display* D, Window W, Atom NetWmIcon, std::span<const std::uint32_t> Value) {
    Display* dpy = D; // the name Xlib's request macros use
    LockDisplay(dpy);
    xChangePropertyReq* req;
    GetReq(ChangeProperty, req);
    req->window = W;
    req->property = NetWmIcon;
    req->type = XA_CARDINAL;
    req->format = 32;
    req->mode = PropModeReplace;
    req->nUnits = CARD32(Value.size());
    long units = long(Value.size()); // of 4 bytes
    SetReqLen(req, units, units);
    const long bytes = units * 4;
    Data(dpy, reinterpret_cast<const char*>(Value.data()), bytes);
    UnlockDisplay(dpy);
    SyncHandle();
}

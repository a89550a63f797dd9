#pragma once

// Owners for the X resources the back end makes: each is freed with its own
// function when its owner goes.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <utility>

template <class H, auto Free> class TXHandle {
public:
    TXHandle() = default;
    TXHandle(Display* D, H Handle) noexcept : FDisplay(D), FHandle(Handle) {}
    ~TXHandle() {
        if (FHandle) Free(FDisplay, FHandle);
    }
    TXHandle(TXHandle&& Other) noexcept : FDisplay(Other.FDisplay), FHandle(std::exchange(Other.FHandle, H{})) {}
    TXHandle& operator=(TXHandle Other) noexcept {
        std::swap(FDisplay, Other.FDisplay);
        std::swap(FHandle, Other.FHandle);
        return *this;
    }
    H Get() const noexcept { return FHandle; }
    // For a resource someone else has freed already: forgets it unfreed.
    void Forget() noexcept { FHandle = H{}; }

private:
    Display* FDisplay = nullptr;
    H FHandle{};
};

using TXWindow = TXHandle<Window, XDestroyWindow>;
using TXPixmap = TXHandle<Pixmap, XFreePixmap>;
using TXGC = TXHandle<GC, XFreeGC>;
using TXFontStruct = TXHandle<XFontStruct*, XFreeFont>;

struct TXImageDeleter {
    void operator()(XImage* Image) const noexcept { XDestroyImage(Image); }
};
using TXImage = std::unique_ptr<XImage, TXImageDeleter>;

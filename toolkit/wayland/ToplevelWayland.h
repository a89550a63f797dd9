#pragma once

#include "DisplayWayland.h"

#include <cstdint>
#include <string>
#include <string_view>

class TLibdecor;
struct libdecor_frame;

// What a top-level hears through its shell role.
class TToplevelEventsWayland {
public:
    struct TSize {
        std::int32_t Width = 0, Height = 0;
    };
    // The compositor configures the window. Suggested is its size for the
    // content, 0 where it leaves the choice to us; Floating says the window
    // is neither maximised, fullscreen nor tiled. Returns the size the
    // content takes, which the next buffer has.
    virtual TSize Configured(TSize Suggested, bool Floating) = 0;
    // The user asked the window to close (the frame's button, the compositor).
    virtual void CloseRequested() = 0;
    // The frame changed and wants the surface committed with it.
    virtual void CommitWanted() = 0;

protected:
    ~TToplevelEventsWayland() = default;
};

// The shell role of one surface of ours: an xdg_toplevel, framed by the
// compositor where it agrees to (xdg-decoration), else by libdecor, else
// without a frame, which is said once. A compositor that answers "client
// side" to xdg-decoration gets libdecor's frame too: the role is made again
// under libdecor before anything is shown.
class TToplevelWayland {
public:
    using TSize = TToplevelEventsWayland::TSize;
    // A Fixed size keeps the content at that size whatever the compositor
    // suggests; 0 x 0 for a window the user may resize.
    TToplevelWayland(TDisplayWayland& Display, wl_surface* Surface, TToplevelEventsWayland& Events,
                     std::string_view Title, const TToplevelWayland* Parent = nullptr, TSize Fixed = {});
    ~TToplevelWayland();
    TToplevelWayland(const TToplevelWayland&) = delete;
    TToplevelWayland& operator=(const TToplevelWayland&) = delete;

    void SetTitle(std::string_view Title);
    // The first commit, without a buffer: it asks for the first configure.
    void Map();
    xdg_toplevel* Toplevel() const noexcept;

private:
    static const xdg_surface_listener SurfaceListener;
    static const xdg_toplevel_listener ToplevelListener;
    static const zxdg_toplevel_decoration_v1_listener DecorationListener;
    struct TDecorFrame;
    void CreateXdg();
    void DestroyXdg() noexcept;
    bool Decorate();
    void DecorationMode(std::uint32_t Mode);
    void DecorConfigured(void* Configuration);
    void KeepFixedSize();

    TDisplayWayland& FDisplay;
    wl_surface* FSurface;
    TToplevelEventsWayland& FEvents;
    const TToplevelWayland* FParent;
    std::string FTitle;
    TSize FFixed;
    xdg_surface* FXdgSurface = nullptr;
    xdg_toplevel* FToplevel = nullptr;
    zxdg_toplevel_decoration_v1* FDecoration = nullptr;
    TLibdecor* FLibdecor = nullptr;
    libdecor_frame* FDecorFrame = nullptr; // owns the xdg objects when libdecor draws the frame
    TSize FPending;
    bool FPendingFloating = true, FMapped = false, FConfigured = false, FParentSet = false;
};

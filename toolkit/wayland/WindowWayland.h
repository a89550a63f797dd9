#pragma once

#include "Accessibility.h"
#include "DisplayWayland.h"
#include "LibdecorWayland.h"
#include "ShmBuffer.h"
#include "SurfaceScale.h"
#include "WidgetSet.h"

// A top-level window of the program on Wayland: an xdg_toplevel painted into
// wl_shm buffers. A configure makes a paint due; the paint commits once the
// compositor has shown the previous frame. Where it is placed is the
// compositor's choice: Wayland gives clients no say. Its frame is the
// compositor's (xdg-decoration) where it offers one, else libdecor's.
class TWindowWayland final : public TNativeWindow, private TSurfaceClientWayland, private TAccessibleFrame {
public:
    TWindowWayland(TDisplayWayland& Display, TAccessibility& Accessibility, TApplicationEvents& Application,
                   TWindowEvents& Events, const TWindowParams& Params);
    ~TWindowWayland() override;

    void Show() override;
    void SetCaption(std::string_view Caption) override;
    void SetClientBounds(const TRect& Client) override;
    void SetIcon(std::span<const std::uint8_t> IconGroup) override;

    xdg_toplevel* Toplevel() const noexcept;
    // Whether a frame of the window has reached the compositor.
    bool Mapped() const noexcept { return FPainted; }

private:
    static const xdg_surface_listener SurfaceListener;
    static const xdg_toplevel_listener ToplevelListener;
    static const wl_callback_listener FrameListener;
    static const zxdg_toplevel_decoration_v1_listener DecorationListener;
    static const libdecor_frame_interface DecorFrameInterface;
    void CreateToplevel();
    void Configure(std::int32_t Width, std::int32_t Height);
    void PaintIfDue() override;
    void OutputsChanged() override;
    void ModalEnded() override;
    void Configured(std::uint32_t Serial);
    void Paint();
    void FirstPainted();
    std::string AccessibleCaption() const override { return FCaption; }
    // Wayland tells no client where its windows are: the client area at the origin.
    TRect AccessibleExtents() const override { return {0, 0, FWidth, FHeight}; }

    TDisplayWayland& FDisplay;
    TAccessibility& FAccessibility;
    TApplicationEvents& FApplication;
    TWindowEvents& FEvents;
    std::string FCaption;
    wl_surface* FSurface = nullptr;
    xdg_surface* FXdgSurface = nullptr;
    xdg_toplevel* FToplevel = nullptr;
    zxdg_toplevel_decoration_v1* FDecoration = nullptr;
    TLibdecor* FLibdecor = nullptr;
    libdecor_frame* FDecorFrame = nullptr; // owns the xdg objects when libdecor draws the frame
    wl_callback* FFrame = nullptr;
    TSurfaceScale FScale;
    TShmBufferSet FBuffers;
    std::int32_t FWidth, FHeight;          // the client area, in surface units
    std::int32_t FPendingWidth = 0, FPendingHeight = 0;
    bool FShown = false, FResized = false, FConfigured = false, FDue = false, FFailed = false, FPainted = false;
};

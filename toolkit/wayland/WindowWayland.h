#pragma once

#include "Accessibility.h"
#include "DisplayWayland.h"
#include "ShmBuffer.h"
#include "SurfaceScale.h"
#include "ToplevelWayland.h"
#include "WidgetSet.h"

#include <memory>

// A top-level window of the program on Wayland: an xdg_toplevel painted into
// wl_shm buffers. A configure makes a paint due; the paint commits once the
// compositor has shown the previous frame. Where it is placed is the
// compositor's choice: Wayland gives clients no say. Its frame is the
// compositor's where it draws one, else libdecor's (TToplevelWayland).
class TWindowWayland final : public TNativeWindow,
                             private TSurfaceClientWayland,
                             private TToplevelEventsWayland,
                             private TAccessibleFrame {
public:
    TWindowWayland(TDisplayWayland& Display, TAccessibility& Accessibility, TApplicationEvents& Application,
                   TWindowEvents& Events, const TWindowParams& Params);
    ~TWindowWayland() override;

    void Show() override;
    void SetCaption(std::string_view Caption) override;
    void SetClientBounds(const TRect& Client) override;
    void SetIcon(std::span<const std::uint8_t> IconGroup) override;

    const TToplevelWayland& Toplevel() const noexcept { return *FToplevel; }
    // Whether a frame of the window has reached the compositor.
    bool Mapped() const noexcept { return FPainted; }

private:
    static const wl_callback_listener FrameListener;
    TSize Configured(TSize Suggested, bool Floating) override;
    void CloseRequested() override;
    void CommitWanted() override { FDue = FConfigured; }
    void PaintIfDue() override;
    void OutputsChanged() override;
    void OutputGone(wl_output* Output) override;
    void ModalEnded() override;
    // The keyboard is how the window is active, for a screen reader.
    void KeyboardEntered(std::span<const TDialogKey>) override { FAccessibility.FrameFocused(*this, true); }
    void KeyboardLeft() override { FAccessibility.FrameFocused(*this, false); }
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
    wl_callback* FFrame = nullptr;
    TSurfaceScale FScale;
    TShmBufferSet FBuffers;
    std::unique_ptr<TToplevelWayland> FToplevel;
    std::int32_t FWidth, FHeight; // the client area, in surface units
    // The size to come back to from maximised or fullscreen: libdecor works
    // it out wrongly on some compositors (GNOME's: one title bar more each time).
    TSize FFloating;
    bool FWasFloating = true;
    bool FShown = false, FResized = false, FConfigured = false, FDue = false, FFailed = false, FPainted = false;
};

#pragma once

#include "Accessibility.h"
#include "DisplayX11.h"
#include "WidgetSet.h"

#include <span>
#include <string>

// A top-level window of the program on X11: registered with the display, it
// reports what happens to it through TWindowEvents.
class TWindowX11 final : public TNativeWindow, private TEventClientX11, private TAccessibleFrame {
public:
    TWindowX11(TDisplayX11& Display, TAccessibility& Accessibility, TApplicationEvents& Application,
               TWindowEvents& Events, const TWindowParams& Params);
    ~TWindowX11() override;

    void Show() override;
    void SetCaption(std::string_view Caption) override;
    void SetClientBounds(const TRect& Client) override;
    void SetIcon(std::span<const std::uint8_t> IconGroup) override;

    Window XWindow() const noexcept { return FWindow; }
    // Mapped, as the last event about it said, and not destroyed.
    bool OnScreen() const noexcept { return FMapped; }

private:
    void HandleEvent(XEvent& Event) override;
    void Dispatch(XEvent& Event);
    void Paint();
    void FirstPainted();
    std::string AccessibleCaption() const override { return FCaption; }
    TRect AccessibleExtents() const override;

    TDisplayX11& FDisplay;
    TApplicationEvents& FApplication;
    TWindowEvents& FEvents;
    TAccessibility& FAccessibility;
    std::string FCaption;
    Window FWindow = 0;
    GC FGC = nullptr;
    std::int32_t FWidth, FHeight;
    TRect FDamage;
    bool FPainted = false;
    bool FMapped = false;
};

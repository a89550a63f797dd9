#pragma once

#include "WidgetSet.h"

#include <memory>
#include <string>

class TAccessibility;
class TDisplayWayland;

// The Wayland back end: owns the compositor connection once AppInit has made
// it; windows and the error box are the display's clients.
class TWidgetSetWayland final : public TWidgetSet {
public:
    TWidgetSetWayland();
    ~TWidgetSetWayland() override;

    void AppInit(TApplicationEvents& Events) override;
    bool Initialized() const noexcept override { return FDisplay != nullptr; }
    std::optional<std::span<const std::uint8_t>> ResourceData(TResourceType Type, std::string_view Name) override;
    std::unique_ptr<TNativeWindow> CreateNativeWindow(TWindowEvents& Events, const TWindowParams& Params) override;
    void ProcessNextMessage() override;
    void WakeUp() noexcept override;
    TModalResult ErrorDialog(TNativeWindow* Owner, std::string_view Title, std::string_view Text) override;
    void ReportToConsole(std::string_view Text) noexcept override;
    std::string ExecutablePath() override;
    std::string_view LineEnding() const noexcept override { return "\n"; }

private:
    std::unique_ptr<TDisplayWayland> FDisplay;
    // Destroyed before the display, whose loop may be watching its connection.
    std::unique_ptr<TAccessibility> FAccessibility;
    TApplicationEvents* FEvents = nullptr;
    std::string FExecutablePath;
};

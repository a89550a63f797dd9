#pragma once

#include "WidgetSet.h"

#include <memory>
#include <string>

class TAccessibility;
class TClipboardX11;
class TDisplayX11;

// The X11 back end: owns the display connection once AppInit has made it;
// windows, the error box and fonts are the display's clients.
class TWidgetSetX11 final : public TWidgetSet {
public:
    TWidgetSetX11();
    ~TWidgetSetX11() override;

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

    // The connection AppInit made, for code that speaks to X beside the toolkit.
    TDisplayX11& Display() const noexcept { return *FDisplay; }

private:
    std::unique_ptr<TDisplayX11> FDisplay;
    // Made with the first box; its window outlives the box, not the connection.
    std::unique_ptr<TClipboardX11> FClipboard;
    // Destroyed before the display, whose loop may be watching its connection.
    std::unique_ptr<TAccessibility> FAccessibility;
    TApplicationEvents* FEvents = nullptr;
    std::string FExecutablePath;
};

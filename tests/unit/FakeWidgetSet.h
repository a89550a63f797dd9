#pragma once

// A widget set that runs no window system: windows are records, paints go to
// an in-memory bitmap, messages are scripted, and the error box answers as told.

#include "Controls.h"
#include "WidgetSet.h"

#include <deque>
#include <functional>
#include <vector>

class TFakeWindow final : public TNativeWindow {
public:
    TFakeWindow(std::vector<TFakeWindow*>& List, TWinControl& Control, const TWindowParams& Params);
    ~TFakeWindow() override;
    void Show() override { Shown = true; }
    void SetCaption(std::string_view C) override { Params.Caption = C; }
    void SetClientBounds(const TRect& R) override { Params.Client = R; }
    void SetIcon(std::span<const std::uint8_t> Group) override { Icon = Group; }

    // Paints the whole client area into Pixels, as an expose of all of it would.
    void Expose();

    TWinControl& Control;
    TWindowParams Params;
    bool Shown = false;
    std::span<const std::uint8_t> Icon;
    std::int32_t Width = 0, Height = 0;
    std::vector<TColor> Pixels; // row-major, Width x Height

private:
    std::vector<TFakeWindow*>& FList;
};

class TFakeWidgetSet final : public TWidgetSet {
public:
    void AppInit() override { FInitialized = true; }
    bool Initialized() const noexcept override { return FInitialized; }
    std::optional<std::span<const std::uint8_t>> FindResource(TResourceType, std::string_view) override {
        return std::nullopt;
    }
    std::unique_ptr<TNativeWindow> CreateWindow(TWinControl& Control, const TWindowParams& Params) override;
    void HandleMessage() override;
    TModalResult ErrorDialog(std::string_view Title, std::string_view Text) override;
    void ReportToConsole(std::string_view Text) noexcept override { Console.emplace_back(Text); }
    void DebugLog(std::string_view Text) noexcept override { Log.emplace_back(Text); }
    std::string ExecutablePath() override { return Path; }
    std::string_view LineEnding() const noexcept override { return "\n"; }

    struct TDialog {
        std::string Title, Text;
    };

    std::vector<TFakeWindow*> Windows;
    std::deque<std::function<void()>> Messages; // each run by one HandleMessage
    std::vector<TDialog> Dialogs;
    std::vector<std::string> Console, Log;
    std::string Path = "/opt/blue/blueform";

private:
    bool FInitialized = false;
};

TFakeWidgetSet& Fake();

#pragma once

// A widget set that runs no window system: windows are records, paints go to
// an in-memory bitmap, messages are scripted, and the error box answers as told.

#include "WidgetSet.h"

#include <deque>
#include <functional>
#include <vector>

class TFakeWindow final : public TNativeWindow {
public:
    TFakeWindow(std::vector<TFakeWindow*>& List, TWindowEvents& Events, const TWindowParams& Params);
    ~TFakeWindow() override;
    void Show() override { Shown = true; }
    void SetCaption(std::string_view C) override { Params.Caption = C; }
    void SetClientBounds(const TRect& R) override { Params.Client = R; }
    void SetIcon(std::span<const std::uint8_t> Group) override { Icon = Group; }

    // What a user does to the window, reported as a back end would.
    void Resize(std::int32_t ClientWidth, std::int32_t ClientHeight);
    void RequestClose() { Events.CloseRequested(); }
    // Paints the whole client area into Pixels, as an expose of all of it would.
    void Expose();

    TWindowEvents& Events;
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
    void AppInit(TApplicationEvents& E) override { Events = &E; }
    bool Initialized() const noexcept override { return Events != nullptr; }
    std::optional<std::span<const std::uint8_t>> ResourceData(TResourceType, std::string_view) override {
        return std::nullopt;
    }
    std::unique_ptr<TNativeWindow> CreateNativeWindow(TWindowEvents& Events, const TWindowParams& Params) override;
    void ProcessNextMessage() override;
    void WakeUp() noexcept override { ++Wakes; }
    TModalResult ErrorDialog(TNativeWindow* Owner, std::string_view Title, std::string_view Text) override;
    void ReportToConsole(std::string_view Text) noexcept override;
    std::string ExecutablePath() override { return Path; }
    std::string_view LineEnding() const noexcept override { return "\n"; }

    struct TDialog {
        std::string Title, Text;
        TNativeWindow* Owner;
    };

    std::vector<TFakeWindow*> Windows;
    std::deque<std::function<void()>> Messages; // each run by one HandleMessage
    std::vector<TDialog> Dialogs;
    std::vector<std::string> Console;
    // Run while a dialog is up, as its modal loop would run other windows' messages.
    std::function<void()> WhileDialogUp;
    // Where console text also goes, for a test whose process ends before it can look.
    std::function<void(std::string_view)> ConsoleEcho;
    int Wakes = 0;
    std::string Path = "/opt/blue/blueform";
    TApplicationEvents* Events = nullptr;
};

TFakeWidgetSet& Fake();

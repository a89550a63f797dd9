#pragma once

#include "Win32Api.h"
#include "WidgetSet.h"

#include <string>

class TWindowWin32;

// The window class every top-level window of ours belongs to; unregistered when it goes.
class TWindowClass {
public:
    TWindowClass(HINSTANCE Instance, const wchar_t* Name, WNDPROC Procedure);
    ~TWindowClass();
    TWindowClass(const TWindowClass&) = delete;
    TWindowClass& operator=(const TWindowClass&) = delete;

    const wchar_t* Name() const noexcept { return FName; }

private:
    HINSTANCE FInstance;
    const wchar_t* FName;
};

class TWidgetSetWin32 final : public TWidgetSet {
public:
    TWidgetSetWin32();

    void AppInit(TApplicationEvents& Events) override;
    bool Initialized() const noexcept override { return FWindowClass != nullptr; }
    std::optional<std::span<const std::uint8_t>> ResourceData(TResourceType Type, std::string_view Name) override;
    std::unique_ptr<TNativeWindow> CreateNativeWindow(TWindowEvents& Events, const TWindowParams& Params) override;
    void ProcessNextMessage() override;
    void WakeUp() noexcept override;
    TModalResult ErrorDialog(TNativeWindow* Owner, std::string_view Title, std::string_view Text) override;
    void ReportToConsole(std::string_view Text) noexcept override;
    std::string ExecutablePath() override;
    std::string_view LineEnding() const noexcept override { return "\r\n"; }

    HINSTANCE Instance() const noexcept { return FInstance; }
    const wchar_t* WindowClassName() const noexcept { return FWindowClass->Name(); }
    TApplicationEvents& Events() const noexcept { return *FEvents; }

private:
    HINSTANCE FInstance;
    TApplicationEvents* FEvents = nullptr;
    std::unique_ptr<TWindowClass> FWindowClass;
};

class TWindowWin32 final : public TNativeWindow {
public:
    TWindowWin32(TWidgetSetWin32& WidgetSet, TWindowEvents& Events, const TWindowParams& Params);
    ~TWindowWin32() override;

    void Show() override;
    void SetCaption(std::string_view Caption) override;
    void SetClientBounds(const TRect& Client) override;
    void SetIcon(std::span<const std::uint8_t> IconGroup) override;

    HWND Handle() const noexcept { return FWindow.get(); }

    // The window procedure of the class: routes messages to the window object
    // that CreateWindowExW was given.
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) noexcept;

private:
    LRESULT OnMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    void Paint();
    TIconHandle LoadIconImage(std::span<const std::uint8_t> IconGroup, int Width, int Height);

    TWidgetSetWin32& FWidgetSet;
    TWindowEvents& FEvents;
    // Declared before the window, so they outlive it: the window uses them to the end.
    TIconHandle FBigIcon, FSmallIcon;
    TWindowHandle FWindow;
    bool FShown = false;
};

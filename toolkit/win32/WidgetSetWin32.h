#pragma once

#include "Win32Api.h"
#include "WidgetSet.h"

#include <optional>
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

    void AppInit() override;
    bool Initialized() const noexcept override { return FWindowClass != nullptr; }
    std::optional<std::span<const std::uint8_t>> FindResource(TResourceType Type, std::string_view Name) override;
    std::unique_ptr<TNativeWindow> CreateWindow(TWinControl& Control, const TWindowParams& Params) override;
    void HandleMessage() override;
    TModalResult ErrorDialog(std::string_view Title, std::string_view Text) override;
    void ReportToConsole(std::string_view Text) noexcept override;
    void DebugLog(std::string_view Text) noexcept override;
    std::string ExecutablePath() override;
    std::string_view LineEnding() const noexcept override { return "\r\n"; }

    HINSTANCE Instance() const noexcept { return FInstance; }
    const wchar_t* WindowClassName() const noexcept { return FWindowClass->Name(); }

private:
    HINSTANCE FInstance;
    std::unique_ptr<TWindowClass> FWindowClass;
};

class TWindowWin32 final : public TNativeWindow {
public:
    TWindowWin32(TWidgetSetWin32& WidgetSet, TWinControl& Control, const TWindowParams& Params);
    ~TWindowWin32() override;

    void Show() override;
    void SetCaption(std::string_view Caption) override;
    void SetClientBounds(const TRect& Client) override;
    void SetIcon(std::span<const std::uint8_t> IconGroup) override;

    // The window procedure of the class: routes messages to the window object
    // that CreateWindowExW was given.
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) noexcept;

private:
    LRESULT Handle(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    void Paint();
    RECT ClientBounds() const noexcept; // in screen coordinates
    void HoldPlacement(const WINDOWPOS& Changed);
    void MoveClientTo(POINT Origin);
    TIconHandle LoadIconImage(std::span<const std::uint8_t> IconGroup, int Width, int Height);

    TWidgetSetWin32& FWidgetSet;
    TWinControl& FControl;
    // Declared before the window, so they outlive it: the window uses them to the end.
    TIconHandle FBigIcon, FSmallIcon;
    TWindowHandle FWindow;
    // Where the client area was when the window was first shown, while a move
    // the window manager makes on its own is still to be undone.
    std::optional<RECT> FPlacement;
};

#pragma once

#include "Win32Api.h"
#include "WidgetSet.h"

class TWidgetSetWin32;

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
    // that CreateWindowExW was given, through the widget set's table.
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

#pragma once

#include "Win32Api.h"
#include "WidgetSet.h"

#include <string>
#include <utility>
#include <vector>

class TWindowWin32;

// The window class every top-level window of ours belongs to; unregistered when
// it goes. Its class bytes hold the widget set, which only this process can
// write (unlike a window's user data, which any process may set).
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

    // The link from a window of ours to its object, kept in the process.
    static TWidgetSetWin32* OfWindow(HWND Window) noexcept;
    void Attach(HWND Window, TWindowWin32& Object);
    void Detach(HWND Window) noexcept;
    TWindowWin32* Find(HWND Window) const noexcept;

    // The application has asked to end (Terminate woke the loop).
    bool Ending() const noexcept { return FEnding; }
    // A close or the session's end came once the application is ending: a box
    // up goes with it. At the session's end its text is written at once, as
    // Windows may end the process as soon as the message is answered.
    void EndRequested(bool SessionEnds) noexcept;

private:
    struct TOpenBox {
        std::string_view Title, Text;
        bool Ending = false, Reported = false;
    };
    void ReportBox(TOpenBox& Box) noexcept;

    HINSTANCE FInstance;
    TApplicationEvents* FEvents = nullptr;
    std::unique_ptr<TWindowClass> FWindowClass;
    std::vector<std::pair<HWND, TWindowWin32*>> FWindows;
    TOpenBox* FBox = nullptr;
    // A WM_QUIT of ours waits in the queue: the loop has not read it yet.
    bool FQuitQueued = false;
    bool FEnding = false;
};

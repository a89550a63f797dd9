#pragma once

#include "WidgetSet.h"

#include <X11/Xlib.h>

#include <array>
#include <string>
#include <vector>

class TWindowX11;

// Atoms interned in one round trip at start-up; the order matches AtomNames.
enum TAtom {
    WM_PROTOCOLS, WM_DELETE_WINDOW, UTF8_STRING, _NET_WM_NAME, _NET_WM_PID, _NET_WM_ICON,
    _NET_WM_WINDOW_TYPE, _NET_WM_WINDOW_TYPE_DIALOG, AtomCount
};

class TWidgetSetX11 final : public TWidgetSet {
public:
    TWidgetSetX11() = default;
    ~TWidgetSetX11() override;

    void AppInit() override;
    bool Initialized() const noexcept override { return FDisplay != nullptr; }
    std::optional<std::span<const std::uint8_t>> FindResource(TResourceType Type, std::string_view Name) override;
    std::unique_ptr<TNativeWindow> CreateWindow(TWinControl& Control, const TWindowParams& Params) override;
    void HandleMessage() override;
    TModalResult ErrorDialog(std::string_view Title, std::string_view Text) override;
    void ReportToConsole(std::string_view Text) noexcept override;
    void DebugLog(std::string_view Text) noexcept override;
    std::string ExecutablePath() override;
    std::string_view LineEnding() const noexcept override { return "\n"; }

    Display* XDisplay() const noexcept { return FDisplay; }
    Atom Atoms(TAtom A) const noexcept { return FAtoms[A]; }
    unsigned long PixelOf(TColor Color) const noexcept;

    // Sets the properties every top-level window of ours carries: title,
    // class, protocols, process id, and the client-area placement hints.
    void SetTopLevelProperties(Window W, std::string_view Title, const TRect& Client);
    void SetTitle(Window W, std::string_view Title);
    // Hints that place the client area at Client, the frame outside it.
    void SetPlacement(Window W, const TRect& Client);

    void Register(Window W, TWindowX11* Target);
    void Unregister(Window W);

    // Events that arrive for other windows while a modal loop runs; they are
    // handled once it ends.
    void Defer(const XEvent& Event) { FDeferred.push_back(Event); }

private:
    void Dispatch(XEvent& Event);
    TWindowX11* Find(Window W) const noexcept;

    Display* FDisplay = nullptr;
    std::array<Atom, AtomCount> FAtoms{};
    std::string FExecutablePath;
    std::vector<std::pair<Window, TWindowX11*>> FWindows;
    std::vector<XEvent> FDeferred;
    struct TChannel { int Shift = 0, Bits = 0; };
    TChannel FRed, FGreen, FBlue;
    bool FTrueColor = false;
};

// The error box, drawn by the toolkit itself; runs its own loop until answered.
TModalResult RunErrorDialogX11(TWidgetSetX11& WidgetSet, std::string_view Title, std::string_view Text);

// The _NET_WM_ICON value for every image of an icon file (width, height, then
// ARGB pixels, one per unsigned long); empty when the file holds none we can read.
std::vector<unsigned long> NetWmIcon(std::span<const std::uint8_t> IconFile);

class TWindowX11 final : public TNativeWindow {
public:
    TWindowX11(TWidgetSetX11& WidgetSet, TWinControl& Control, const TWindowParams& Params);
    ~TWindowX11() override;

    void Show() override;
    void SetCaption(std::string_view Caption) override;
    void SetClientBounds(const TRect& Client) override;
    void SetIcon(std::span<const std::uint8_t> IconGroup) override;

    void Handle(XEvent& Event);

private:
    void Paint();
    void FirstPainted();
    void ApplyIcon();

    TWidgetSetX11& FWidgetSet;
    TWinControl& FControl;
    Window FWindow = 0;
    GC FGC = nullptr;
    std::int32_t FWidth, FHeight;
    TRect FDamage;
    std::span<const std::uint8_t> FIconGroup;
    bool FPainted = false;
};

#include "WindowWin32.h"

#include "SysUtils.h"
#include "WidgetSetWin32.h"

namespace {

constexpr DWORD WindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD WindowExStyle = 0;

// The outer rectangle of a window whose client area is Client: the frame
// grows outward, so the client keeps its place and size. The client is first
// brought within 16 bits, as on X11: WM_MOVE and WM_SIZE report a place and a
// size in 16 bits each, and a window far beyond them is never shown by Wine.
RECT OuterRect(const TRect& Client) {
    TRect c = FitBounds(Client, INT16_MIN, INT16_MAX, INT16_MAX);
    RECT r{c.Left, c.Top, c.Right, c.Bottom};
    if (!AdjustWindowRectEx(&r, WindowStyle, FALSE, WindowExStyle))
        throw EOSError(SystemErrorText("cannot compute the window frame", GetLastError()));
    return r;
}

// The show state the launcher asked for: a shortcut set to "Minimized" or
// "Maximized", start /min. SW_SHOWDEFAULT is documented to take it, but Wine 8
// reads SW_SHOWDEFAULT as SW_SHOWNORMAL, so it is passed as the launcher gave it.
int LauncherShowState() noexcept {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    return startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : SW_SHOWDEFAULT;
}

// One BeginPaint/EndPaint pair. EndPaint must come however the paint ends:
// until it does, the window stays invalid and Windows keeps sending WM_PAINT.
class TPaintScope {
public:
    explicit TPaintScope(HWND Window) : FWindow(Window), FDC(BeginPaint(Window, &FPaint)) {
        if (!FDC) {
            ValidateRect(Window, nullptr);
            throw EOSError("cannot paint the window: BeginPaint gave no device context");
        }
    }
    ~TPaintScope() { EndPaint(FWindow, &FPaint); }
    TPaintScope(const TPaintScope&) = delete;
    TPaintScope& operator=(const TPaintScope&) = delete;

    HDC DC() const noexcept { return FDC; }

private:
    HWND FWindow;
    PAINTSTRUCT FPaint{};
    HDC FDC;
};

class TPaintSurfaceWin32 final : public TPaintSurface {
public:
    explicit TPaintSurfaceWin32(HDC DC) : FDC(DC) {}

    void FillRect(const TRect& R, TColor Color) override {
        // A COLORREF is 0x00BBGGRR too, so the colour goes in as it is.
        TBrushHandle brush(CreateSolidBrush(COLORREF(Color)));
        if (!brush) throw EOSError(SystemErrorText("cannot create a solid brush", GetLastError()));
        RECT r{R.Left, R.Top, R.Right, R.Bottom};
        ::FillRect(FDC, &r, brush.get());
    }

private:
    HDC FDC;
};

} // namespace

TWindowWin32::TWindowWin32(TWidgetSetWin32& WidgetSet, TWindowEvents& Events, const TWindowParams& Params)
    : FWidgetSet(WidgetSet), FEvents(Events) {
    RECT outer = OuterRect(Params.Client);
    std::wstring caption = Utf8ToUtf16(Params.Caption);
    // FWindow is set by WM_NCCREATE, so the messages sent after it, before
    // CreateWindowExW returns, already reach this object. The one that comes
    // before it, WM_GETMINMAXINFO, gets the default handling.
    HWND window = CreateWindowExW(WindowExStyle, FWidgetSet.WindowClassName(), caption.c_str(), WindowStyle,
                                  outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                  nullptr, FWidgetSet.Instance(), this);
    if (!window) throw EOSError(SystemErrorText("cannot create the window \"" + Params.Caption + "\"", GetLastError()));
}

TWindowWin32::~TWindowWin32() {
    // The control is being destroyed: the messages DestroyWindow sends must not reach it.
    if (FWindow) FWidgetSet.Detach(FWindow.get());
}

void TWindowWin32::Show() {
    ShowWindow(FWindow.get(), FShown ? SW_SHOW : LauncherShowState());
    FShown = true;
    UpdateWindow(FWindow.get());
}

void TWindowWin32::SetCaption(std::string_view Caption) {
    std::wstring caption = Utf8ToUtf16(Caption);
    if (!SetWindowTextW(FWindow.get(), caption.c_str()))
        throw EOSError(SystemErrorText("cannot set the window caption", GetLastError()));
}

void TWindowWin32::SetClientBounds(const TRect& Client) {
    RECT outer = OuterRect(Client);
    if (!SetWindowPos(FWindow.get(), nullptr, outer.left, outer.top, outer.right - outer.left,
                      outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE))
        throw EOSError(SystemErrorText("cannot move the window", GetLastError()));
}

void TWindowWin32::SetIcon(std::span<const std::uint8_t> IconGroup) {
    TIconHandle bigIcon = LoadIconImage(IconGroup, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    TIconHandle smallIcon = LoadIconImage(IconGroup, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
    SendMessageW(FWindow.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
    SendMessageW(FWindow.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
    // The icons set before are destroyed only now that the window no longer uses them.
    FBigIcon = std::move(bigIcon);
    FSmallIcon = std::move(smallIcon);
}

// The image of the group that fits Width x Height best, as an icon. A window
// without it keeps its class icon, so a group we cannot use is logged, not raised.
TIconHandle TWindowWin32::LoadIconImage(std::span<const std::uint8_t> IconGroup, int Width, int Height) {
    constexpr std::size_t HeaderSize = 6, EntrySize = 14;
    auto word = [&](std::size_t At) { return std::uint16_t(IconGroup[At] | IconGroup[At + 1] << 8); };
    if (IconGroup.size() < HeaderSize || word(0) != 0 || word(2) != 1 ||
        IconGroup.size() < HeaderSize + EntrySize * word(4)) {
        FWidgetSet.ReportToConsole("The icon group is malformed; the window keeps its class icon.");
        return {};
    }
    // LookupIconIdFromDirectoryEx only reads the directory, whatever its signature says.
    int id = LookupIconIdFromDirectoryEx(const_cast<BYTE*>(IconGroup.data()), TRUE, Width, Height, LR_DEFAULTCOLOR);
    HRSRC info = id ? FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3 /* RT_ICON */)) : nullptr;
    HGLOBAL loaded = info ? LoadResource(nullptr, info) : nullptr;
    auto* image = static_cast<BYTE*>(loaded ? LockResource(loaded) : nullptr);
    if (!image) {
        FWidgetSet.ReportToConsole("The icon group names no image of the executable for " + std::to_string(Width) + "x" +
                            std::to_string(Height) + "; the window keeps its class icon.");
        return {};
    }
    TIconHandle icon(CreateIconFromResourceEx(image, SizeofResource(nullptr, info), TRUE, 0x00030000, Width, Height,
                                              LR_DEFAULTCOLOR));
    if (!icon)
        FWidgetSet.ReportToConsole(SystemErrorText("cannot make icon image " + std::to_string(id), GetLastError()));
    return icon;
}

LRESULT CALLBACK TWindowWin32::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) noexcept {
    TWidgetSetWin32* widgetSet = nullptr;
    TWindowWin32* self = nullptr;
    if (Message == WM_NCCREATE) {
        // A window of our class made by anyone but TWindowWin32 carries no
        // object; it gets the default handling only.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(LParam);
        self = create ? static_cast<TWindowWin32*>(create->lpCreateParams) : nullptr;
        if (self) {
            widgetSet = &self->FWidgetSet;
            try {
                widgetSet->Attach(Window, *self);
            } catch (...) {
                // No room to keep the link: the creation fails, and CreateWindowExW says so.
                return FALSE;
            }
            self->FWindow.reset(Window);
        }
    } else if ((widgetSet = TWidgetSetWin32::OfWindow(Window))) {
        self = widgetSet->Find(Window);
    }
    if (!self) return DefWindowProcW(Window, Message, WParam, LParam);
    // A C++ exception cannot travel through the system's frames that called
    // us; a failure ends here, in the application's error dialog.
    try {
        return self->OnMessage(Window, Message, WParam, LParam);
    } catch (...) {
        // Should the report fail as well, noexcept ends the program in the
        // terminate handler, which tries once more.
        widgetSet->Events().CallbackFailed(std::current_exception());
        return 0;
    }
}

LRESULT TWindowWin32::OnMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        // Nothing to erase: the paint covers the whole update region, and an
        // erase before it would only flicker.
        return 1;
    case WM_SIZE:
        // Minimized, the client area is 0x0 for the moment only; the form keeps its size.
        if (WParam != SIZE_MINIMIZED) FEvents.Resized(LOWORD(LParam), HIWORD(LParam));
        return 0;
    case WM_CLOSE:
        // The control decides; the default would destroy the window. A close
        // that ends the program takes the window off the screen at once: the
        // program may go on working after Run, and a window left up would
        // look alive and take no input.
        FEvents.CloseRequested();
        if (FWidgetSet.Ending()) {
            ShowWindow(Window, SW_HIDE);
            FWidgetSet.EndRequested(false);
        }
        return 0;
    case WM_QUERYENDSESSION:
        // Nothing of ours is left unsaved: the session, or the Restart
        // Manager's update, may go on.
        return TRUE;
    case WM_ENDSESSION:
        // No WM_CLOSE follows: the program ends here as on a close. Windows
        // may end the process any time after this returns.
        if (WParam) {
            FWidgetSet.Events().QuitRequested();
            FWidgetSet.EndRequested(true);
        }
        return 0;
    case WM_NCDESTROY:
        // Destroyed by the system (a failed creation): nothing is left to destroy.
        FWidgetSet.Detach(Window);
        (void)FWindow.release();
        break;
    default:
        break;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

void TWindowWin32::Paint() {
    TPaintScope paint(FWindow.get());
    TPaintSurfaceWin32 surface(paint.DC());
    FEvents.PaintRequested(surface);
}

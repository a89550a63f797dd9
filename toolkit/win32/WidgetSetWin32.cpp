#include "WidgetSetWin32.h"

#include "SysUtils.h"

namespace {

constexpr DWORD WindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD WindowExStyle = 0;
constexpr wchar_t OurClassName[] = L"TBlueformWindow";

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

// Writes a line to the standard error handle when the process has one: a
// GUI program started from a console or with redirected output.
void WriteStandardError(std::string_view Text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (!error || error == INVALID_HANDLE_VALUE) return;
    DWORD mode, written;
    if (GetConsoleMode(error, &mode)) {
        std::wstring line = Utf8ToUtf16(Text) + L"\r\n";
        WriteConsoleW(error, line.data(), DWORD(line.size()), &written, nullptr);
    } else {
        std::string line = std::string(Text) + "\r\n";
        WriteFile(error, line.data(), DWORD(line.size()), &written, nullptr);
    }
}

// A WM_QUIT waiting in the thread's queue, taken out of it.
struct TPendingQuit {
    bool Posted = false;
    int ExitCode = 0;
    explicit operator bool() const noexcept { return Posted; }
};

TPendingQuit TakePendingQuit() noexcept {
    MSG quit;
    if (!PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return {};
    return {true, int(quit.wParam)};
}

} // namespace

std::unique_ptr<TWidgetSet> CreateWidgetSet() { return std::make_unique<TWidgetSetWin32>(); }

// ---- TWindowClass ----

TWindowClass::TWindowClass(HINSTANCE Instance, const wchar_t* Name, WNDPROC Procedure)
    : FInstance(Instance), FName(Name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A resize repaints the whole client area, not only the part it uncovers.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = Procedure;
    wc.hInstance = Instance;
    // Icons from LoadIconW are shared and belong to the system: nothing to destroy.
    wc.hIcon = LoadIconW(Instance, L"MAINICON");
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // No background brush: WM_PAINT covers the client area, so nothing is erased before it.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = Name;
    if (!RegisterClassExW(&wc)) throw EOSError(SystemErrorText("cannot register the window class", GetLastError()));
}

TWindowClass::~TWindowClass() { UnregisterClassW(FName, FInstance); }

// ---- TWidgetSetWin32 ----

TWidgetSetWin32::TWidgetSetWin32() : FInstance(GetModuleHandleW(nullptr)) {}

void TWidgetSetWin32::AppInit(TApplicationEvents& Events) {
    FEvents = &Events;
    if (FWindowClass) return;
    FWindowClass = std::make_unique<TWindowClass>(FInstance, OurClassName, &TWindowWin32::WindowProc);
}

std::optional<std::span<const std::uint8_t>> TWidgetSetWin32::ResourceData(TResourceType Type,
                                                                           std::string_view Name) {
    // FindResourceW reads "#123" as the number 123, and our resources are
    // looked up by name only: no name of ours starts with '#'.
    if (Name.starts_with('#')) return std::nullopt;
    std::wstring name = Utf8ToUtf16(Name);
    HRSRC info = FindResourceW(nullptr, name.c_str(), MAKEINTRESOURCEW(std::uint16_t(Type)));
    if (!info) return std::nullopt;
    // The executable's resources stay mapped as long as the process runs;
    // there is nothing to free.
    HGLOBAL loaded = LoadResource(nullptr, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw EOSError(SystemErrorText("cannot load resource " + std::string(Name), GetLastError()));
    return std::span(static_cast<const std::uint8_t*>(data), SizeofResource(nullptr, info));
}

std::unique_ptr<TNativeWindow> TWidgetSetWin32::CreateNativeWindow(TWindowEvents& Events,
                                                                   const TWindowParams& Params) {
    if (!FWindowClass) throw EInvalidOperation("cannot create a window before Application.Initialize");
    return std::make_unique<TWindowWin32>(*this, Events, Params);
}

// A request to end mostly comes as a sent message (WM_CLOSE or WM_ENDSESSION
// from another process), which GetMessageW handles inside its wait and goes
// on waiting: only a posted message makes it return. WM_QUIT, and not just
// any posted message, because a modal loop running at the time (a move or a
// size, the error box) ends on it and posts it again for the loop outside,
// where GetMessageW returns 0 for it; another message would leave the program
// in the modal loop until the user ended that.
void TWidgetSetWin32::WakeUp() noexcept { PostQuitMessage(0); }

void TWidgetSetWin32::ProcessNextMessage() {
    MSG message;
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) throw EOSError(SystemErrorText("cannot read the message queue", GetLastError()));
    if (got == 0) {
        // WM_QUIT: someone asked the thread to end.
        FEvents->QuitRequested();
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

TModalResult TWidgetSetWin32::ErrorDialog(TNativeWindow* Owner, std::string_view Title, std::string_view Text) {
    std::wstring title = Utf8ToUtf16(Title), text = Utf8ToUtf16(Text);
    HWND form = Owner ? static_cast<TWindowWin32*>(Owner)->Handle() : nullptr;
    // Owned by the form on screen, so that the form takes no input while the
    // box is up and the box stays above it. An owned window is hidden while
    // its owner is minimized, so a minimized form owns no box.
    HWND owner = form && IsWindowVisible(form) && !IsIconic(form) ? form : nullptr;
    UINT style = MB_OKCANCEL | MB_ICONERROR;
    // Without an owner the box would let the hidden or minimized form take
    // input, and could open behind the program that started this one: task
    // modal disables every window of the thread, and the foreground, which a
    // program just started is granted, brings the box to the front. Not
    // topmost: that would keep it above every other program after the user
    // turns to them.
    if (!owner) style |= MB_TASKMODAL | MB_SETFOREGROUND;
    // A quit posted before the box (the close that ended Run, when a failure
    // comes after it) would end the box before anyone saw it; it waits until
    // the box is answered.
    TPendingQuit before = TakePendingQuit();
    int answer = MessageBoxW(owner, text.c_str(), title.c_str(), style);
    DWORD error = GetLastError();
    // A quit posted while the box was up (a close sent from outside, the
    // session's end) ended it, whatever MessageBoxW returned: Windows
    // documents no value for it, and Wine returns IDOK.
    TPendingQuit during = TakePendingQuit();
    if (during) PostQuitMessage(during.ExitCode);
    else if (before) PostQuitMessage(before.ExitCode);
    if (during) {
        // The program is ending as a close ends it; the failure that was on
        // screen is kept where it can still be read.
        ReportToConsole(std::string(Title) + ": " + std::string(Text));
        return TModalResult::Cancel;
    }
    // BeginPaint of a paint that failed validated the form, which holds what
    // was there before, and a composited desktop sends no WM_PAINT for what
    // the box covered: the form is painted again now.
    if (form) InvalidateRect(form, nullptr, FALSE);
    if (answer == 0) {
        // Nobody can be asked, so the failure goes where it can still be read
        // and the caller carries on as if OK was pressed: an unhandled failure
        // still ends with the error status, which Cancel would hide.
        ReportToConsole(SystemErrorText("cannot show the error dialog", error));
        ReportToConsole(Text);
        return TModalResult::OK;
    }
    return answer == IDOK ? TModalResult::OK : TModalResult::Cancel;
}

void TWidgetSetWin32::ReportToConsole(std::string_view Text) noexcept {
    try {
        std::wstring line = Utf8ToUtf16(Text) + L"\r\n";
        OutputDebugStringW(line.c_str());
        WriteStandardError(Text);
    } catch (...) {
        // Out of memory while reporting: there is nowhere left to report to.
    }
}

std::string TWidgetSetWin32::ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) throw EOSError(SystemErrorText("cannot read the executable's path", GetLastError()));
        // A full buffer means the path was cut: try again with more room.
        if (length < path.size()) {
            path.resize(length);
            return Utf16ToUtf8(path);
        }
        path.resize(path.size() * 2);
    }
}

// ---- TWindowWin32 ----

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
    if (FWindow) SetWindowLongPtrW(FWindow.get(), GWLP_USERDATA, 0);
}

void TWindowWin32::Show() {
    // The first show takes the state the launcher asked for (a shortcut set
    // to minimized, start /min); SW_SHOWNORMAL would get it only by a guess
    // of Windows that it does not promise.
    ShowWindow(FWindow.get(), FShown ? SW_SHOW : SW_SHOWDEFAULT);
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
    auto* self = reinterpret_cast<TWindowWin32*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Message == WM_NCCREATE) {
        // A window of our class made by anyone but TWindowWin32 carries no
        // object; it gets the default handling only.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(LParam);
        self = create ? static_cast<TWindowWin32*>(create->lpCreateParams) : nullptr;
        if (self) {
            SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->FWindow.reset(Window);
        }
    }
    if (!self) return DefWindowProcW(Window, Message, WParam, LParam);
    // A C++ exception cannot travel through the system's frames that called
    // us; a failure ends here, in the application's error dialog.
    try {
        return self->OnMessage(Window, Message, WParam, LParam);
    } catch (...) {
        // Should the report fail as well, noexcept ends the program in the
        // terminate handler, which tries once more.
        self->FWidgetSet.Events().CallbackFailed(std::current_exception());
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
        // The control decides; the default would destroy the window.
        FEvents.CloseRequested();
        return 0;
    case WM_QUERYENDSESSION:
        // Nothing of ours is left unsaved: the session, or the Restart
        // Manager's update, may go on.
        return TRUE;
    case WM_ENDSESSION:
        // No WM_CLOSE follows: the program ends here as on a close. Windows
        // may end the process any time after this returns, which loses nothing.
        if (WParam) FWidgetSet.Events().QuitRequested();
        return 0;
    case WM_NCDESTROY:
        // Destroyed by the system (a failed creation): nothing is left to destroy.
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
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

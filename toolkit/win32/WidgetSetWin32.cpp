#include "WidgetSetWin32.h"

#include "SysUtils.h"
#include "WindowWin32.h"

namespace {

constexpr wchar_t OurClassName[] = L"TBlueformWindow";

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

// Takes a WM_QUIT out of the thread's queue, if one waits there. Like every
// PeekMessageW, it first handles the messages other threads have sent us.
bool TakePendingQuit() noexcept {
    MSG quit;
    return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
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
    wc.cbClsExtra = sizeof(TWidgetSetWin32*);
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
void TWidgetSetWin32::WakeUp() noexcept {
    FEnding = true;
    FQuitQueued = true;
    if (FBox) FBox->Ending = true;
    PostQuitMessage(0);
}

void TWidgetSetWin32::ProcessNextMessage() {
    MSG message;
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) throw EOSError(SystemErrorText("cannot read the message queue", GetLastError()));
    if (got == 0) {
        // WM_QUIT. Ours comes of a request to end that the application has
        // taken already; another's is a request of its own.
        const bool ours = FQuitQueued;
        FQuitQueued = false;
        if (!ours) FEvents->QuitRequested();
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

TWidgetSetWin32* TWidgetSetWin32::OfWindow(HWND Window) noexcept {
    return reinterpret_cast<TWidgetSetWin32*>(GetClassLongPtrW(Window, 0));
}

void TWidgetSetWin32::Attach(HWND Window, TWindowWin32& Object) {
    FWindows.emplace_back(Window, &Object);
    SetClassLongPtrW(Window, 0, reinterpret_cast<LONG_PTR>(this));
}

void TWidgetSetWin32::Detach(HWND Window) noexcept {
    std::erase_if(FWindows, [&](const auto& w) { return w.first == Window; });
}

TWindowWin32* TWidgetSetWin32::Find(HWND Window) const noexcept {
    for (const auto& [handle, object] : FWindows)
        if (handle == Window) return object;
    return nullptr;
}

void TWidgetSetWin32::EndRequested(bool SessionEnds) noexcept {
    if (!FBox) return;
    if (SessionEnds) ReportBox(*FBox);
    FBox->Ending = true;
    FQuitQueued = true;
    PostQuitMessage(0);
}

void TWidgetSetWin32::ReportBox(TOpenBox& Box) noexcept {
    if (Box.Reported) return;
    Box.Reported = true;
    try {
        ReportToConsole(std::string(Box.Title) + ": " + std::string(Box.Text));
    } catch (...) {
        // No memory for the line: there is nowhere left to report to.
    }
}

TModalResult TWidgetSetWin32::ErrorDialog(TNativeWindow* Owner, std::string_view Title, std::string_view Text) {
    std::wstring title = Utf8ToUtf16(Title), text = Utf8ToUtf16(Text);
    HWND form = Owner ? static_cast<TWindowWin32*>(Owner)->Handle() : nullptr;
    // Owned by the form on screen, minimized or not, so that the form takes
    // no input while the box is up and the box stays above it, also once the
    // form is restored.
    HWND owner = form && IsWindowVisible(form) ? form : nullptr;
    UINT style = MB_OKCANCEL | MB_ICONERROR;
    // Without an owner the box would let the hidden form take input, and
    // could open behind the program that started this one: task modal
    // disables every window of the thread, and the foreground, which a
    // program just started is granted, brings the box to the front. Not
    // topmost: that would keep it above every other program after the user
    // turns to them.
    if (!owner) style |= MB_TASKMODAL | MB_SETFOREGROUND;

    TOpenBox box{Title, Text};
    FBox = &box;
    struct TClose {
        TOpenBox*& Box;
        ~TClose() { Box = nullptr; }
    } close{FBox};
    // A quit already queued (the close that ended Run, when a failure comes
    // after it) would end the box before anyone saw it; it waits until the box
    // is answered. Only that one: taking it out handles the messages sent to
    // us meanwhile, and a close or the session's end among them ends the
    // program, box and all.
    bool leftover = false;
    if (FQuitQueued) {
        leftover = TakePendingQuit();
        FQuitQueued = false;
    }
    int answer = 0;
    DWORD error = ERROR_SUCCESS;
    if (!box.Ending) {
        answer = MessageBoxW(owner, text.c_str(), title.c_str(), style);
        error = GetLastError();
    }
    // A quit that came while the box was up ended it, whatever MessageBoxW
    // returned: Windows documents no value for it, and Wine returns IDOK.
    if (!box.Ending && TakePendingQuit()) box.Ending = true;
    if (box.Ending) {
        // The program is ending as a close ends it; the failure that was on
        // screen is kept where it can still be read.
        ReportBox(box);
        return TModalResult::Cancel;
    }
    if (leftover) {
        FQuitQueued = true;
        PostQuitMessage(0);
    }
    // A box that could not be made (Windows returns 0, Wine -1) is no answer.
    if (answer != IDOK && answer != IDCANCEL)
        throw EOSError(SystemErrorText("cannot show the error dialog", error));
    // BeginPaint of a paint that failed validated the form, which holds what
    // was there before, and a composited desktop sends no WM_PAINT for what
    // the box covered: the form is painted again now.
    if (form) InvalidateRect(form, nullptr, FALSE);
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


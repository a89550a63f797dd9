// Linked into a test program, this makes every dialog box of the program fail
// to open, as a policy or an out-of-memory desktop can: a computer-based
// training hook of the main thread refuses to create any window of the dialog
// class, so MessageBoxW gets no window and returns at once.
#include <windows.h>

#define MAKEINTATOMW(Atom) reinterpret_cast<const wchar_t*>(ULONG_PTR(WORD(Atom)))

namespace {

// The atom of the system's dialog class, "#32770".
const wchar_t* const DialogClass = MAKEINTATOMW(0x8002);

LRESULT CALLBACK RefuseDialogs(int Code, WPARAM WParam, LPARAM LParam) {
    if (Code == HCBT_CREATEWND) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(LParam)->lpcs;
        if (create->lpszClass == DialogClass) return 1;
        if (!IS_INTRESOURCE(create->lpszClass) && lstrcmpiW(create->lpszClass, L"#32770") == 0) return 1;
    }
    return CallNextHookEx(nullptr, Code, WParam, LParam);
}

// Installed before main runs; the hook lives as long as the thread.
struct THook {
    THook() { SetWindowsHookExW(WH_CBT, RefuseDialogs, nullptr, GetCurrentThreadId()); }
} Hook;

} // namespace

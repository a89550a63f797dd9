// Checks of the Win32 back end against what another part of the process, or
// a resource lookup, can hand it. Run under Wine; exits 0 when all hold, and
// names each one that does not on standard error.

#include "Forms.h"

#include <windows.h>

#include <cstdio>

namespace {

int Failures = 0;

void Check(bool Holds, const char* What) {
    if (Holds) return;
    std::fprintf(stderr, "FAIL: %s\n", What);
    ++Failures;
}

} // namespace

int main() {
    Application->Initialize();
    TWidgetSet& ws = Application->WidgetSet();

    // The manifest is resource number 1; a lookup by name must not reach it.
    Check(ws.ResourceData(TResourceType::Manifest, "#1") == std::nullopt,
          "the name \"#1\" found resource number 1");
    Check(ws.ResourceData(TResourceType::RCData, "TForm1").has_value(), "the description TForm1 is not found by name");

    // A window of the toolkit's class made without creation data, as any code
    // of the process may make one: it must get the default handling.
    HWND window = CreateWindowExW(0, L"TBlueformWindow", L"bare", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, HWND_MESSAGE,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    Check(window != nullptr, "no window of the toolkit's class without creation data");
    if (window) DestroyWindow(window);

    std::fprintf(stderr, "%s\n", Failures ? "some checks failed" : "all checks hold");
    return Failures ? 1 : 0;
}

// The program's form for a test: the same class, description and program body
// (tests/paintfail/unit1.h), but its first paint sends the X server a request
// it refuses, so that the refusal must reach the error box rather than end
// the program behind the toolkit's back. Built with BLUEFORM_FOCUS_REFUSED,
// the refused request is instead a focus request sent as the error box sends
// its own, whose refusal is expected and must bring up no box.
#include "unit1.h"

#include "DesktopX11.h"
#include "DisplayX11.h"
#include "WidgetSetX11.h"

TForm1* Form1 = nullptr;

namespace {
constexpr TPublishedMethod PublishedMethods[] = {Published::Method<&TForm1::FormPaint>("FormPaint")};
}

constinit const TClass TForm1::Class{"TForm1", &TForm::Class, {}, PublishedMethods};

void TForm1::FormPaint(TObject*) {
    if (!FFailed) {
        FFailed = true;
        auto& display = static_cast<TWidgetSetX11&>(Application->WidgetSet()).Display();
#ifdef BLUEFORM_FOCUS_REFUSED
        // The focus for a window never mapped: BadMatch.
        Display* d = display.XDisplay();
        Window unmapped = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        TDesktopX11(display, None).TakeFocus(unmapped);
        XDestroyWindow(d, unmapped);
#else
        // No client of this connection owns a window numbered 1: BadWindow.
        XMapWindow(display.XDisplay(), 1);
#endif
    }
    Canvas.Brush.Color = clBlue;
    Canvas.FillRect(GetClientRect());
}

// The program's form for a test: the same class, description and program body
// (tests/paintfail/unit1.h), but its first paint sends the X server a request
// it refuses, so that the refusal must reach the error box rather than end
// the program behind the toolkit's back.
#include "unit1.h"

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
        // No client of this connection owns a window numbered 1: BadWindow.
        auto& widgetSet = static_cast<TWidgetSetX11&>(Application->WidgetSet());
        XMapWindow(widgetSet.Display().XDisplay(), 1);
    }
    Canvas.Brush.Color = clBlue;
    Canvas.FillRect(GetClientRect());
}

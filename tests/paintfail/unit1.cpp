#include "unit1.h"

TForm1* Form1 = nullptr;

namespace {
constexpr TPublishedMethod PublishedMethods[] = {Published::Method<&TForm1::FormPaint>("FormPaint")};
}

constinit const TClass TForm1::Class{"TForm1", &TForm::Class, {}, PublishedMethods};

void TForm1::FormPaint(TObject*) {
#ifdef BLUEFORM_PAINT_ALWAYS_FAILS
    throw EInvalidOperation("every paint fails on purpose");
#endif
#ifdef BLUEFORM_PAINT_FAILS_RESIZED
    const TRect client = GetClientRect();
    if (!FFailed && (client.Width() != 300 || client.Height() != 200)) {
#else
    if (!FFailed) {
#endif
        FFailed = true;
        throw EInvalidOperation("the first paint fails on purpose");
    }
    Canvas.Brush.Color = clBlue;
    Canvas.FillRect(GetClientRect());
}

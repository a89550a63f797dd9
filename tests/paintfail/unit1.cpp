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
#ifdef BLUEFORM_PAINT_FAILS_IN_LATIN1
        // A message that carries a Latin-1 file name, as one from the system may.
        throw EInvalidOperation("cannot read /tmp/r\xE9sum\xE9 \xAB" "20\xB0" "C\xBB.txt: the first paint fails on purpose");
#endif
        throw EInvalidOperation("the first paint fails on purpose");
    }
    Canvas.Brush.Color = clBlue;
    Canvas.FillRect(GetClientRect());
}

// The form of tests/paintfail whose first paint waits until another program
// has sent the window a message (a close, the session's end) and then fails:
// the request to end arrives while a failing handler runs, before any box.
#include "unit1.h"

#include <windows.h>

TForm1* Form1 = nullptr;

namespace {
constexpr TPublishedMethod PublishedMethods[] = {Published::Method<&TForm1::FormPaint>("FormPaint")};
}

constinit const TClass TForm1::Class{"TForm1", &TForm::Class, {}, PublishedMethods};

void TForm1::FormPaint(TObject*) {
    if (!FFailed) {
        FFailed = true;
        // Looking at the queue's state handles none of its messages.
        for (int waited = 0; waited < 120000 && !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE);
             waited += 20)
            Sleep(20);
        throw EInvalidOperation("the first paint fails on purpose once a message was sent to the window");
    }
    Canvas.Brush.Color = clBlue;
    Canvas.FillRect(GetClientRect());
}

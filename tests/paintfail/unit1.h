#pragma once

// The program's form for a test: the same class, description and program
// body, but its paint handler fails the first time, so that the error box
// comes up over a window that is already on screen. Built with
// BLUEFORM_PAINT_ALWAYS_FAILS it fails every time, so that the box's own
// modal loop meets failing paints; with BLUEFORM_PAINT_FAILS_RESIZED it fails
// once, at its first paint at a size other than the described one, so that
// a check decides when the box comes up.

#include "Forms.h"

class TForm1 : public TForm {
public:
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }

    using TForm::TForm;

    void FormPaint(TObject* Sender);

private:
    bool FFailed = false;
};

extern TForm1* Form1;

#pragma once

#include "Forms.h"

class TForm1 : public TForm {
public:
    static const TClass Class;
    const TClass& ClassType() const noexcept override { return Class; }

    using TForm::TForm;

    // Published: the description binds OnPaint to it by name.
    void FormPaint(TObject* Sender);
};

extern TForm1* Form1;

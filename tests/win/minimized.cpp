// The program body, as src/blueform.cpp has it, with src/unit1, but it shows
// the window, minimizes it and then fails: the error box comes up while the
// form is minimized.
#include "Forms.h"
#include "unit1.h"

#include <windows.h>

int main() {
    RequireDerivedFormResource = true;
    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->Show();
    ShowWindow(FindWindowW(L"TBlueformWindow", L"Form1"), SW_MINIMIZE);
    throw EInvalidOperation("the start fails on purpose while the window is minimized");
}

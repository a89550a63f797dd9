// The program body, as src/blueform.cpp has it, with src/unit1, and then work
// that fails once Run has returned, as in a program that does more after its
// window is closed: the failure must still get an error box that waits.
#include "Forms.h"
#include "unit1.h"

int main() {
    RequireDerivedFormResource = true;
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    throw EInvalidOperation("the work after Run fails on purpose");
}

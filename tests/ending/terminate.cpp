// The program body, as src/blueform.cpp has it, with src/unit1, ended by the
// runtime's terminate with no failure to show once the window system is up:
// no box, a line on the console and the runtime error status.
#include "Forms.h"
#include "unit1.h"

#include <exception>

int main() {
    RequireDerivedFormResource = true;
    Application->Initialize();
    Application->CreateForm(Form1);
    std::terminate();
}

// The program body, as src/blueform.cpp has it, with this folder's unit1.
#include "Forms.h"
#include "unit1.h"

int main() {
    RequireDerivedFormResource = true;
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
}

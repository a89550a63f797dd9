/*
 * Sets RequireDerivedFormResource, then initializes the application, creates Form1 and runs it.
 */
#include "Forms.h"
#include "unit1.h"

int main() {
    RequireDerivedFormResource = true;
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
}

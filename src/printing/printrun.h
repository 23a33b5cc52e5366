#pragma once
// The print run: one page per sheet, each with one number at the layout's place.
namespace jx {

class Form1;

// Reads the layout from the main window and the choice from its printer dialog, and prints.
void PrintNumbers(Form1& form);

}  // namespace jx

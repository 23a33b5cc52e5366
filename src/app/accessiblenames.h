#pragma once
// Names and descriptions for assistive technology, in Japanese, from the captions the user
// sees beside each control. The number label on the preview tells its text and position, and
// each cell of the colour palette its colour.
#include <QString>

class QWidget;

namespace jx {

class Form1;
class FormCol;

// Installs the accessibility of the program's own controls (once).
void installAccessibility();

// Names every control of the main window, its panels included.
void nameMainWindow(Form1& form);
void nameColourDialog(FormCol& dialog);
// Names each unnamed box and list under root after the caption at its left (or above it, or
// both for a row of a table), the caption of its group ahead of one that is only a letter or a unit.
void nameByCaptions(QWidget* root);

// The name a palette cell is read by: its hue and its red, green and blue.
QString paletteCellName(int row, int col);

}  // namespace jx

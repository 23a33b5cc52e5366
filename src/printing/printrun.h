#pragma once
// The print run: one page per sheet, each with one number at the layout's place.
#include <QString>
#include <QtGlobal>

#include "printing/formprt.h"

class QWidget;

namespace jx {

class Form1;
class PrinterDevice;

// Everything the run reads, as the controls hold it.
struct PrintInputs {
  QString startText;     // TextStart
  QString stepText;      // TextStep
  QString sheetsText;    // TextMai
  QString prefix;        // TextHead
  QString digitsText;    // ComboKeta
  QString upText;        // TextIchi(0)
  QString rightText;     // TextIchi(1)
  QString flapText;      // TextIchi(3)
  QString widthText;     // LabelSize(0)
  QString heightText;    // LabelSize(1)
  int presetIndex = -1;  // ComboP
  QString presetText;
  QString xText;         // TextLIchi(0)
  QString yText;         // TextLIchi(1)
  qint32 colour = 0;     // the swatch of CommandCol
  QString fontName;      // ComboFont
  QString fontSizeText;  // ComboFontSize
  bool bold = false, italic = false, underline = false;  // Check1(0..2)
  PrinterChoice choice;  // from the printer dialog
};

enum class PrintOutcome {
  Printed,    // every page went out and the document was ended
  Refused,    // an input was refused before anything was sent (the user was told)
  NoPrinter,  // no printer or no paper-selection entry (the user was told)
  Failed,     // the printer failed; the document was abandoned (the user was told)
  Cancelled,  // the user stopped a long run; the document was abandoned
};

// Runs with more sheets than this show a progress dialog that can cancel them.
inline constexpr int kProgressFromSheets = 100;
// The progress dialog is brought up to date every this many pages.
inline constexpr int kProgressEveryPages = 32;

// The run itself, on any printer. Message boxes and the progress dialog get `parent`.
PrintOutcome runPrint(const PrintInputs& in, PrinterDevice& printer, QWidget* parent);

// The inputs as the main window's controls and its printer dialog hold them now.
PrintInputs gatherPrintInputs(Form1& form);

// Reads the layout from the main window and the choice from its printer dialog, and prints.
void PrintNumbers(Form1& form);

// A start-number text that reads as a number as a whole (blanks, tabs and line feeds anywhere
// in it are dropped first, as when it is read).
bool isWholeNumberText(const QString& text);

}  // namespace jx

#pragma once
// The print run: one page per sheet, each with one number at the layout's place.
#include <QRectF>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "layout/extension.h"
#include "printing/formprt.h"
#include "printing/pagedraw.h"
#include "printing/printerdevice.h"
#include "printing/printplan.h"

class QWidget;

namespace jx {

class Form1;
class PrinterDevice;
class RunRecorder;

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
  LayoutExtension extension;  // the 面付け panel; the default is one number per sheet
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
// The progress dialog is brought up to date at most this often (milliseconds), and on the
// last page.
inline constexpr int kProgressEveryMs = 200;

// A run whose inputs have been checked: the numbers, the paper and the text, before any
// printer is involved. The preview, the calibration sheet and the command line start here too.
struct CheckedRun {
  qint32 start = 1;
  qint32 step = 1;
  qint32 sheets = 0;
  int digits = 0;
  QString prefix;
  double x = 0;  // the number's place on the layout, mm
  double y = 0;
  PaperInputs paper;
  qint32 colour = 0;
  RunFont font;
  bool bold = false, italic = false, underline = false;
  // Several numbers per sheet, stubs, a barcode; off: one number per sheet.
  LayoutExtension extension;
  // The marks of sheet `sheet` (from 1). Empty: the layout's numbers (sheetNumberMarks, or
  // extensionSheetMarks when the extension is on).
  std::function<void(const CheckedRun& run, qint32 sheet, SheetMarks& out)> marks;
};

// Whether the layout's barcode kind takes the number text of every sheet of the run: empty
// when it does, else the message that refuses the run.
QString checkRunBarcodes(const CheckedRun& run);

// The number of sheet `sheet` (from 1) of a one-number run, and that sheet's marks.
qint64 sheetNumber(const CheckedRun& run, qint32 sheet);
// The run's last number: that of its last item on its last sheet, in either order (sheets ×
// items numbers from the start).
qint64 lastRunNumber(const CheckedRun& run);
void sheetNumberMarks(const CheckedRun& run, qint32 sheet, SheetMarks& out);
// The number at `place` of sheet `sheet` with the extension on (the run's order), and the
// sheet's marks: each item's number at its place, then its stubs, item by item along the rows.
qint64 itemNumber(const CheckedRun& run, qint32 sheet, int place);
void extensionSheetMarks(const CheckedRun& run, qint32 sheet, SheetMarks& out);
// The marks of a sheet as the run draws them.
void runSheetMarks(const CheckedRun& run, qint32 sheet, SheetMarks& out);

// Checks the inputs as the run reads them. On a refusal the user is told, `outcome` says
// Refused and the result is empty.
std::optional<CheckedRun> checkRun(const PrintInputs& in, QWidget* parent, PrintOutcome* outcome);

// What the last run set up told of its page: the paper that is sent (as the driver names it,
// empty when the device cannot tell) and a note for the summary when a mark lies partly off
// the sheet.
struct RunPaperReport {
  QString paperSent;
  QString note;
};
const RunPaperReport& lastRunPaperReport();

// Where the marks of a run lie against the page that will be sent, from each mark's box (a text
// by its line box in its font, a barcode's bars together): the first mark wholly off the page,
// and whether any lies partly off it. Marks of sheets 1 and `run.sheets` are looked at (the
// places are the same on every sheet; only the numbers' lengths differ).
struct MarksOnPage {
  bool whollyOff = false;
  bool partlyOff = false;
  QRectF offBox;  // the first box wholly off the page, mm on the page
};
MarksOnPage marksOnPage(const CheckedRun& run, const PageOffsets& offsets, const PageAsSet& page);

// Sends the paper, its size and orientation and the run's fixed text settings, and gives the
// page's offsets. A run whose number or any mark lies wholly off the page is refused before
// anything is sent, naming the paper. A paper code that cannot be sent is refused before anything is sent; a
// printer that fails is abandoned. Either way the user is told, `outcome` says why and the
// result is empty.
std::optional<PageOffsets> setUpPage(const CheckedRun& run, PrinterDevice& printer,
                                     QWidget* parent, PrintOutcome* outcome);

// Prints every sheet of a checked run on a page set up by setUpPage, and ends the document.
// A recorder is told of every sheet handed to the printer and of the end.
PrintOutcome printSheets(const CheckedRun& run, const PageOffsets& offsets,
                         PrinterDevice& printer, QWidget* parent,
                         RunRecorder* recorder = nullptr);

// Where a long run reports its progress instead of the progress dialog: pages done of all,
// called at most every kProgressEveryMs and on the last page; false stops the run as a cancel
// does. Empty: the dialog.
using RunProgress = std::function<bool(qint32 done, qint32 total)>;
void setRunProgress(RunProgress progress);

// The run itself, on any printer. Message boxes and the progress dialog get `parent`. When
// `checked` is given it receives the run once its inputs have passed the checks (and the
// recorder has set its start). A recorder records the run in the ledger: it is told before the
// first sheet is sent (and may stop the run then) and at the end.
PrintOutcome runPrint(const PrintInputs& in, PrinterDevice& printer, QWidget* parent,
                      CheckedRun* checked = nullptr, RunRecorder* recorder = nullptr);

// The start number that continues where a run that printed every sheet ended.
qint64 nextStartNumber(const CheckedRun& run);

// The inputs as the main window's controls and its printer dialog hold them now.
PrintInputs gatherPrintInputs(Form1& form);
// The same without the printer dialog's choice (the dialog is not loaded for it).
PrintInputs gatherLayoutInputs(Form1& form);

// Reads the layout from the main window and the choice from its printer dialog, and prints.
// After a run that printed every sheet, the start number continues when the user asked for it.
PrintOutcome PrintNumbers(Form1& form);

// A start-number text that reads as a number as a whole (blanks, tabs and line feeds anywhere
// in it are dropped first, as when it is read).
bool isWholeNumberText(const QString& text);

}  // namespace jx

#pragma once
// A layout as a value: the stored 22 lines of a layout file and its companion values, read
// straight into a print run's inputs, as opening the layout in the window would leave the
// controls, without touching any control. A reprint prints from these.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "printing/printrun.h"

namespace jx {

class Form1;
struct LayoutRead;

// The lengths of the layout's boxes, as the window makes them: the start number 9 characters,
// X and Y 5; the step and the sheets a line edit's own 32767; the prefix any length.
inline constexpr int kStartBoxMaxLength = 9;
inline constexpr int kPlaceBoxMaxLength = 5;
inline constexpr int kPlainBoxMaxLength = 32767;
// The print position adjustment boxes: 3 characters.
inline constexpr int kAdjustmentBoxMaxLength = 3;

// The layout part of a run's inputs as a new window holds it: OCR B (else the family the
// system draws for it; none when the list has neither), 29 points, 8 digits, the first paper,
// black, nothing pressed, X and Y 100, start 1, step 1, 10 sheets, no prefix.
PrintInputs defaultLayoutInputs(const QStringList& typefaces);

// What opening a layout leaves in the layout's controls that held `before`: each value read
// goes to its control as the control takes it (a list only a text it lists, equal or equal
// ignoring letter case, a typeface also by its family name; a box its text cut to its length
// and filtered as typing is), and a control that refuses a value, or whose line the file does
// not reach, keeps its own. The flags say which lists took the text (the window then runs
// their handlers). The window opens layouts through this, and so does the command line.
struct OpenedLayout {
  PrintInputs in;
  bool paper = false, typeface = false, size = false, digits = false, colour = false;
};
OpenedLayout openedLayoutInputs(const LayoutRead& read, const PrintInputs& before,
                                const QStringList& typefaces);

// The 22 lines' values of a run's inputs, as the window saves its layout.
struct LayoutRecord;
LayoutRecord layoutRecordOf(const PrintInputs& in);

// The place boxes once the window's rule for them (placeCorrection) has run as often as the
// window runs it; `innerMm` is the preview's sheet, `numberMm` the number's size there.
void settlePlaceTexts(PrintInputs& in, QSizeF innerMm, QSizeF numberMm);

// The preview's sheet for a paper row (half size, within the preview's border), and the
// number's size there for a layout's inputs, as the window's preview and number label have them.
QSizeF previewSheetMm(const QString& presetText);
QSizeF previewNumberMm(const PrintInputs& in);
// The values as a window that opened them holds them: the place boxes' rule run.
void settleOpenedLayout(PrintInputs& in);

// The check of overlaps and parts off the sheet that the 面付け panel makes of a layout once it
// is open: none for one number per sheet.
struct LayoutCheck;
LayoutCheck layoutInputsCheck(const PrintInputs& in);

// What a run takes from outside the layout: the typefaces the window offers (a stored
// typeface selects one of them as the window's list does), the print position adjustments of
// the printer (the settings panel's boxes) and the printer dialog's choice.
struct RunContext {
  QStringList typefaces;
  QString upText = QStringLiteral("0");
  QString rightText = QStringLiteral("0");
  PrinterChoice choice;
};

// The context as the main window and its printer dialog hold it now. Reads only.
RunContext windowRunContext(Form1& form);

// The run's inputs from a layout file's bytes (CP932, read as the window reads a layout file)
// and its companion extension text (empty: one number per sheet). A layout that does not hold
// every value a run needs, names a paper or typeface the window does not offer, or whose
// companion text is damaged gives nothing, with the reason in `why`.
std::optional<PrintInputs> layoutRunInputs(const QByteArray& layoutBytes, const QByteArray& companion,
                                           const RunContext& context, QString* why = nullptr);
// The same from the 22 lines as text (a ledger record's copy). A prefix that CP932 cannot hold
// is kept as it was printed.
std::optional<PrintInputs> layoutRunInputs(const QStringList& layoutLines, const QByteArray& companion,
                                           const RunContext& context, QString* why = nullptr);

}  // namespace jx

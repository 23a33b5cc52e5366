/*
 * Prints one sheet of measuring marks, asks how far the marks landed from the paper's edges, and
 * turns the answers into new print position adjustments. CommandCalib_Click drives it: the printer
 * dialog is borrowed to choose printer and paper, printCalibrationSheet prints, and
 * askMeasurements runs only if the sheet was printed. The sheet uses the checks and page setup of
 * an ordinary run, with the numbers replaced by marks. Results go into the form's TextIchi boxes,
 * whose change signal is what Adjustments saves from.
 */
#include "app/calibrationcommand.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/form1.h"
#include "app/messageboxes.h"
#include "app/modal.h"
#include "app/toolbar.h"
#include "common/numtext.h"
#include "common/units.h"
#include "printing/calibration.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printerdevice.h"

namespace jx {

namespace {

const QString kTitle = QStringLiteral("ペルノア");
const QString kCaption = QStringLiteral("位置合わせ");
// The name the PDF entry proposes for the sheet.
const QString kCalibrationFileName = QStringLiteral("位置合わせ");

// left and top are in the units that tw() converts, and the label shrinks or grows to its text.
QLabel* label(QWidget* parent, const QString& name, const QString& text, int left, int top) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->move(tw(left), tw(top));
  l->adjustSize();
  return l;
}

// One sheet without numbers: the number boxes play no part.
PrintInputs calibrationInputs(PrintInputs in) {
  // Fixed values let the sheet be checked whatever stands in the number boxes. Paper choice and
  // adjustments pass through unchanged, because the measurement depends on them.
  in.startText = QStringLiteral("1");
  in.stepText = QStringLiteral("1");
  in.sheetsText = QStringLiteral("1");
  return in;
}

// The checked run turned into the calibration sheet for the printer `printerName`.
void makeCalibrationRun(CheckedRun& run, const PrintInputs& in, const QString& printerName) {
  // Works on a run that checkRun has already filled in and overrides only what must differ, so
  // paper and position stay those of a real run.
  run.sheets = 1;
  // Black, upright, plain: the marks are read with a ruler.
  run.colour = 0;
  run.bold = run.italic = run.underline = false;
  // Copied into the callback below, which is kept in the run and may be called after `in` is gone.
  const CalibrationSheetInfo info{printerName, in.presetText, in.choice.text, in.upText,
                                  in.rightText};
  run.marks = [info](const CheckedRun& r, qint32, SheetMarks& out) {
    out.append(calibrationMarks(r, info));
  };
}

}  // namespace

FormCalib::FormCalib(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("FormCalib"));
  setWindowTitle(kCaption);
  setFixedSize(tw(5415), tw(2760));

  LabelCalib[0] = new QLabel(
      QStringLiteral("印刷した用紙の左端から縦線まで、上端から横線までの長さを、定規で測って入れてください。"),
      this);
  LabelCalib[0]->setObjectName(QStringLiteral("LabelCalib_0"));
  LabelCalib[0]->setWordWrap(true);
  LabelCalib[0]->setGeometry(tw(240), tw(120), tw(4935), tw(600));
  LabelCalib[0]->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  const QString names[2] = {QStringLiteral("左端から"), QStringLiteral("上端から")};
  for (int i = 0; i < 2; ++i) {
    // The two rows start at 840 and 1320.
    const int top = 840 + 480 * i;
    LabelCalib[i + 1] = label(this, QStringLiteral("LabelCalib_%1").arg(i + 1), names[i], 600, top + 60);
    TextCalib[i] = new QDoubleSpinBox(this);
    TextCalib[i]->setObjectName(QStringLiteral("TextCalib_%1").arg(i));
    TextCalib[i]->setDecimals(1);
    // Together with one decimal this accepts 0.0 to 99.9 mm; the arrows move by 0.5, but finer
    // readings can be typed.
    TextCalib[i]->setRange(0.0, 99.9);
    TextCalib[i]->setSingleStep(0.5);
    // Both boxes start at the mark distance itself, so only a reading that differs from it has to
    // be entered.
    TextCalib[i]->setValue(kCalibrationMarkMm);
    TextCalib[i]->setSuffix(QStringLiteral(" mm"));
    TextCalib[i]->setAlignment(Qt::AlignRight);
    TextCalib[i]->setGeometry(tw(1680), tw(top), tw(1335), tw(360));
  }

  const QString captions[2] = {QStringLiteral("OK"), QStringLiteral("キャンセル")};
  for (int i = 0; i < 2; ++i) {
    CommandCalib[i] = new QPushButton(captions[i], this);
    CommandCalib[i]->setObjectName(QStringLiteral("CommandCalib_%1").arg(i));
    CommandCalib[i]->setGeometry(tw(2640 + 1320 * i), tw(2040), tw(1215), tw(495));
    CommandCalib[i]->setAutoDefault(true);
  }
  CommandCalib[0]->setDefault(true);
  connect(CommandCalib[0], &QPushButton::clicked, this, &QDialog::accept);
  connect(CommandCalib[1], &QPushButton::clicked, this, &QDialog::reject);
}

CalibrationCommand::CalibrationCommand(Form1& form) : QObject(nullptr), form_(form) {
  connect(form.CommandCalib, &QPushButton::clicked, this, [this] { CommandCalib_Click(); });
}

void CalibrationCommand::CommandCalib_Click() {
  // The printer and the paper-selection entry, chosen as for a run.
  FormPrt& dialog = form_.printerDialog();
  dialog.TextPrt->setEnabled(false);
  // The dialog's preview shows the calibration sheet while the dialog is open for it.
  const auto inputs = dialog.printInputs;
  const auto sheet = dialog.previewSheet;
  // The lambda holds the saved copy. Calling dialog.printInputs from inside it would call the
  // lambda itself without end.
  if (inputs) dialog.printInputs = [inputs] { return calibrationInputs(inputs()); };
  dialog.previewSheet = [this](const PrintInputs& in, CheckedRun& run) {
    makeCalibrationRun(run, in, form_.printer().deviceName());
    return QStringLiteral("位置合わせ印刷（1 枚）");
  };
  runModal(&dialog);
  // Restored before any of the returns below, so a cancelled dialog does not leave the calibration
  // preview behind.
  dialog.printInputs = inputs;
  dialog.previewSheet = sheet;
  // A 1 in LabelBool after the dialog closes ends the command with nothing printed.
  if (valOf(dialog.LabelBool->text()) == 1) return;
  if (dialog.ComboPrt->count() == 0) {
    showMessage(&form_, QStringLiteral("プリンタがないため印刷できません"), MsgIcon::Warning,
                MsgButtons::Ok, QStringLiteral("印刷"));
    return;
  }
  // Any other outcome, such as a cancelled file choice, skips the questions, as there is no sheet
  // to measure.
  if (printCalibrationSheet() == PrintOutcome::Printed) askMeasurements();
}

PrintOutcome CalibrationCommand::printCalibrationSheet() {
  const PrintInputs in = calibrationInputs(gatherPrintInputs(form_));
  PrintOutcome outcome = PrintOutcome::Refused;
  // On failure outcome holds what checkRun reported, or Refused if it left the value alone.
  std::optional<CheckedRun> run = checkRun(in, &form_, &outcome);
  if (!run) return outcome;
  PrinterDevice& printer = form_.printer();
  if (printer.deviceName().isEmpty() || in.choice.index < 0) {
    showMessage(&form_, QStringLiteral("使用できるプリンタがありません"), MsgIcon::Warning,
                MsgButtons::Ok, kTitle);
    return PrintOutcome::NoPrinter;
  }
  makeCalibrationRun(*run, in, printer.deviceName());
  // The PDF entry writes the sheet into a file the user names, as a run does.
  auto* withPdf = dynamic_cast<PrinterWithPdf*>(&printer);
  const bool toPdf = withPdf && withPdf->pdfIsCurrent();
  // The file is chosen before the page is set up, so cancelling here leaves nothing to undo.
  if (toPdf && !form_.toolbar().choosePdfFile(kCalibrationFileName)) return PrintOutcome::Cancelled;
  const std::optional<PageOffsets> offsets = setUpPage(*run, printer, &form_, &outcome);
  if (offsets) outcome = printSheets(*run, *offsets, printer, &form_);
  // Reached whether or not the page setup and printing succeeded, so the chosen file does not
  // remain the target of a later job.
  if (toPdf) withPdf->pdf().clearTarget();
  return outcome;
}

// Returns false when the dialog is not accepted or the inputs no longer pass checkRun, and changes
// no box then. It returns true after an accepted reading even if neither adjustment could be
// applied.
bool CalibrationCommand::askMeasurements() {
  FormCalib dialog(&form_);
  dialog.setResult(QDialog::Rejected);
  runModal(&dialog);
  if (dialog.result() != QDialog::Accepted) return false;

  // The adjustments the sheet was printed with, under the same paper plan.
  PrintInputs in = gatherPrintInputs(form_);
  // The number boxes are neutralised again, so a bad start number cannot stop the evaluation.
  in.startText = in.stepText = in.sheetsText = QStringLiteral("1");
  std::optional<CheckedRun> run = checkRun(in, &form_, nullptr);
  if (!run) return false;
  PaperInputs paper = run->paper;
  // exactSheet and landscapeTurn depend on the printer, not on the form's inputs, so they are
  // filled in after the check and before the calculation.
  paper.exactSheet = printsExactSheet(form_.printer());
  // The adjustments are turned with a landscape page the way this printer turns it.
  paper.landscapeTurn = form_.printer().landscapeTurn();
  // The first value is the distance from the left edge, the second from the top edge. Each result
  // is optional, and an empty one means the measurement gives no new text for that direction.
  const CalibratedAdjustments next = calibratedAdjustments(
      paper, dialog.TextCalib[0]->value(), dialog.TextCalib[1]->value());
  // Setting a box fires textChanged, through which Adjustments stores the value for the current
  // printer.
  if (next.upText) form_.TextIchi[0]->setText(*next.upText);
  if (next.rightText) form_.TextIchi[1]->setText(*next.rightText);
  if (!next.upText || !next.rightText) {
    showMessage(&form_,
                QStringLiteral("この用紙と用紙指定の組み合わせでは、%1の印刷位置調節は印刷位置に効かないため、値を変えませんでした")
                    .arg(!next.upText && !next.rightText ? QStringLiteral("上下・左右")
                         : !next.upText                  ? QStringLiteral("上下")
                                                         : QStringLiteral("左右")),
                MsgIcon::Warning, MsgButtons::Ok, kCaption);
  }
  return true;
}

}  // namespace jx

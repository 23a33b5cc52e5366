/*
 * Takes a print run from the texts in the window to a document handed to the printer or abandoned.
 * runPrint checks the inputs into a CheckedRun, sets the page up on the printer, lets the recorder
 * begin, and then sends the sheets; the order matters, because the offsets used for drawing come
 * from the page setup and the recorder may change the run before the first sheet. The marks of a
 * sheet come from one function, shared by the drawing loop and the test for marks outside the
 * paper. Two process-wide values outlive a call: the paper report, rewritten at each page setup,
 * and the progress callback, read when the sheets start.
 */
#include "printing/printrun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProgressBar>
#include <QProgressDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <limits>
#include <memory>
#include <optional>

#include "app/adjustments.h"
#include "app/form1.h"
#include "app/messageboxes.h"
#include "common/stopsignal.h"
#include "layout/imposepanel.h"
#include "common/numtext.h"
#include "layout/barcode.h"
#include "layout/imposition.h"
#include "layout/numbertext.h"
#include "layout/swatch.h"
#include "ledger/runrecorder.h"
#include "printing/pdffile.h"
#include "printing/printerdevice.h"
#include "printing/printplan.h"

namespace jx {

namespace {

const QString kTitle = QStringLiteral("ペルノア");
const QString kRange = QStringLiteral("（-2147483648～2147483647）");

void warn(QWidget* parent, const QString& text) {
  showMessage(parent, text, MsgIcon::Warning, MsgButtons::Ok, kTitle);
}

// Abandons the document begun so far and tells the user why. `reason` gets the failure and
// its detail.
PrintOutcome abandon(PrinterDevice& printer, QWidget* parent, const QString& what,
                     QString* reason = nullptr) {
  // Read before the abort, so the detail is that of the failure whatever abortDoc does to the
  // printer's error state.
  const QString detail = printer.errorText();
  printer.abortDoc();
  QString text = what + QStringLiteral("\n印刷を中止しました。");
  if (!detail.isEmpty()) text += QStringLiteral("\n（") + detail + QStringLiteral("）");
  if (reason)
    *reason = detail.isEmpty() ? what : what + QStringLiteral("（") + detail + QStringLiteral("）");
  showMessage(parent, text, MsgIcon::Critical, MsgButtons::Ok, kTitle);
  return PrintOutcome::Failed;
}

// Paper codes go to the printer as qint16, where a cast would wrap silently: 65545 would arrive as
// 9, which is A4.
bool fitsInt16(qint32 v) { return v >= -32768 && v <= 32767; }

// One report for the whole process, built on first use. setUpPage empties it at its start, so a
// run never shows the paper of the one before.
RunPaperReport& paperReport() {
  static RunPaperReport report;
  return report;
}

RunProgress& runProgress() {
  static RunProgress progress;
  return progress;
}

}  // namespace

// True for any text that is a number as a whole, fractions and exponents included: "12.5", "5.",
// "1e3" and "&HFF" pass, "12abc", "." and an empty text do not. Because blanks are dropped first,
// "1 000" passes too.
bool isWholeNumberText(const QString& text) {
  static const QRegularExpression number(QStringLiteral(
      R"(^(?:[+-]?(?:\d+\.?\d*|\.\d+)(?:[eEdD][+-]?\d+)?|&[hH][0-9A-Fa-f]+|&[oO][0-7]+)$)"));
  // Blanks, tabs and line feeds count nowhere in a number, as when it is read.
  QString compact = text;
  compact.remove(QRegularExpression(QStringLiteral("[ \t\n]")));
  return number.match(compact).hasMatch();
}

// Turns the texts into values without touching the printer. The first check that fails tells the
// user and ends it, so one message appears at a time. `outcome` may be null and is written on a
// refusal only; on success it keeps what the caller put there. Only the start number must be a
// number as a whole; the step and the sheet count are taken as valOf reads them.
std::optional<CheckedRun> checkRun(const PrintInputs& in, QWidget* parent,
                                   PrintOutcome* outcome) {
  const auto refuse = [&](const QString& text) -> std::optional<CheckedRun> {
    warn(parent, text);
    if (outcome) *outcome = PrintOutcome::Refused;
    return std::nullopt;
  };
  // Start-number guard: the box's whole text as a number.
  if (!isWholeNumberText(in.startText)) return refuse(QStringLiteral("開始番号を数字で入力してください"));
  const double startValue = valOf(in.startText);
  // Tested before the 32-bit conversion, so 2100000000 is refused as too large although it would
  // fit. The range message below is then left to starts too far under zero.
  if (startValue >= 2000000000.0) return refuse(QStringLiteral("開始番号が大きすぎます"));
  const std::optional<qint32> start = toInt32(startValue);
  if (!start) return refuse(QStringLiteral("開始番号が範囲外です") + kRange);
  const std::optional<qint32> inc = toInt32(valOf(in.stepText));
  if (!inc) return refuse(QStringLiteral("増分が範囲外です") + kRange);
  const std::optional<qint32> sheets = toInt32(valOf(in.sheetsText));
  if (!sheets) return refuse(QStringLiteral("枚数が範囲外です") + kRange);
  // The numbers run in a straight line, sheets × items of them: the last one decides whether
  // any leaves 32 bits.
  if (!runNumbersFit(*start, *inc, *sheets, in.extension))
    return refuse(QStringLiteral("最後の番号が範囲外になります") + kRange +
                  QStringLiteral("\n開始番号、増分、枚数を見直してください"));

  CheckedRun run;
  run.start = *start;
  run.step = *inc;
  run.sheets = *sheets;
  // A negative digit count becomes 0.
  run.digits = qMax<int>(0, clampInt16(valOf(in.digitsText)));
  run.prefix = in.prefix;
  run.x = valOf(in.xText);
  run.y = valOf(in.yText);
  PaperInputs& paper = run.paper;
  paper.preset = in.presetIndex;
  paper.landscape = isLandscapePreset(in.presetText);
  paper.width = valOf(in.widthText);
  paper.height = valOf(in.heightText);
  paper.flap = valOf(in.flapText);
  paper.up = valOf(in.upText);
  paper.right = valOf(in.rightText);
  // A negative index, meaning no entry is chosen, passes here; runPrint turns it away before the
  // page is set up.
  paper.selection = in.choice.index;
  paper.driverCode = driverPaperCode(in.choice.text);
  paper.postcardCode = clampInt32(valOf(in.choice.postcardTag));
  run.colour = in.colour;
  run.font.name = in.fontName;
  run.font.size = float(valOf(in.fontSizeText));
  run.bold = in.bold;
  run.italic = in.italic;
  run.underline = in.underline;
  run.extension = in.extension;
  // Comes last because it needs the finished run: prefix, digits, start, step and extension
  // together make the texts to be encoded.
  if (const QString refusal = checkRunBarcodes(run); !refusal.isEmpty()) return refuse(refusal);
  return run;
}

// Empty when the run's numbers can be encoded, and also when there is no barcode or no sheet to
// print. Otherwise the text for the user, naming the first number that was refused.
QString checkRunBarcodes(const CheckedRun& run) {
  const BarcodeStyle& style = run.extension.barcode;
  if (style.kind == BarcodeKind::None || run.sheets <= 0) return {};
  // The prefix is the same on every page and the digits differ only in value, so the numbers
  // that stand for every length of text decide for the whole run.
  // Every item of every sheet: sheets × items numbers in a line, whatever their order.
  const qint64 count = qint64(run.sheets) * run.extension.items();
  for (const qint32 n : representativeNumbers(run.start, run.step, count)) {
    const QString text = NumberText(run.prefix, n, run.digits);
    const BarcodeResult r = encodeBarcode(text, style);
    if (!r.ok()) return barcodeRefusalText(text, style.kind, r.refusal);
  }
  return {};
}

// Sheets count from 1: with start 100 and step 5, sheet 3 gets 100 + 5 × 2 = 110. Worked out in 64
// bits, so an extreme step cannot overflow on the way.
qint64 sheetNumber(const CheckedRun& run, qint32 sheet) {
  return qint64(run.start) + qint64(run.step) * (qint64(sheet) - 1);
}

// The sheet of a run without extension: a single number at the run's own position. It adds to
// `out` and does not clear it.
void sheetNumberMarks(const CheckedRun& run, qint32 sheet, SheetMarks& out) {
  SheetMark number;
  number.x = run.x;
  number.y = run.y;
  // The number stays in 32 bits (checked before the run).
  number.text = NumberText(run.prefix, qint32(sheetNumber(run, sheet)), run.digits);
  out.append(std::move(number));
}

// The far end of the line of numbers, whatever order they are laid out in: start 1, step 2, 3
// sheets of 4 items give 1 + 2 × 11 = 23. A sheet count of zero or less is taken as one sheet.
qint64 lastRunNumber(const CheckedRun& run) {
  return qint64(run.start) +
         qint64(run.step) * (qint64(qMax<qint32>(run.sheets, 1)) * run.extension.items() - 1);
}

// Sheets count from 1 and places from 0. itemNumberIndex alone decides how the numbers are dealt
// over sheets and places; index 0 gives the start number itself.
qint64 itemNumber(const CheckedRun& run, qint32 sheet, int place) {
  return qint64(run.start) +
         qint64(run.step) * itemNumberIndex(run.extension, run.sheets, sheet, place);
}

// Adds the marks place by place: the number, its barcode, then a copy for each stub that is on.
// marksOnPage leans on this order, since the next number's text is what separates one barcode's
// bars from the next.
void extensionSheetMarks(const CheckedRun& run, qint32 sheet, SheetMarks& out) {
  const LayoutExtension& ext = run.extension;
  const int items = ext.items();
  // An estimate of three marks a place; with more barcode bars or stubs the list simply grows.
  out.reserve(out.size() + items * 3);
  for (int place = 0; place < items; ++place) {
    const QPointF at = itemOffset(ext, place);
    SheetMark number;
    number.x = run.x + at.x();
    number.y = run.y + at.y();
    // Every number of the run stays in 32 bits (checked before the run).
    number.text = NumberText(run.prefix, qint32(itemNumber(run, sheet, place)), run.digits);
    // Appended as a copy, not moved: the barcode and the stubs below still read its text and
    // position.
    out.append(number);
    appendNumberBarcode(ext.barcode, number.text, number.x, number.y, out);
    for (const StubStyle& stub : ext.stubs) {
      if (!stub.on) continue;
      SheetMark copy = number;
      // Stub distances are measured from the item's number, so a stub moves along with its item.
      copy.x += stub.dx;
      copy.y += stub.dy;
      copy.fontSize = stub.fontSize;  // 0 keeps the run's size
      out.append(std::move(copy));
    }
  }
}

// A run with a marks function of its own uses that alone, whatever its extension says. The two
// built-in makers append, so callers clear `out` before each sheet.
void runSheetMarks(const CheckedRun& run, qint32 sheet, SheetMarks& out) {
  if (run.marks)
    run.marks(run, sheet, out);
  else if (run.extension.isOff())
    sheetNumberMarks(run, sheet, out);
  else
    extensionSheetMarks(run, sheet, out);
}

// Plans the paper, sends the settings, has the printer confirm the result, tests where the marks
// fall and sets the font, in that order. On success the offsets are to be added to each mark and
// the printer is ready for the first sheet. On an empty result the user has been told and
// `outcome`, if given, says how the run ended.
std::optional<PageOffsets> setUpPage(const CheckedRun& checkedRun, PrinterDevice& printer,
                                     QWidget* parent, PrintOutcome* outcome) {
  // What the printer's driver tells: how it turns landscape pages, and which paper the chosen
  // entry is.
  paperReport() = {};
  // The driver's facts go into a copy, so the caller's run, which is the one recorded later, stays
  // as it was checked.
  CheckedRun run = checkedRun;
  run.paper.landscapeTurn = printer.landscapeTurn();
  // The entries before the driver's papers have no driver code to ask about; the standard code and
  // the borderless flag keep their defaults there.
  if (run.paper.selection >= kSelectionFirstDriverPaper) {
    const PrinterDevice::PaperFacts facts = printer.paperFacts(run.paper.driverCode);
    run.paper.driverStandard = facts.standardCode;
    run.paper.driverBorderless = facts.borderless;
  }
  // A PDF file is the sheet itself; a printer gets the rules that steer its driver.
  PaperInputs paper = run.paper;
  paper.exactSheet = paper.exactSheet || printsExactSheet(printer);
  // Planned with a printable width of 0 for now. The width enters only the X offset, never the
  // settings, so this list is already the final one.
  PaperPlan plan = planPaper(paper, 0.0f);
  // All codes are looked at before the first setting is sent, so this refusal leaves nothing half
  // set and needs no abort.
  for (const PlannedSetting& s : plan.settings) {
    if (s.step == PaperStep::PaperSize && !fitsInt16(s.value)) {
      warn(parent, QStringLiteral("用紙コード %1 はプリンタに送れません").arg(s.value));
      if (outcome) *outcome = PrintOutcome::Refused;
      return std::nullopt;
    }
  }
  const auto fail = [&](const QString& what) -> std::optional<PageOffsets> {
    const PrintOutcome o = abandon(printer, parent, what);
    if (outcome) *outcome = o;
    return std::nullopt;
  };

  // The paper, its size and orientation; a printer that refuses one ends the run here, so
  // nothing is printed on a paper other than the one chosen.
  float scaleWidth = 0;
  // The order is the plan's and must be kept: the printable width, for one, is read after the
  // scale mode and orientation it depends on. Asking after each step tells which setting was
  // refused, and so which message fits.
  for (const PlannedSetting& s : plan.settings) {
    switch (s.step) {
      case PaperStep::PaperSize: printer.setPaperSize(qint16(s.value)); break;
      case PaperStep::Width: printer.setWidth(s.value); break;
      case PaperStep::Height: printer.setHeight(s.value); break;
      case PaperStep::Orientation: printer.setOrientation(qint16(s.value)); break;
      case PaperStep::ScaleMode: printer.setScaleMode(qint16(s.value)); break;
      case PaperStep::ReadScaleWidth: scaleWidth = printer.scaleWidth(); break;
    }
    if (printer.failed()) {
      return fail(s.step == PaperStep::Orientation || s.step == PaperStep::ScaleMode ||
                          s.step == PaperStep::ReadScaleWidth
                      ? QStringLiteral("プリンタに用紙の向きを設定できませんでした。")
                      : QStringLiteral("プリンタがこの用紙を受け付けませんでした。"));
    }
  }
  // Only the paper in effect after all the settings counts: one the printer cannot take ends
  // the run before anything is drawn.
  if (!printer.confirmPaper()) {
    // Taken before the abort, as in abandon. The run ends as Refused here, while a setting that
    // fails above ends it as Failed.
    const QString detail = printer.errorText();
    printer.abortDoc();
    showMessage(parent,
                QStringLiteral("このプリンタでは選んだ用紙に印刷できません。\n印刷を中止しました。\n（") +
                    detail + QStringLiteral("）"),
                MsgIcon::Critical, MsgButtons::Ok, kTitle);
    if (outcome) *outcome = PrintOutcome::Refused;
    return std::nullopt;
  }
  // Planned again now that the width is known. With 200 mm printable and a sheet 100 mm wide,
  // centring adds (200 - 100) / 2 + 3 = 53 mm to X, unless the preset's own rule then replaces the
  // offset.
  if (plan.readsScaleWidth) plan = planPaper(paper, scaleWidth);

  // The paper that will be sent, and whether the marks are on it.
  const PageAsSet page = printer.pageAsSet();
  paperReport() = {page.paperName, QString()};
  const PageOffsets offsets{plan.offsetX, plan.offsetY};
  // Not tested for a run that makes its own marks, nor when the printer cannot tell a valid page
  // size to compare with.
  if (!run.marks && page.isValid()) {
    const MarksOnPage fit = marksOnPage(run, offsets, page);
    const QString sheetName =
        !page.paperName.isEmpty()
            ? page.paperName
            : QStringLiteral("%1 × %2 mm").arg(page.pageMm.width()).arg(page.pageMm.height());
    // One mark wholly outside is enough to stop the whole run, even when the others are on the
    // sheet.
    if (fit.whollyOff) {
      printer.abortDoc();
      warn(parent, QStringLiteral("番号が用紙 %1 の外に出るため、印刷しませんでした。\n"
                                  "用紙と用紙指定、番号の位置を見直してください。\n"
                                  "（用紙の左上から %2 mm、%3 mm の位置。用紙の大きさ %4 × %5 mm）")
                       .arg(sheetName)
                       .arg(fit.offBox.left(), 0, 'f', 1)
                       .arg(fit.offBox.top(), 0, 'f', 1)
                       .arg(page.pageMm.width(), 0, 'f', 1)
                       .arg(page.pageMm.height(), 0, 'f', 1));
      if (outcome) *outcome = PrintOutcome::Refused;
      return std::nullopt;
    }
    // A mark that only crosses the edge does not stop the run; the note is left in the report for
    // whoever shows it.
    if (fit.partlyOff)
      paperReport().note = QStringLiteral("番号の一部が用紙 %1 からはみ出します").arg(sheetName);
  }

  // The plan sends this mode only for Auto-2 with a portrait preset, so it is set here for every
  // run before anything is placed.
  printer.setScaleMode(6);
  printer.setForeColor(run.colour);
  printer.setFontName(run.font.name);
  printer.setFontSize(run.font.size);
  printer.setFontBold(run.bold);
  printer.setFontItalic(run.italic);
  printer.setFontUnderline(run.underline);
  if (printer.failed()) return fail(QStringLiteral("プリンタに文字の設定ができませんでした。"));
  return offsets;
}

// The reference stays valid, but the next setUpPage rewrites what it refers to; copy what has to
// last longer.
const RunPaperReport& lastRunPaperReport() { return paperReport(); }

// Compares the marks of the first and last sheets with the paper. Text sizes come from the
// screen's font metrics, so the boxes are estimates of what the printer will draw. An invalid page
// or a run without sheets reports nothing off the paper.
MarksOnPage marksOnPage(const CheckedRun& run, const PageOffsets& offsets, const PageAsSet& page) {
  MarksOnPage out;
  if (!page.isValid() || run.sheets <= 0) return out;
  const QRectF sheet(QPointF(0, 0), page.pageMm);
  // Marks are measured from the printable corner plus the offsets, the sheet from its own corner.
  // With a printable corner at 4 mm and an offset of -3 mm, a mark at 10 mm lies 11 mm from the
  // sheet's edge.
  const QPointF origin = page.printableMm.topLeft() + QPointF(offsets.x, offsets.y);
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Font metrics are in pixels at the screen's logical resolution: at 96 dots per inch a pixel is
  // about 0.26 mm. 96 also serves when there is no screen.
  const double mmPerPx = 25.4 / (screen ? screen->logicalDotsPerInch() : 96.0);
  const auto look = [&](const QRectF& box) {
    const QRectF onPage = box.translated(origin);
    if (!onPage.intersects(sheet)) {
      // Keeps the box of the first mark found outside, whose position the warning gives.
      if (!out.whollyOff) out.offBox = onPage;
      out.whollyOff = true;
    } else if (!sheet.contains(onPage)) {
      out.partlyOff = true;
    }
  };
  SheetMarks marks;
  for (const qint32 s : {qint32(1), run.sheets}) {
    marks.clear();
    runSheetMarks(run, s, marks);
    QRectF bars;  // a barcode's bars, one after the other
    for (const SheetMark& m : marks) {
      // Neighbouring bars are gathered into one box and judged when a mark of another kind
      // follows. Judged singly, a barcode crossing the edge would have some bars wholly outside
      // and stop the run instead of only being noted.
      if (m.kind != SheetMark::Kind::Rect && !bars.isNull()) {
        look(bars);
        bars = QRectF();
      }
      switch (m.kind) {
        case SheetMark::Kind::Text: {
          QFont font(m.fontName.isEmpty() ? run.font.name : m.fontName);
          // A mark's size of 0 means the run's size. The floor of 1 point is there because QFont
          // takes no size of zero or less.
          font.setPointSizeF(m.fontSize > 0 ? m.fontSize : qMax(1.0f, run.font.size));
          font.setBold(run.bold);
          font.setItalic(run.italic);
          const QFontMetricsF fm(font);
          // The minimum width matters for an empty text: QRectF::intersects is false for a
          // rectangle without width, so it would count as off the sheet wherever it stood. The
          // minimum sizes of the bars serve the same end.
          look(QRectF(m.x, m.y, qMax(0.1, fm.horizontalAdvance(m.text) * mmPerPx),
                      fm.height() * mmPerPx));
          break;
        }
        case SheetMark::Kind::Rect:
          bars = bars.united(QRectF(m.x, m.y, qMax(0.01, m.width), qMax(0.01, m.height)));
          break;
        case SheetMark::Kind::Line:
          // Width and height are the way from one end to the other and may be negative, hence
          // normalized. The margin gives a level or upright line an area, without which it could
          // not intersect the sheet.
          look(QRectF(QPointF(m.x, m.y), QPointF(m.x + m.width, m.y + m.height)).normalized()
                   .adjusted(-0.05, -0.05, 0.05, 0.05));
          break;
        case SheetMark::Kind::Ellipse:
          // For an ellipse x and y are the centre and width and height the radii, so the box is
          // twice as large.
          look(QRectF(m.x - m.width, m.y - m.height, 2 * m.width, 2 * m.height));
          break;
      }
    }
    // A barcode at the end of the list has no later mark to set off its check.
    if (!bars.isNull()) look(bars);
    if (run.sheets == 1) break;
  }
  return out;
}

// An empty function brings the progress dialog back. printSheets takes a copy when it starts, so a
// change during a run counts from the next one.
void setRunProgress(RunProgress progress) { runProgress() = std::move(progress); }

// Needs a printer that setUpPage has just prepared and the offsets it returned. Each way out
// passes through `ended`, so the recorder hears of the end exactly once. With no sheets the loop
// is skipped and the document is ended straight away, as Printed.
PrintOutcome printSheets(const CheckedRun& run, const PageOffsets& offsets,
                         PrinterDevice& printer, QWidget* parent, RunRecorder* recorder) {
  // The record hears of the end however the run ends.
  qint32 atSheet = 0;
  QString reason;
  // Reads `atSheet` and `reason` at the moment it runs. In ended(abandon(…, &reason)) the argument
  // is evaluated first, so the reason is already filled in when the recorder gets it.
  const auto ended = [&](PrintOutcome outcome) {
    if (recorder) recorder->endRun(outcome, atSheet, reason, printer.lastJob());
    return outcome;
  };
  std::unique_ptr<QProgressDialog> progress;
  QElapsedTimer sinceUpdate;
  // Short runs show no progress at all; longer ones use either the callback or the dialog, never
  // both.
  const RunProgress report = run.sheets > kProgressFromSheets ? runProgress() : RunProgress();
  if (report) {
    sinceUpdate.start();
  } else if (run.sheets > kProgressFromSheets) {
    progress = std::make_unique<QProgressDialog>(parent);
    progress->setWindowTitle(kTitle);
    progress->setLabelText(QStringLiteral("印刷しています…"));
    progress->setCancelButtonText(QStringLiteral("中止"));
    auto* bar = new QProgressBar(progress.get());
    bar->setFormat(QStringLiteral("%v / %m 枚"));
    progress->setBar(bar);
    progress->setWindowModality(Qt::ApplicationModal);
    // With auto-reset on, the dialog would reset itself on reaching the last sheet, and a cancel
    // clicked at that moment could be lost before it is looked at.
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(1000);
    progress->setRange(0, run.sheets);
    progress->setValue(0);
    sinceUpdate.start();
  }

  SheetMarks marks;
  for (qint32 i = 1; i <= run.sheets; ++i) {
    // Asked to stop by SIGINT or SIGTERM: as a cancel.
    if (stopRequested()) {
      progress.reset();
      printer.abortDoc();
      return ended(PrintOutcome::Cancelled);
    }
    // Called between sheets and not after the last, so no blank page follows the run.
    if (i > 1) printer.newPage();
    marks.clear();
    runSheetMarks(run, i, marks);
    drawSheet(printer, offsets, run.font, marks);
    // Set before the failure is looked at, so the record's end names the sheet that failed;
    // sheetSent is told only of sheets that went through.
    atSheet = i;
    if (printer.failed()) {
      progress.reset();  // the message is not shown behind the progress dialog
      return ended(abandon(printer, parent,
                           printer.deviceName() == kPdfPrinterName
                               ? QStringLiteral("%1 枚目をPDFファイルに書き込み中にエラーが起きました。").arg(i)
                               : QStringLiteral("%1 枚目を印刷中にプリンタでエラーが起きました。").arg(i),
                           &reason));
    }
    if (recorder) recorder->sheetSent(i);
    // Called at most once per interval, but always for the last sheet. An answer of false cancels
    // even then, since the document has not been ended yet.
    if (report && (i == run.sheets || sinceUpdate.elapsed() >= kProgressEveryMs)) {
      sinceUpdate.restart();
      if (!report(i, run.sheets)) {
        printer.abortDoc();
        return ended(PrintOutcome::Cancelled);
      }
    }
    if (progress) {
      // Brought up to date by time: a repaint costs as much as many pages. The dialog takes
      // the user's click while it is brought up to date; it is looked at after every page.
      if (i == run.sheets || sinceUpdate.elapsed() >= kProgressEveryMs) {
        progress->setValue(i);
        sinceUpdate.restart();
      }
      if (progress->wasCanceled()) {
        printer.abortDoc();
        return ended(PrintOutcome::Cancelled);
      }
    }
  }
  if (progress && progress->wasCanceled()) {
    printer.abortDoc();
    return ended(PrintOutcome::Cancelled);
  }
  // Removed before the document is ended, so a failure message is not hidden behind it.
  progress.reset();
  printer.endDoc();
  // All sheets being drawn is not enough: a failure on ending the document still makes the run
  // Failed, with the last sheet as the place reached.
  if (printer.failed())
    return ended(abandon(printer, parent,
                         printer.deviceName() == kPdfPrinterName
                             ? QStringLiteral("PDFファイルを書き終えられませんでした。")
                             : QStringLiteral("プリンタに印刷を渡せませんでした。"),
                         &reason));
  // Says that the printer took the whole document without an error, not that the paper has come
  // out.
  return ended(PrintOutcome::Printed);
}

// Mistakes in the inputs are told before a missing printer is. `checked` and `recorder` may both
// be null.
PrintOutcome runPrint(const PrintInputs& in, PrinterDevice& printer, QWidget* parent,
                      CheckedRun* checked, RunRecorder* recorder) {
  PrintOutcome outcome = PrintOutcome::Refused;
  std::optional<CheckedRun> run = checkRun(in, parent, &outcome);
  if (!run) return outcome;
  // Filled in early so that the caller has the checked values even if a later stage ends the run.
  if (checked) *checked = *run;
  if (printer.deviceName().isEmpty() || in.choice.index < 0) {
    warn(parent, QStringLiteral("使用できるプリンタがありません"));
    return PrintOutcome::NoPrinter;
  }
  const std::optional<PageOffsets> offsets = setUpPage(*run, printer, parent, &outcome);
  if (!offsets) return outcome;
  // Recorded before the first sheet is sent; the ledger may refuse the run, or continue its
  // numbers from the sequence.
  if (recorder && !recorder->beginRun(*run, printer, parent)) {
    // The page is already set up on the printer, so the document is dropped. The recorder gets no
    // endRun, because the run never began.
    printer.abortDoc();
    return PrintOutcome::Refused;
  }
  // Copied again because beginRun may have moved the start number; the caller must see the numbers
  // really printed.
  if (checked) *checked = *run;
  return printSheets(*run, *offsets, printer, parent, recorder);
}

// The layout's inputs plus the printer dialog's choice of paper entry; gatherLayoutInputs alone
// leaves that choice at its default.
PrintInputs gatherPrintInputs(Form1& form) {
  PrintInputs in = gatherLayoutInputs(form);
  in.choice = form.printerDialog().choice();
  return in;
}

// Takes the texts as they stand, unchecked; reading them as numbers is left to checkRun.
PrintInputs gatherLayoutInputs(Form1& form) {
  PrintInputs in;
  in.startText = form.TextStart->text();
  in.stepText = form.TextStep->text();
  in.sheetsText = form.TextMai->text();
  in.prefix = form.TextHead->text();
  in.digitsText = form.ComboKeta->currentText();
  in.upText = form.TextIchi[0]->text();
  in.rightText = form.TextIchi[1]->text();
  in.flapText = form.TextIchi[3]->text();
  in.widthText = form.LabelSize[0]->text();
  in.heightText = form.LabelSize[1]->text();
  in.presetIndex = form.ComboP->currentIndex();
  in.presetText = form.ComboP->currentText();
  in.xText = form.TextLIchi[0]->text();
  in.yText = form.TextLIchi[1]->text();
  in.colour = swatchColour(form.CommandCol);
  in.fontName = form.ComboFont->currentText();
  in.fontSizeText = form.ComboFontSize->currentText();
  in.bold = form.Check1[0]->isChecked();
  in.italic = form.Check1[1]->isChecked();
  in.underline = form.Check1[2]->isChecked();
  in.extension = form.imposePanel().extension();
  return in;
}

// The number after the last one used: start 100, step 1, 3 sheets of 4 items give 112. Without
// sheets it is the start itself. It is 64-bit because it can pass the 32-bit limit even when the
// whole run fits: after 2147483647 comes 2147483648.
qint64 nextStartNumber(const CheckedRun& run) {
  // Every number of the run has been used, sheets × items of them.
  return qint64(run.start) +
         qint64(run.step) * qint64(qMax<qint32>(run.sheets, 0)) * qint64(run.extension.items());
}

PrintOutcome PrintNumbers(Form1& form) {
  CheckedRun run;
  // Every run is recorded in the ledger; with 印刷後に開始番号を進める its numbers continue the
  // sequence's.
  QString ledgerError;
  Ledger* ledger = windowLedger(form, &ledgerError);
  RecordOptions options;
  options.continueNumbering = form.CheckContinue->isChecked();
  // Read once here, so the run keeps these values whatever happens to the boxes afterwards.
  const PrintInputs inputs = gatherPrintInputs(form);
  // An error from opening the ledger is not shown here but handed to the recorder along with the
  // ledger.
  LedgerRecorder recorder(ledger, windowLayoutPart(form), options, ledgerError);
  const PrintOutcome outcome = runPrint(inputs, form.printer(), &form, &run, &recorder);
  // Told only of a run that was printed, with `run` as the ledger left it, its continued start
  // number included.
  if (outcome == PrintOutcome::Printed) form.adjustments().runPrinted(run);
  // Goes by the recorder and not by the outcome, so a cancelled or failed run that was recorded
  // updates the window's start number too.
  if (recorder.recorded()) showContinuedStart(form);
  return outcome;
}

}  // namespace jx

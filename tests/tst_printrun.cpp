// The print run on a recording printer: the exact settings and pages, the start-number guard,
// the 32-bit limits, printer failures, and the progress dialog of long runs.
#include <QtTest>

#include <QProgressDialog>
#include <QPushButton>

#include "printing/printrun.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"

using namespace jx;
using jx::test::RecordingPrinter;
using jx::test::ScriptedMessageBoxes;

namespace {

// A4 portrait, Auto-1, X = Y = 100, the default font: the layout as a fresh window holds it.
PrintInputs a4Inputs() {
  // The fields hold the texts as typed, and tests change single fields of this set. As it stands
  // it gives two sheets, 00000001 and 00000002, with every adjustment at zero.
  PrintInputs in;
  in.startText = "1";
  in.stepText = "1";
  in.sheetsText = "2";
  in.digitsText = "8";
  in.upText = "0";
  in.rightText = "0";
  in.flapText = "0";
  in.widthText = "210";
  in.heightText = "297";
  in.presetIndex = 0;
  in.presetText = QStringLiteral("Ａ４　　　　　210 x 297        00  0.3");
  in.xText = "100";
  in.yText = "100";
  in.colour = 255;
  in.fontName = "OCRB";
  in.fontSizeText = "29";
  in.bold = true;
  in.underline = true;
  in.choice.index = 0;
  in.choice.text = "000 Auto-1";
  in.choice.postcardTag = "0";
  return in;
}

// Keeps the printing order, so one comparison checks the numbering, the page order and the page
// count together.
QStringList printedTexts(const RecordingPrinter& p) {
  QStringList out;
  for (const auto& page : p.printed) out << page.text;
  return out;
}

// Finds the dialog among the application's windows, hidden ones included. A null result after a
// run therefore means that the dialog is gone, not merely closed.
QProgressDialog* findProgress() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QProgressDialog*>(w)) return d;
  return nullptr;
}

}  // namespace

// Qt Test calls a slot ending in _data first, then the slot of the same name once for each row it
// added. The slots share no members: each builds its own printer, so they can run singly or in any
// order.
class TestPrintRun : public QObject {
  Q_OBJECT
 private slots:
  void wholeSequence();
  void pageTexts_data();
  void pageTexts();
  void scaleWidthFromPrinter();
  void startGuard_data();
  void startGuard();
  void outOfRange_data();
  void outOfRange();
  void paperRefused();
  void printerFailsDuringRun();
  void noPrinter();
  void longRunCancelled();
  void longRunCompletes();
  void sheetMarksDrawn();
};

void TestPrintRun::wholeSequence() {
  ScriptedMessageBoxes boxes;
  RecordingPrinter printer;
  QCOMPARE(runPrint(a4Inputs(), printer, nullptr), PrintOutcome::Printed);
  // The whole list is compared, so an extra, missing or moved call fails. Settings come once,
  // before the first position, and are not repeated after NewPage. With zero adjustments the
  // position 100 comes out as 97, an offset of -3 on both axes.
  const QStringList expected{
      "PaperSize 9", "PaperSize 256", "Width 12472", "Height 17405", "Orientation 1",
      "PaperSize 9", "ScaleMode 6", "ForeColor 255", "FontName OCRB", "FontSize 29",
      "FontBold 1", "FontItalic 0", "FontUnderline 1",
      "CurrentX 97", "CurrentY 97", "Print 00000001", "NewPage",
      "CurrentX 97", "CurrentY 97", "Print 00000002", "EndDoc"};
  QCOMPARE(printer.calls, expected);
  QVERIFY(boxes.shown.isEmpty());
}

void TestPrintRun::pageTexts_data() {
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<QString>("digits");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("step");
  QTest::addColumn<QString>("sheets");
  QTest::addColumn<QStringList>("texts");
  // The digits are a minimum width: 98 is filled up to 098, and 100 already has three digits. The
  // prefix does not count towards the width.
  QTest::newRow("prefix, carry into a third digit")
      << "No." << "3" << "98" << "1" << "3" << QStringList{"No.098", "No.099", "No.100"};
  // The sign stands in front of the filled digits and is not counted among them: -2 with two
  // digits is -02, and zero is 00.
  QTest::newRow("negative numbers") << "" << "2" << "-2" << "1" << "3"
                                    << QStringList{"-02", "-01", "00"};
  // A number longer than the width is printed whole, never cut.
  QTest::newRow("longer than the digits") << "" << "3" << "12345" << "1" << "1"
                                          << QStringList{"12345"};
  QTest::newRow("step 0 repeats") << "A" << "4" << "7" << "0" << "3"
                                  << QStringList{"A0007", "A0007", "A0007"};
  // An empty step counts as 0 and is not refused, unlike an empty start number.
  QTest::newRow("empty step repeats") << "" << "1" << "5" << "" << "2" << QStringList{"5", "5"};
  QTest::newRow("negative step") << "" << "1" << "2" << "-3" << "3" << QStringList{"2", "-1", "-4"};
  QTest::newRow("largest start a user can type") << "" << "8" << "999999999" << "1" << "1"
                                                 << QStringList{"999999999"};
  // 2.5 and 1.5 both round to 2, their even neighbour, which gives 2 and then 2 + 2 = 4. Rounding
  // halves up would start at 3.
  QTest::newRow("halves to even") << "" << "1" << "2.5" << "1.5" << "2" << QStringList{"2", "4"};
  // No sheets is not an error: this row and the next two still expect the outcome Printed, with no
  // page.
  QTest::newRow("sheets 0") << "" << "8" << "1" << "1" << "0" << QStringList{};
  QTest::newRow("negative sheets") << "" << "8" << "1" << "1" << "-4" << QStringList{};
  QTest::newRow("empty sheets") << "" << "8" << "1" << "1" << "" << QStringList{};
  // 1999999999 + 147483648 = 2147483647, the largest signed 32-bit number. One more in the step is
  // refused, as a row of outOfRange_data shows.
  QTest::newRow("up to the 32-bit end") << "" << "1" << "1999999999" << "147483648" << "2"
                                        << QStringList{"1999999999", "2147483647"};
}

void TestPrintRun::pageTexts() {
  QFETCH(QString, prefix);
  QFETCH(QString, digits);
  QFETCH(QString, start);
  QFETCH(QString, step);
  QFETCH(QString, sheets);
  QFETCH(QStringList, texts);
  ScriptedMessageBoxes boxes;
  RecordingPrinter printer;
  PrintInputs in = a4Inputs();
  in.prefix = prefix;
  in.digitsText = digits;
  in.startText = start;
  in.stepText = step;
  in.sheetsText = sheets;
  QCOMPARE(runPrint(in, printer, nullptr), PrintOutcome::Printed);
  QCOMPARE(printedTexts(printer), texts);
  // NewPage only between pages, EndDoc once at the very end.
  QCOMPARE(printer.calls.count("NewPage"), qMax<qsizetype>(0, texts.size() - 1));
  // This holds for the rows without pages too: the document is ended there although nothing was
  // printed.
  QCOMPARE(printer.calls.count("EndDoc"), 1);
  QCOMPARE(printer.calls.last(), QString("EndDoc"));
  if (texts.isEmpty()) {
    // Settings are still made; no page operation at all.
    QCOMPARE(printer.settings(), printer.calls);
  } else {
    // With one page there is no NewPage, indexOf gives -1 and the left side is false, as is size >
    // 1. With more pages the first NewPage must follow the first text; repeated texts do no harm,
    // since indexOf finds the first.
    QCOMPARE(printer.calls.indexOf("NewPage") > printer.calls.indexOf("Print " + texts[0]),
             texts.size() > 1);
  }
  QVERIFY(boxes.shown.isEmpty());
}

// Auto-2 with a portrait preset centres on the width the printer reports.
void TestPrintRun::scaleWidthFromPrinter() {
  ScriptedMessageBoxes boxes;
  RecordingPrinter printer;
  // The expected x of 99.5 below depends on this width, so the two must be changed together.
  printer.reportedScaleWidth = 200;
  PrintInputs in = a4Inputs();
  in.presetIndex = 2;
  in.presetText = QStringLiteral("はがき　　　　100 x 148        00  0.6");
  in.widthText = "100";
  in.heightText = "148";
  in.upText = "1";
  in.rightText = "2";
  in.xText = "50";
  in.yText = "60";
  in.sheetsText = "1";
  in.choice.index = 1;
  in.choice.text = "000 Auto-2";
  QCOMPARE(runPrint(in, printer, nullptr), PrintOutcome::Printed);
  // The width query is recorded like a setting. This pins its place: the printer is asked after
  // paper, scale mode and orientation have been set.
  QCOMPARE(printer.calls.mid(0, 5), (QStringList{"PaperSize 9", "ScaleMode 6", "Orientation 1",
                                                 "ScaleWidth?", "Orientation 1"}));
  // A failed QCOMPARE leaves the test function, so the indexing below is not reached with an empty
  // list.
  QCOMPARE(printer.printed.size(), 1);
  QCOMPARE(printer.printed[0].x, 99.5f);
  QCOMPARE(printer.printed[0].y, 56.0f);

  // With the driver's postcard code the code replaces A4 and the width no longer counts.
  RecordingPrinter second;
  // Only the postcard code changes; the layout and adjustments stay. A fresh printer keeps the
  // calls of the first run out of the check.
  in.choice.postcardTag = "43";
  QCOMPARE(runPrint(in, second, nullptr), PrintOutcome::Printed);
  QVERIFY(second.calls.contains("PaperSize 43"));
  // A positive right adjustment moves the print right here too.
  QCOMPARE(second.printed[0].x, 47.0f);
  QCOMPARE(second.printed[0].y, 58.0f);
}

void TestPrintRun::startGuard_data() {
  // Each row fills either message or firstText. Rows that print also show how the text was read,
  // filled to the eight digits of a4Inputs().
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("message");  // empty: it prints
  QTest::addColumn<QString>("firstText");
  QTest::newRow("3e9") << "3e9" << "開始番号が大きすぎます" << "";
  // The limit itself is refused: 2000000000 is too large however it is written, and 1999999999 is
  // the largest start that prints.
  QTest::newRow("2e9 exactly") << "2e9" << "開始番号が大きすぎます" << "";
  QTest::newRow("2000000000") << "2000000000" << "開始番号が大きすぎます" << "";
  // Too large even for a double, yet it must be reported as too large and not as something other
  // than a number.
  QTest::newRow("1e999") << "1e999" << "開始番号が大きすぎます" << "";
  QTest::newRow("1999999999") << "1999999999" << "" << "1999999999";
  QTest::newRow("999999999") << "999999999" << "" << "999999999";
  QTest::newRow("blanks around") << " 12 " << "" << "00000012";
  // Blanks are dropped inside the number as well as around it, so this reads as 1000.
  QTest::newRow("blanks inside") << "1 000" << "" << "00001000";
  QTest::newRow("blanks inside 3e9") << "3 e 9" << "開始番号が大きすぎます" << "";
  // The &H prefix marks hexadecimal: 10 in base 16 is 16.
  QTest::newRow("hexadecimal") << "&H10" << "" << "00000016";
  QTest::newRow("exponent") << "1.2E3" << "" << "00001200";
  QTest::newRow("empty") << "" << "開始番号を数字で入力してください" << "";
  QTest::newRow("letters") << "abc" << "開始番号を数字で入力してください" << "";
  // The text must be a number as a whole; the leading 12 is not taken on its own.
  QTest::newRow("digits then letters") << "12abc" << "開始番号を数字で入力してください" << "";
  QTest::newRow("full-width digits") << "１２" << "開始番号を数字で入力してください" << "";
  // Whether the text is a number is decided before its size, so this does not get the message for
  // a number that is too large.
  QTest::newRow("3e9 then letters") << "3e9x" << "開始番号を数字で入力してください" << "";
  // Small numbers have a message of their own, because the limit of 2000000000 works upwards only.
  // A start of -2000000000 passes this check, as outOfRange_data uses it.
  QTest::newRow("below 32 bits") << "-3e9" << "開始番号が範囲外です（-2147483648～2147483647）"
                                 << "";
}

void TestPrintRun::startGuard() {
  QFETCH(QString, start);
  QFETCH(QString, message);
  QFETCH(QString, firstText);
  ScriptedMessageBoxes boxes;
  RecordingPrinter printer;
  PrintInputs in = a4Inputs();
  in.startText = start;
  const PrintOutcome outcome = runPrint(in, printer, nullptr);
  if (message.isEmpty()) {
    QCOMPARE(outcome, PrintOutcome::Printed);
    // value(0) gives an empty page when nothing was printed, so a missing page shows up as a text
    // mismatch instead of an access past the end.
    QCOMPARE(printer.printed.value(0).text, firstText);
    QVERIFY(boxes.shown.isEmpty());
  } else {
    QCOMPARE(outcome, PrintOutcome::Refused);
    // A refusal must come before the first printer call; on failure the calls that were made are
    // shown.
    QVERIFY2(printer.calls.isEmpty(), qPrintable(printer.calls.join(", ")));
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, message);
    QCOMPARE(boxes.shown[0].icon, MsgIcon::Warning);
    QCOMPARE(boxes.shown[0].buttons, MsgButtons::Ok);
    QCOMPARE(boxes.shown[0].title, QString("ペルノア"));
  }
}

// Nothing that would leave 32 bits is sent, not even a setting.
void TestPrintRun::outOfRange_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("step");
  QTest::addColumn<QString>("sheets");
  QTest::addColumn<QString>("messageStart");
  // One sheet never uses the step, but a step outside 32 bits is refused all the same.
  QTest::newRow("step beyond 32 bits") << "1" << "3e9" << "1" << "増分が範囲外です";
  QTest::newRow("sheets beyond 32 bits") << "1" << "1" << "2147483648" << "枚数が範囲外です";
  // A small negative count such as -4 ends as an empty run; this one is refused because the value
  // itself does not fit.
  QTest::newRow("negative sheets beyond 32 bits") << "1" << "1" << "-3e9" << "枚数が範囲外です";
  // The last number is start + step * (sheets - 1): 1999999999 + 147483649 = 2147483648, one above
  // the limit.
  QTest::newRow("last number above") << "1999999999" << "147483649" << "2"
                                     << "最後の番号が範囲外になります";
  // 148 steps lead to -2148000000, below -2147483648. With one sheet fewer the last number would
  // be -2147000000, which fits.
  QTest::newRow("last number below") << "-2000000000" << "-1000000" << "149" 
                                     << "最後の番号が範囲外になります";
  // Start, step and sheets each fit, but 2 + 2147483646 = 2147483648 does not.
  QTest::newRow("many sheets") << "2" << "1" << "2147483647" << "最後の番号が範囲外になります";
}

void TestPrintRun::outOfRange() {
  QFETCH(QString, start);
  QFETCH(QString, step);
  QFETCH(QString, sheets);
  QFETCH(QString, messageStart);
  ScriptedMessageBoxes boxes;
  RecordingPrinter printer;
  PrintInputs in = a4Inputs();
  in.startText = start;
  in.stepText = step;
  in.sheetsText = sheets;
  QCOMPARE(runPrint(in, printer, nullptr), PrintOutcome::Refused);
  QVERIFY(printer.calls.isEmpty());
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.startsWith(messageStart), qPrintable(boxes.shown[0].text));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Warning);
}

// A refused paper ends the run at once: nothing goes out on another paper.
void TestPrintRun::paperRefused() {
  ScriptedMessageBoxes boxes;
  RecordingPrinter printer;
  printer.refusePaper = 256;
  QCOMPARE(runPrint(a4Inputs(), printer, nullptr), PrintOutcome::Failed);
  // The refused call is recorded too, and the document is aborted although no page had been
  // started.
  QCOMPARE(printer.calls, (QStringList{"PaperSize 9", "PaperSize 256", "AbortDoc"}));
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY(boxes.shown[0].text.startsWith("プリンタがこの用紙を受け付けませんでした。"));
  QVERIFY(boxes.shown[0].text.contains("paper 256 is not supported"));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Critical);

  // A driver paper that is refused after the override would have replaced it: still stops.
  RecordingPrinter second;
  second.refusePaper = 70;
  PrintInputs in = a4Inputs();
  in.choice.index = 4;
  in.choice.text = "070 Envelope";
  QCOMPARE(runPrint(in, second, nullptr), PrintOutcome::Failed);
  // The 070 at the head of the choice text goes out as PaperSize 70. It is the first call, and no
  // other paper is tried after it.
  QCOMPARE(second.calls, (QStringList{"PaperSize 70", "AbortDoc"}));

  // The program keeps one printer: once the paper is taken, the next run prints.
  printer.refusePaper = 0;
  // Only the calls and messages are cleared. The list of printed pages needs no clearing, as the
  // refused run stopped before its first page, so the two pages counted below belong to this run.
  printer.calls.clear();
  boxes.shown.clear();
  QCOMPARE(runPrint(a4Inputs(), printer, nullptr), PrintOutcome::Printed);
  QCOMPARE(printer.printed.size(), 2);
  QCOMPARE(printer.calls.last(), QString("EndDoc"));
  QVERIFY(boxes.shown.isEmpty());
}

void TestPrintRun::printerFailsDuringRun() {
  ScriptedMessageBoxes boxes;
  RecordingPrinter printer;
  printer.failAtPrint = 3;
  PrintInputs in = a4Inputs();
  in.sheetsText = "5";
  QCOMPARE(runPrint(in, printer, nullptr), PrintOutcome::Failed);
  // The recording printer counts the page it fails on, so three entries agree with the message,
  // which numbers sheets from 1.
  QCOMPARE(printer.printed.size(), 3);
  QCOMPARE(printer.calls.last(), QString("AbortDoc"));
  QVERIFY(!printer.calls.contains("EndDoc"));
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY(boxes.shown[0].text.startsWith("3 枚目を印刷中にプリンタでエラーが起きました。"));
  QVERIFY(boxes.shown[0].text.contains("printer gone"));
}

void TestPrintRun::noPrinter() {
  ScriptedMessageBoxes boxes;
  RecordingPrinter printer;
  // Here no printer exists at all; the second half has printers but no paper entry chosen, and
  // must end in the same way.
  printer.names.clear();
  printer.current.clear();
  QCOMPARE(runPrint(a4Inputs(), printer, nullptr), PrintOutcome::NoPrinter);
  QVERIFY(printer.calls.isEmpty());

  RecordingPrinter noEntry;
  PrintInputs in = a4Inputs();
  in.choice.index = -1;
  in.choice.text.clear();
  QCOMPARE(runPrint(in, noEntry, nullptr), PrintOutcome::NoPrinter);
  QVERIFY(noEntry.calls.isEmpty());
  // One message for each of the two runs, gathered by the same boxes.
  QCOMPARE(boxes.shown.size(), 2);
  QCOMPARE(boxes.shown[0].text, QString("使用できるプリンタがありません"));
}

void TestPrintRun::longRunCancelled() {
  ScriptedMessageBoxes boxes;
  RecordingPrinter printer;
  // Copied while the dialog is open, because it no longer exists when runPrint returns.
  QString title, label, cancelText;
  // The callback runs inside runPrint, which is where the dialog can be reached. The QVERIFY in it
  // leaves just the lambda on failure: the test is marked as failed, but the run goes on.
  printer.onPrint = [&](int count) {
    if (count != 300) return;
    QProgressDialog* progress = findProgress();
    QVERIFY(progress);
    title = progress->windowTitle();
    label = progress->labelText();
    for (auto* b : progress->findChildren<QPushButton*>()) cancelText = b->text();
    // Cancelling from within page 300 does not take that page back: it stays recorded, and page
    // 301 must not follow.
    progress->cancel();
  };
  PrintInputs in = a4Inputs();
  in.sheetsText = "1000";
  QCOMPARE(runPrint(in, printer, nullptr), PrintOutcome::Cancelled);
  QCOMPARE(title, QString("ペルノア"));
  QCOMPARE(label, QString("印刷しています…"));
  QCOMPARE(cancelText, QString("中止"));
  // The run stops at the page the cancel came during.
  QCOMPARE(printer.printed.size(), 300);
  QCOMPARE(printer.calls.last(), QString("AbortDoc"));
  QVERIFY(!printer.calls.contains("EndDoc"));
  QVERIFY(boxes.shown.isEmpty());
  QVERIFY(!findProgress());
}

void TestPrintRun::longRunCompletes() {
  ScriptedMessageBoxes boxes;
  RecordingPrinter printer;
  // Both flags start at the value that fails, so a callback that never ran cannot pass for a good
  // result.
  bool sawProgress = false, sawProgressShort = true;
  printer.onPrint = [&](int count) {
    if (count == 500) sawProgress = findProgress() != nullptr;
  };
  PrintInputs in = a4Inputs();
  in.sheetsText = "1000";
  QCOMPARE(runPrint(in, printer, nullptr), PrintOutcome::Printed);
  QVERIFY(sawProgress);
  QCOMPARE(printer.printed.size(), 1000);
  QCOMPARE(printer.printed.last().text, QString("00001000"));
  QCOMPARE(printer.calls.last(), QString("EndDoc"));
  QVERIFY(!findProgress());

  // A short run has no progress dialog.
  RecordingPrinter shortRun;
  shortRun.onPrint = [&](int) { sawProgressShort = findProgress() != nullptr; };
  // Exactly this many sheets still count as a short run; the dialog needs a larger count.
  in.sheetsText = QString::number(kProgressFromSheets);
  QCOMPARE(runPrint(in, shortRun, nullptr), PrintOutcome::Printed);
  QVERIFY(!sawProgressShort);
}

// Marks of their own on a sheet: each is placed at the page's offsets, and a text with its own
// size or typeface changes it for itself only.
void TestPrintRun::sheetMarksDrawn() {
  RecordingPrinter printer;
  SheetMarks marks;
  // The offsets 97 and -3 are added to each position: 50.5 + 97 = 147.5 and 20 - 3 = 17.
  SheetMark number;
  number.x = 50.5;
  number.y = 20;
  number.text = "No.1";
  SheetMark stub = number;
  stub.x = 150;
  // The size is set before this text and put back to the 29 of RunFont after it. The typeface of
  // the next mark is handled alike, so later texts find the run's font again.
  stub.fontSize = 12;
  SheetMark note = number;
  note.y = 5;
  note.text = "メモ";
  note.fontName = "IPAGothic";
  SheetMark bar;
  bar.kind = SheetMark::Kind::Rect;
  bar.x = 10;
  bar.y = 30;
  bar.width = 0.5;
  bar.height = 12;
  // A line keeps the corner and extent of the bar but goes out with its end point: 107 + 0.5 =
  // 107.5 and 27 + 12 = 39. Rectangles and ellipses go out with width and height, which the
  // offsets leave alone.
  SheetMark line = bar;
  line.kind = SheetMark::Kind::Line;
  line.penWidth = 0.1f;
  SheetMark ring = bar;
  ring.kind = SheetMark::Kind::Ellipse;
  ring.width = ring.height = 3;
  ring.penWidth = 0.2f;
  marks << number << stub << note << bar << line << ring;
  // drawSheet is called directly, without runPrint, so the calls hold no page settings. The marks
  // go out in list order.
  drawSheet(printer, PageOffsets{97, -3}, RunFont{"OCR B", 29}, marks);
  QCOMPARE(printer.calls, QStringList({
      "CurrentX 147.5", "CurrentY 17", "Print No.1",
      "FontSize 12", "CurrentX 247", "CurrentY 17", "Print No.1", "FontSize 29",
      "FontName IPAGothic", "CurrentX 147.5", "CurrentY 2", "Print メモ", "FontName OCR B",
      "Rect 107 27 0.5 12",
      "Line 107 27 107.5 39 0.1",
      "Ellipse 107 27 3 3 0.2"}));
}

// Supplies main() with the application object that the progress dialog needs. The moc file is
// included below because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestPrintRun)
#include "tst_printrun.moc"

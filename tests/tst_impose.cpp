// Several numbers per sheet: the numbering order of sheets and piles, the marks of a sheet,
// the 32-bit check over the whole run, and the extension file's text.
#include <QtTest>

#include "files/extensionfile.h"
#include "layout/extension.h"
#include "layout/imposition.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"

Q_DECLARE_METATYPE(jx::ItemPart)

using namespace jx;
using jx::test::RecordingPrinter;
using jx::test::ScriptedMessageBoxes;

namespace {

// The default layout of the bench and the print tests: A4, Auto-1, OCRB 29 pt.
PrintInputs inputs(int sheets, const LayoutExtension& ext) {
  PrintInputs in;
  in.startText = "1";
  in.stepText = "1";
  in.sheetsText = QString::number(sheets);
  in.digitsText = "0";
  in.upText = in.rightText = in.flapText = "0";
  in.widthText = "210";
  in.heightText = "297";
  in.presetIndex = 0;
  in.presetText = QStringLiteral("Ａ４　　　　　210 x 297        00  0.3");
  in.xText = "10";
  in.yText = "20";
  in.fontName = "OCRB";
  in.fontSizeText = "29";
  in.choice.index = 0;
  in.choice.text = "000 Auto-1";
  in.choice.postcardTag = "0";
  in.extension = ext;
  return in;
}

// The texts of one sheet's numbers (stubs left out), in place order.
QStringList sheetTexts(const CheckedRun& run, qint32 sheet) {
  SheetMarks marks;
  runSheetMarks(run, sheet, marks);
  QStringList out;
  const int per = 1 + int(run.extension.stubs[0].on) + int(run.extension.stubs[1].on);
  for (int i = 0; i < marks.size(); i += per) out << marks[i].text;
  return out;
}

}  // namespace

class TestImpose : public QObject {
  Q_OBJECT
 private slots:
  void numberingOrder_data();
  void numberingOrder();
  void partsChecked_data();
  void partsChecked();
  void marksOfASheet();
  void offIsOneNumber();
  void wholeRunIn32Bits_data();
  void wholeRunIn32Bits();
  void printedThroughTheDevice();
  void nextStartAfterEveryItem();
  void extensionText();
  void damagedText_data();
  void damagedText();
  void backendKeepsTextsAndShapesInOrder();
};

// Columns: the arrangement and the run, then the numbers of the first and of the last sheet,
// place by place along the rows.
void TestImpose::numberingOrder_data() {
  QTest::addColumn<int>("columns");
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("sheets");
  QTest::addColumn<bool>("cut");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("step");
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<QString>("digits");
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("last");

  for (bool cut : {false, true}) {
    const char* o = cut ? "cut-and-stack" : "sheet order";
    QTest::addRow("1x1, 1 sheet, %s", o) << 1 << 1 << 1 << cut << "1" << "1" << "" << "0" << "1" << "1";
    QTest::addRow("1x1, 2 sheets, %s", o) << 1 << 1 << 2 << cut << "1" << "1" << "" << "0" << "1" << "2";
    QTest::addRow("1x1, 7 sheets, %s", o) << 1 << 1 << 7 << cut << "5" << "-2" << "No." << "3"
                                          << "No.005" << "No.-007";
    QTest::addRow("2x3, 1 sheet, %s", o) << 2 << 3 << 1 << cut << "1" << "1" << "" << "0"
                                         << "1 2 3 4 5 6" << "1 2 3 4 5 6";
    QTest::addRow("4x5, 1 sheet, %s", o)
        << 4 << 5 << 1 << cut << "1" << "1" << "" << "0"
        << "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"
        << "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20";
    QTest::addRow("2x3, 2 sheets, increment 0, %s", o) << 2 << 3 << 2 << cut << "42" << "0" << "A" << "4"
                                                       << "A0042 A0042 A0042 A0042 A0042 A0042"
                                                       << "A0042 A0042 A0042 A0042 A0042 A0042";
  }
  QTest::newRow("2x3, 2 sheets, sheet order") << 2 << 3 << 2 << false << "1" << "1" << "" << "0"
                                              << "1 2 3 4 5 6" << "7 8 9 10 11 12";
  QTest::newRow("2x3, 2 sheets, cut-and-stack") << 2 << 3 << 2 << true << "1" << "1" << "" << "0"
                                                << "1 3 5 7 9 11" << "2 4 6 8 10 12";
  QTest::newRow("2x3, 7 sheets, sheet order") << 2 << 3 << 7 << false << "1" << "1" << "" << "0"
                                              << "1 2 3 4 5 6" << "37 38 39 40 41 42";
  QTest::newRow("2x3, 7 sheets, cut-and-stack") << 2 << 3 << 7 << true << "1" << "1" << "" << "0"
                                                << "1 8 15 22 29 36" << "7 14 21 28 35 42";
  QTest::newRow("2x3, 7 sheets, down by 3 through zero, cut-and-stack, prefix and digits")
      << 2 << 3 << 7 << true << "100" << "-3" << "No." << "3"
      << "No.100 No.079 No.058 No.037 No.016 No.-005"
      << "No.082 No.061 No.040 No.019 No.-002 No.-023";
  QTest::newRow("2x3, 7 sheets, down by 3, sheet order, prefix and digits")
      << 2 << 3 << 7 << false << "100" << "-3" << "No." << "3"
      << "No.100 No.097 No.094 No.091 No.088 No.085"
      << "No.-008 No.-011 No.-014 No.-017 No.-020 No.-023";
  QTest::newRow("4x5, 2 sheets, sheet order") << 4 << 5 << 2 << false << "1" << "1" << "" << "0"
      << "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"
      << "21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40";
  QTest::newRow("4x5, 2 sheets, cut-and-stack") << 4 << 5 << 2 << true << "1" << "1" << "" << "0"
      << "1 3 5 7 9 11 13 15 17 19 21 23 25 27 29 31 33 35 37 39"
      << "2 4 6 8 10 12 14 16 18 20 22 24 26 28 30 32 34 36 38 40";
  QTest::newRow("4x5, 7 sheets, sheet order") << 4 << 5 << 7 << false << "0" << "10" << "" << "0"
      << "0 10 20 30 40 50 60 70 80 90 100 110 120 130 140 150 160 170 180 190"
      << "1200 1210 1220 1230 1240 1250 1260 1270 1280 1290 1300 1310 1320 1330 1340 1350 1360 1370 1380 1390";
  QTest::newRow("4x5, 7 sheets, cut-and-stack") << 4 << 5 << 7 << true << "1" << "1" << "" << "0"
      << "1 8 15 22 29 36 43 50 57 64 71 78 85 92 99 106 113 120 127 134"
      << "7 14 21 28 35 42 49 56 63 70 77 84 91 98 105 112 119 126 133 140";
  QTest::newRow("4x5, 7 sheets, cut-and-stack, negative increment") << 4 << 5 << 7 << true << "0" << "-1" << "" << "2"
      << "00 -07 -14 -21 -28 -35 -42 -49 -56 -63 -70 -77 -84 -91 -98 -105 -112 -119 -126 -133"
      << "-06 -13 -20 -27 -34 -41 -48 -55 -62 -69 -76 -83 -90 -97 -104 -111 -118 -125 -132 -139";
}

void TestImpose::numberingOrder() {
  QFETCH(int, columns);
  QFETCH(int, rows);
  QFETCH(int, sheets);
  QFETCH(bool, cut);
  QFETCH(QString, start);
  QFETCH(QString, step);
  QFETCH(QString, prefix);
  QFETCH(QString, digits);
  QFETCH(QString, first);
  QFETCH(QString, last);

  LayoutExtension ext;
  ext.columns = columns;
  ext.rows = rows;
  ext.pitchX = 30;
  ext.pitchY = 40;
  ext.cutAndStack = cut;
  PrintInputs in = inputs(sheets, ext);
  in.startText = start;
  in.stepText = step;
  in.prefix = prefix;
  in.digitsText = digits;
  ScriptedMessageBoxes boxes;
  PrintOutcome outcome = PrintOutcome::Printed;
  const std::optional<CheckedRun> run = checkRun(in, nullptr, &outcome);
  QVERIFY(run);
  QVERIFY(boxes.shown.isEmpty());

  QCOMPARE(sheetTexts(*run, 1).join(' '), first);
  QCOMPARE(sheetTexts(*run, sheets).join(' '), last);

  // Every number of the run comes exactly once over the sheets (with an increment), and the
  // order's promise holds: sheet order fills each sheet with consecutive numbers, cut-and-stack
  // makes each pile (one place down the sheets) consecutive.
  const qint64 s0 = start.toLongLong(), inc = step.toLongLong();
  QMap<qint64, int> seen;
  for (int sheet = 1; sheet <= sheets; ++sheet) {
    for (int place = 0; place < columns * rows; ++place) {
      const qint64 n = itemNumber(*run, sheet, place);
      ++seen[n];
      const qint64 nth = cut ? qint64(place) * sheets + (sheet - 1)
                             : qint64(sheet - 1) * columns * rows + place;
      QCOMPARE(n, s0 + inc * nth);
    }
  }
  if (inc != 0) {
    QCOMPARE(seen.size(), sheets * columns * rows);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) QCOMPARE(it.value(), 1);
  }
}

void TestImpose::marksOfASheet() {
  // 2 x 3 at 60 x 45 mm, a stub 12 pt below and one at the layout's size to the right.
  LayoutExtension ext;
  ext.columns = 2;
  ext.rows = 3;
  ext.pitchX = 60;
  ext.pitchY = 45;
  ext.cutAndStack = true;
  ext.stubs[0] = {true, 0, 15, 12};
  ext.stubs[1] = {true, 42.5, -3, 0};
  const std::optional<CheckedRun> run = checkRun(inputs(2, ext), nullptr, nullptr);
  QVERIFY(run);
  SheetMarks marks;
  runSheetMarks(*run, 2, marks);
  QCOMPARE(marks.size(), 18);
  const QStringList numbers{"2", "4", "6", "8", "10", "12"};
  for (int place = 0; place < 6; ++place) {
    const double x = 10 + (place % 2) * 60.0, y = 20 + (place / 2) * 45.0;
    const SheetMark& n = marks[place * 3];
    const SheetMark& a = marks[place * 3 + 1];
    const SheetMark& b = marks[place * 3 + 2];
    QCOMPARE(n.kind, SheetMark::Kind::Text);
    QCOMPARE(n.text, numbers[place]);
    QCOMPARE(n.x, x);
    QCOMPARE(n.y, y);
    QCOMPARE(n.fontSize, 0.0f);
    QCOMPARE(a.text, numbers[place]);
    QCOMPARE(a.x, x);
    QCOMPARE(a.y, y + 15);
    QCOMPARE(a.fontSize, 12.0f);
    QCOMPARE(b.text, numbers[place]);
    QCOMPARE(b.x, x + 42.5);
    QCOMPARE(b.y, y - 3);
    QCOMPARE(b.fontSize, 0.0f);
  }
}

void TestImpose::offIsOneNumber() {
  // Columns and rows 1 and no stub: the run's marks are the one number's, whatever the pitch.
  LayoutExtension ext;
  ext.pitchX = 33;
  ext.cutAndStack = true;
  QVERIFY(ext.isOff());
  const std::optional<CheckedRun> run = checkRun(inputs(3, ext), nullptr, nullptr);
  QVERIFY(run);
  for (int sheet = 1; sheet <= 3; ++sheet) {
    SheetMarks a, b;
    runSheetMarks(*run, sheet, a);
    sheetNumberMarks(*run, sheet, b);
    QCOMPARE(a, b);
  }
}

// The largest or smallest number of the whole run decides: sheets × items numbers.
void TestImpose::wholeRunIn32Bits_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("step");
  QTest::addColumn<QString>("sheets");
  QTest::addColumn<int>("columns");
  QTest::addColumn<int>("rows");
  QTest::addColumn<bool>("printed");
  // 1999999999 + 14 × 10000000 = 2139999999 fits; the 16th number, 2149999999, does not.
  QTest::newRow("one per sheet, 15 sheets fit") << "1999999999" << "10000000" << "15" << 1 << 1 << true;
  QTest::newRow("one per sheet, 16 sheets leave") << "1999999999" << "10000000" << "16" << 1 << 1 << false;
  QTest::newRow("5x3 on 1 sheet fit") << "1999999999" << "10000000" << "1" << 5 << 3 << true;
  QTest::newRow("4x4 on 1 sheet, the 16th leaves") << "1999999999" << "10000000" << "1" << 4 << 4 << false;
  QTest::newRow("4x2 on 2 sheets, the 16th leaves") << "1999999999" << "10000000" << "2" << 4 << 2 << false;
  QTest::newRow("downwards, 5x1 on 3 sheets fit") << "-1999999999" << "-10000000" << "3" << 5 << 1 << true;
  QTest::newRow("downwards, 4x4 on 1 sheet leaves") << "-1999999999" << "-10000000" << "1" << 4 << 4 << false;
  QTest::newRow("increment 0 on many sheets fits") << "5" << "0" << "2000000000" << 20 << 20 << true;
  QTest::newRow("a product beyond 64 bits leaves") << "0" << "2147483647" << "2147483647" << 20 << 20 << false;
}

void TestImpose::wholeRunIn32Bits() {
  QFETCH(QString, start);
  QFETCH(QString, step);
  QFETCH(QString, sheets);
  QFETCH(int, columns);
  QFETCH(int, rows);
  QFETCH(bool, printed);
  LayoutExtension ext;
  ext.columns = columns;
  ext.rows = rows;
  PrintInputs in = inputs(1, ext);
  in.startText = start;
  in.stepText = step;
  in.sheetsText = sheets;
  ScriptedMessageBoxes boxes;
  PrintOutcome outcome = PrintOutcome::Printed;
  const std::optional<CheckedRun> run = checkRun(in, nullptr, &outcome);
  QCOMPARE(bool(run), printed);
  if (printed) {
    QVERIFY(boxes.shown.isEmpty());
    return;
  }
  QCOMPARE(outcome, PrintOutcome::Refused);
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.startsWith(QStringLiteral("最後の番号が範囲外になります")),
           qPrintable(boxes.shown[0].text));
  // Nothing reaches a printer when the run is refused.
  RecordingPrinter printer;
  ScriptedMessageBoxes again;
  QCOMPARE(runPrint(in, printer, nullptr), PrintOutcome::Refused);
  QVERIFY(printer.calls.isEmpty());
}

void TestImpose::printedThroughTheDevice() {
  // Each stub with its own size: the size before its text and the run's back after it.
  LayoutExtension ext;
  ext.columns = 2;
  ext.pitchX = 100;
  ext.stubs[0] = {true, 0, 20, 12};
  RecordingPrinter printer;
  ScriptedMessageBoxes boxes;
  QCOMPARE(runPrint(inputs(2, ext), printer, nullptr), PrintOutcome::Printed);
  QStringList texts;
  for (const QString& c : printer.calls)
    if (c.startsWith("Print") || c.startsWith("FontSize") || c == "NewPage") texts << c;
  // FontSize 29 is the run's own setting, sent once before the pages.
  QCOMPARE(texts, (QStringList{"FontSize 29",
                               "Print 1", "FontSize 12", "Print 1", "FontSize 29",
                               "Print 2", "FontSize 12", "Print 2", "FontSize 29", "NewPage",
                               "Print 3", "FontSize 12", "Print 3", "FontSize 29",
                               "Print 4", "FontSize 12", "Print 4", "FontSize 29"}));
  // Auto-1 on A4: the page's offsets are −3, −3.
  QCOMPARE(printer.printed.size(), 8);
  QCOMPARE(printer.printed[2].x, 107.0f);
  QCOMPARE(printer.printed[2].y, 17.0f);
  QCOMPARE(printer.printed[3].x, 107.0f);
  QCOMPARE(printer.printed[3].y, 37.0f);
}

void TestImpose::nextStartAfterEveryItem() {
  // The run used sheets × items numbers: the next run starts after the last of them.
  LayoutExtension ext;
  ext.columns = 4;
  ext.rows = 5;
  PrintInputs in = inputs(3, ext);
  in.startText = "10";
  in.stepText = "-2";
  const std::optional<CheckedRun> run = checkRun(in, nullptr, nullptr);
  QVERIFY(run);
  QCOMPARE(nextStartNumber(*run), qint64(10 - 2 * 60));
  qint64 smallest = 10;
  for (int sheet = 1; sheet <= 3; ++sheet)
    for (int place = 0; place < 20; ++place) smallest = qMin(smallest, itemNumber(*run, sheet, place));
  QCOMPARE(nextStartNumber(*run), smallest - 2);
  QCOMPARE(lastRunNumber(*run), smallest);
  ext.cutAndStack = true;
  in.extension = ext;
  const std::optional<CheckedRun> cut = checkRun(in, nullptr, nullptr);
  QVERIFY(cut);
  QCOMPARE(itemNumber(*cut, 3, 19), lastRunNumber(*cut));  // cut and stacked, last place of the last sheet
  QCOMPARE(lastRunNumber(*cut), smallest);
}

void TestImpose::extensionText() {
  ExtensionFile file;
  file.values.columns = 4;
  file.values.rows = 5;
  file.values.pitchX = 50.5;
  file.values.pitchY = -12.25;
  file.values.cutAndStack = true;
  file.values.stubs[1] = {true, 3.5, 70, 10.5f};
  file.values.barcode.kind = BarcodeKind::Qr;
  file.unknown = {{"colour_stub", "255"}, {"note", "受付 = 窓口"}};
  const QByteArray bytes = extensionFileBytes(file);
  const QString text = QString::fromUtf8(bytes);
  QVERIFY(text.contains("columns = 4\n"));
  QVERIFY(text.contains("order = cut-and-stack\n"));
  QVERIFY(text.contains("stub2_x = 3.5\n"));
  QVERIFY(text.endsWith("colour_stub = 255\nnote = 受付 = 窓口\n"));
  const std::optional<ExtensionFile> back = parseExtensionFile(bytes);
  QVERIFY(back);
  QCOMPARE(*back, file);

  // Read tolerantly: blanks, comments, CR LF, a UTF-8 mark, keys in any order, unknown keys.
  const std::optional<ExtensionFile> loose = parseExtensionFile(
      "\xEF\xBB\xBF# hand-written\r\n\r\n  rows=2  \r\nfuture_key = x\r\ncolumns =3\r\nstub1 = on\r\n");
  QVERIFY(loose);
  QCOMPARE(loose->values.columns, 3);
  QCOMPARE(loose->values.rows, 2);
  QVERIFY(loose->values.stubs[0].on);
  QCOMPARE(loose->unknown.size(), 1);
  QCOMPARE(loose->unknown[0].first, QString("future_key"));
}

void TestImpose::damagedText_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("not UTF-8") << QByteArray("columns = 2\nnote = \x82\xa0\n");
  QTest::newRow("a line without =") << QByteArray("columns = 2\nrows 3\n");
  QTest::newRow("no key") << QByteArray("= 3\n");
  QTest::newRow("no columns") << QByteArray("columns = 0\n");
  QTest::newRow("too many rows") << QByteArray("rows = 21\n");
  QTest::newRow("columns not whole") << QByteArray("columns = 2.5\n");
  QTest::newRow("pitch not a number") << QByteArray("pitch_x = wide\n");
  QTest::newRow("pitch empty") << QByteArray("pitch_y =\n");
  QTest::newRow("pitch infinite") << QByteArray("pitch_y = inf\n");
  QTest::newRow("an order of its own") << QByteArray("order = random\n");
  QTest::newRow("stub neither on nor off") << QByteArray("stub1 = yes\n");
  QTest::newRow("stub size negative") << QByteArray("stub2_size = -4\n");
  QTest::newRow("a NUL") << QByteArray("columns = 2\n\0rows = 2\n", 23);
}

void TestImpose::damagedText() {
  QFETCH(QByteArray, bytes);
  QString why;
  QVERIFY(!parseExtensionFile(bytes, &why));
  QVERIFY(!why.isEmpty());
}

// The Qt backend holds a page's texts back to draw them as one run per font and colour: a
// shape drawn after a text still covers it, a text after a shape lies on it, and texts that take
// turns between two sizes all come out at their places.
void TestImpose::backendKeepsTextsAndShapesInOrder() {
  QTemporaryDir dir;
  QtPrinterOptions options;
  options.outputPdf = dir.filePath("order.pdf");
  auto device = makeQtPrinterDevice(options);
  PrinterDevice& d = *device;
  d.setPaperSize(9);
  d.setOrientation(1);
  d.setScaleMode(6);
  d.setForeColor(0);
  d.setFontName("OCRB");
  d.setFontSize(29);
  const auto text = [&](float x, float y, float size, const QString& t) {
    d.setFontSize(size);
    d.setCurrentX(x);
    d.setCurrentY(y);
    d.print(t);
  };
  text(20, 20, 29, "88888888");       // covered by the white box below
  d.setForeColor(0xffffff);
  d.fillRect(10, 10, 100, 30);
  d.setForeColor(0);
  text(20, 60, 29, "88888888");       // on top of a black box: drawn in white over it
  d.fillRect(10, 100, 100, 30);
  d.setForeColor(0xffffff);
  text(20, 105, 29, "00000000");
  d.setForeColor(0);
  for (int i = 0; i < 6; ++i) text(20 + 30 * (i % 2), 150 + 12 * i, i % 2 ? 12 : 29, QString::number(1000 + i));
  d.newPage();
  text(20, 20, 12, "2000");
  d.endDoc();
  QVERIFY2(!d.failed(), qPrintable(d.errorText()));

  QProcess ppm;
  ppm.start("pdftoppm", {"-r", "50", "-gray", "-f", "1", "-l", "1", "-singlefile",
                         options.outputPdf, dir.filePath("page")});
  QVERIFY(ppm.waitForFinished(30000) && ppm.exitCode() == 0);
  const QImage page(dir.filePath("page.pgm"));
  QVERIFY(!page.isNull());
  const double px = 50 / 25.4;
  const auto inkIn = [&](QRectF mm) {
    int dark = 0;
    for (int y = int(mm.top() * px); y < int(mm.bottom() * px); ++y)
      for (int x = int(mm.left() * px); x < int(mm.right() * px); ++x)
        if (qGray(page.pixel(x, y)) < 128) ++dark;
    return dark;
  };
  // Printable corner = paper corner for a PDF file: the texts' line boxes lie where sent.
  QCOMPARE(inkIn(QRectF(12, 12, 96, 26)), 0);    // the first text under the white box
  QVERIFY(inkIn(QRectF(20, 60, 40, 10)) > 20);   // the second on the bare sheet
  // The white text on the black box shows: the box is black around it, not where it is.
  const QRectF around(12, 120, 96, 8), under(22, 107, 36, 7);
  const double area = under.width() * under.height() * px * px;
  QVERIFY(inkIn(around) > 0.95 * around.width() * around.height() * px * px);
  qInfo("white text on black: %d of %.0f pixels dark", inkIn(under), area);
  QVERIFY(inkIn(under) < 0.8 * area);

  QProcess bbox;
  bbox.start("pdftotext", {"-bbox", options.outputPdf, "-"});
  QVERIFY(bbox.waitForFinished(30000) && bbox.exitCode() == 0);
  const QString html = QString::fromUtf8(bbox.readAllStandardOutput());
  for (int i = 0; i < 6; ++i) {
    const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="[\d.]+" yMax="[\d.]+">%1</word>)re")
                                      .arg(1000 + i));
    const auto m = word.match(html);
    QVERIFY2(m.hasMatch(), qPrintable(QString::number(1000 + i)));
    QVERIFY(qAbs(m.captured(1).toDouble() / (72 / 25.4) - (20 + 30 * (i % 2))) < 0.3);
  }
  QVERIFY(html.indexOf(">2000<") > html.lastIndexOf("<page "));  // on the second page
}

// Parts that share more than a hair overlap, parts that touch do not; a part leaves the sheet
// when any of it lies outside. Items are counted once however many of their parts are wrong.
void TestImpose::partsChecked_data() {
  QTest::addColumn<QList<ItemPart>>("parts");
  QTest::addColumn<int>("items");
  QTest::addColumn<int>("itemsOff");
  QTest::addColumn<int>("itemsOver");
  QTest::addColumn<QString>("told");
  const auto n = [](int item, double x, double y, double w = 40, double h = 10) {
    return ItemPart{PartKind::Number, item, QRectF(x, y, w, h)};
  };
  const auto stub = [](int item, double x, double y) { return ItemPart{PartKind::Stub, item, QRectF(x, y, 20, 5)}; };
  const auto bar = [](int item, double x, double y) { return ItemPart{PartKind::Barcode, item, QRectF(x, y, 30, 10)}; };
  QTest::newRow("apart") << QList<ItemPart>{n(0, 10, 10), n(1, 60, 10)} << 2 << 0 << 0
                         << "１枚に 2 個、すべて用紙に収まります";
  QTest::newRow("touching edges") << QList<ItemPart>{n(0, 10, 10), n(1, 50, 10), n(2, 10, 20)} << 3 << 0 << 0
                                  << "１枚に 3 個、すべて用紙に収まります";
  QTest::newRow("a hair over") << QList<ItemPart>{n(0, 10, 10), n(1, 49.995, 10)} << 2 << 0 << 0
                               << "１枚に 2 個、すべて用紙に収まります";
  QTest::newRow("0.1 mm over") << QList<ItemPart>{n(0, 10, 10), n(1, 49.9, 10)} << 2 << 0 << 2
                               << "１枚に 2 個のうち 2 個が重なっています（番号 2）";
  QTest::newRow("all on one spot") << QList<ItemPart>{n(0, 10, 10), n(1, 10, 10), n(2, 10, 10)} << 3 << 0 << 3
                                   << "１枚に 3 個のうち 3 個が重なっています（番号 3）";
  QTest::newRow("a stub on the next number")
      << QList<ItemPart>{n(0, 10, 10), stub(0, 55, 12), n(1, 60, 10), stub(1, 105, 12)} << 2 << 0 << 2
      << "１枚に 2 個のうち 2 個が重なっています（番号 1、控え 1）";
  QTest::newRow("exactly to the edge") << QList<ItemPart>{n(0, 0, 0), n(1, 170, 287)} << 2 << 0 << 0
                                       << "１枚に 2 個、すべて用紙に収まります";
  QTest::newRow("off left, off bottom")
      << QList<ItemPart>{n(0, -0.5, 10), n(1, 100, 290), bar(1, 100, 250)} << 2 << 2 << 0
      << "１枚に 2 個のうち 2 個が用紙からはみ出します（番号 2）";
  QTest::newRow("barcode off and over")
      << QList<ItemPart>{n(0, 10, 10), bar(0, 190, 10), n(1, 10, 100), bar(1, 20, 105)} << 2 << 1 << 1
      << "１枚に 2 個のうち 1 個が用紙からはみ出します（バーコード 1）\n"
         "１枚に 2 個のうち 1 個が重なっています（番号 1、バーコード 1）";
}

void TestImpose::partsChecked() {
  QFETCH(QList<ItemPart>, parts);
  QFETCH(int, items);
  QFETCH(int, itemsOff);
  QFETCH(int, itemsOver);
  QFETCH(QString, told);
  const LayoutCheck c = checkLayout(parts, items, QSizeF(210, 297));
  QCOMPARE(c.itemsOffSheet, itemsOff);
  QCOMPARE(c.itemsOverlapping, itemsOver);
  QCOMPARE(c.ok(), itemsOff == 0 && itemsOver == 0);
  QCOMPARE(layoutCheckText(c), told);
  // The order the parts come in does not matter.
  QList<ItemPart> reversed(parts.rbegin(), parts.rend());
  const LayoutCheck r = checkLayout(reversed, items, QSizeF(210, 297));
  QCOMPARE(r.offSheet, c.offSheet);
  QCOMPARE(r.overlapping, c.overlapping);
}

QTEST_MAIN(TestImpose)
#include "tst_impose.moc"

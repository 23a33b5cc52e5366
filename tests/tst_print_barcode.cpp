// Barcodes through the test print service: the pages cups-pdf produced, rendered at 600 dpi and
// read by zbar, carry each page's number text, and the symbol lies where the plan puts it.
#include <QtTest>

#include <QImage>
#include <QComboBox>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/commandline.h"
#include "app/form1.h"
#include "cups/cupstest.h"
#include "files/extensionfile.h"
#include "files/layoutfile.h"
#include "layout/barcode.h"
#include "layout/numbertext.h"
#include "printing/printpreview.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"
#include "support/barcodedecode.h"
#include "support/pdfpages.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

// Lets the kind travel in a QVariant, as the table's columns and QFETCH require. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(jx::BarcodeKind)

namespace {

// PDF sizes and PPD margins are in points of 1/72 inch; dividing by this gives mm.
constexpr double kPtPerMm = 72.0 / 25.4;
constexpr int kDpi = 600;
// One pixel is about 0.042 mm, so the 0.3 mm allowed for a symbol's place is some 7 pixels.
constexpr double kPxMm = 25.4 / kDpi;

// Bounding box of the ink (darker than mid grey) inside `regionMm`, in mm of the sheet.
QRectF inkMm(const QImage& g, const QRectF& regionMm) {
  // The region may reach past the page, so it is clipped to the image; x1 and y1 are exclusive.
  const int x0 = qMax(0, int(regionMm.left() / kPxMm)), x1 = qMin(g.width(), int(regionMm.right() / kPxMm));
  const int y0 = qMax(0, int(regionMm.top() / kPxMm)), y1 = qMin(g.height(), int(regionMm.bottom() / kPxMm));
  int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
  for (int y = y0; y < y1; ++y) {
    // Reads one byte per pixel, so the image must already be in an 8-bit grey format.
    const uchar* row = g.constScanLine(y);
    for (int x = x0; x < x1; ++x) {
      if (row[x] < 128) {
        l = qMin(l, x); r = qMax(r, x); t = qMin(t, y); b = qMax(b, y);
      }
    }
  }
  // No dark pixel was found: the null rectangle shows up as isEmpty() at the caller.
  if (r < 0) return {};
  // The right and bottom edges are the far sides of the last dark pixels. A single dark pixel in
  // column 100 spans 4.233 to 4.276 mm, not zero width.
  return QRectF(QPointF(l * kPxMm, t * kPxMm), QPointF((r + 1) * kPxMm, (b + 1) * kPxMm));
}

// Looks up the code the driver gives to a paper of this name on the queue; 0 if the queue has no
// such paper.
qint32 driverCode(const QString& queue, const QString& name) {
  for (const DriverPaper& p : qtDriverPapers(queue))
    if (p.name == name) return p.code;
  return 0;
}

}  // namespace

class TestPrintBarcode : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void decodedPages_data();
  void decodedPages();
  void refusedRunSendsNothing();
  void commandLinePrintsTheBarcode();
  void secondDocumentOnTheSameDevice();
  void printPreviewShowsTheSymbols();

 private:
  // Shared by all tests of the run and removed with the object, so each test needs file names of
  // its own.
  QTemporaryDir work_;
};

void TestPrintBarcode::initTestCase() {
  // A skip here skips every test of the class, so a machine without one of the tools reports a
  // skip and not a failure.
  if (!haveTestPrintService()) QSKIP("the test print service is not running (run through ctest)");
  if (!barcodesAvailable()) QSKIP("built without libzint");
  if (!haveZbar()) QSKIP("zbarimg is not installed");
  QVERIFY(work_.isValid());
  // An A4 page at 600 dpi is larger than Qt reads by default.
  QImageReader::setAllocationLimit(512);
}

// Columns: the kind and the texts, the paper and entry, and where the symbol's top-left corner
// must land in the page's own orientation, mm from its printable corner (OffsetX + X + dx,
// OffsetY + Y + dy).
void TestPrintBarcode::decodedPages_data() {
  QTest::addColumn<BarcodeKind>("kind");
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<QString>("digits");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<bool>("humanText");
  QTest::addColumn<int>("preset");
  QTest::addColumn<QString>("presetText");
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  // Below 3 the run uses "Auto-1" and driverPaper stays empty; from 3 on, driverPaper names a
  // paper that decodedPages() looks up on the queue.
  QTest::addColumn<int>("selection");
  QTest::addColumn<QString>("driverPaper");
  QTest::addColumn<QSizeF>("sheetPt");  // the portrait sheet
  QTest::addColumn<bool>("landscape");
  QTest::addColumn<QPointF>("symbolMm");

  const QString a4 = QStringLiteral("Ａ４　　　　　210 x 297        00  0.3");
  const QString chou4 = QStringLiteral("長型４号封筒横205 x  90        00  0.3");
  // A4 Auto-1: offsets -3, -3; number at 40, 50; symbol 20 mm right, 15 mm down.
  const QPointF a4At(40 - 3 + 20, 50 - 3 + 15);
  // Chou 4 landscape with a driver paper: offsets -5, -5; number at 30, 20; symbol 90, 5.
  const QPointF chouAt(30 - 5 + 90, 20 - 5 + 5);
  // Starting at 98 with three digits crosses from padded to full numbers: 098, 099, 100. The
  // four-digit rows do the same at 0998 to 1000.
  const QStringList no{"No.098", "No.099", "No.100"};
  const QStringList kanji{QStringLiteral("整理番号-0998"), QStringLiteral("整理番号-0999"),
                          QStringLiteral("整理番号-1000")};
  // Seven digits of prefix and five of number make the twelve a JAN code takes; its thirteenth,
  // the check digit, is left out here and added when the decoded text is compared.
  const QStringList jan{"490123412340", "490123412341", "490123412342"};
  // Both are portrait sizes: 595 x 842 pt is 210 x 297 mm, and 255 x 581 pt is 90 x 205 mm. The
  // landscape rows are printed turned onto that same upright sheet.
  const QSizeF a4Pt(595, 842), chouPt(255, 581);
  QTest::newRow("Code 128 on A4") << BarcodeKind::Code128 << "No." << "3" << "98" << no << false
                                  << 0 << a4 << "210" << "297" << 0 << QString() << a4Pt << false << a4At;
  QTest::newRow("QR on A4") << BarcodeKind::Qr << QStringLiteral("整理番号-") << "4" << "998" << kanji << false
                            << 0 << a4 << "210" << "297" << 0 << QString() << a4Pt << false << a4At;
  QTest::newRow("JAN on A4") << BarcodeKind::Ean13 << "4901234" << "5" << "12340" << jan << false
                             << 0 << a4 << "210" << "297" << 0 << QString() << a4Pt << false << a4At;
  QTest::newRow("Code 128 on a landscape envelope")
      << BarcodeKind::Code128 << "No." << "3" << "98" << no << false << 4 << chou4 << "205" << "90"
      << 3 << QStringLiteral("Envelope Chou 4") << chouPt << true << chouAt;
  QTest::newRow("QR on a landscape envelope")
      << BarcodeKind::Qr << QStringLiteral("整理番号-") << "4" << "998" << kanji << false << 4 << chou4
      << "205" << "90" << 3 << QStringLiteral("Envelope Chou 4") << chouPt << true << chouAt;
  QTest::newRow("JAN on a landscape envelope")
      << BarcodeKind::Ean13 << "4901234" << "5" << "12340" << jan << false << 4 << chou4 << "205"
      << "90" << 3 << QStringLiteral("Envelope Chou 4") << chouPt << true << chouAt;
  // The one row with humanText on. It is portrait because the check for text under the bars looks
  // below them on the unturned sheet.
  QTest::newRow("Code 128 on A4 with its text under it")
      << BarcodeKind::Code128 << "No." << "3" << "98" << no << true << 0 << a4 << "210" << "297"
      << 0 << QString() << a4Pt << false << a4At;
}

// Prints three sheets to the queue, then takes the PDF page by page: render it, let zbar read it,
// and measure the ink against a position worked out here from margins, offsets and symbol size.
void TestPrintBarcode::decodedPages() {
  QFETCH(BarcodeKind, kind);
  QFETCH(QString, prefix);
  QFETCH(QString, digits);
  QFETCH(QString, start);
  QFETCH(QStringList, texts);
  QFETCH(bool, humanText);
  QFETCH(int, preset);
  QFETCH(QString, presetText);
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(int, selection);
  QFETCH(QString, driverPaper);
  QFETCH(QSizeF, sheetPt);
  QFETCH(bool, landscape);
  QFETCH(QPointF, symbolMm);

  const QString queue = QStringLiteral("jxtest-a");
  const QMarginsF marginsMm = QMarginsF(12, 18, 12, 24) / kPtPerMm;  // the queue's PPD
  // The title is how the finished PDF is found again, so it has to differ from every other job's.
  const QString title = uniqueJobTitle("barcode");
  QtPrinterOptions options;
  options.documentName = title;
  std::unique_ptr<PrinterDevice> printer = makeQtPrinterDevice(options);
  QVERIFY(printer->makeCurrent(queue));

  PrintInputs in;
  in.startText = start;
  in.stepText = "1";
  in.sheetsText = "3";
  in.prefix = prefix;
  in.digitsText = digits;
  in.upText = in.rightText = in.flapText = "0";
  in.presetIndex = preset;
  in.presetText = presetText;
  in.widthText = width;
  in.heightText = height;
  in.xText = landscape ? "30" : "40";
  in.yText = landscape ? "20" : "50";
  in.fontName = "OCRB";
  in.fontSizeText = "12";
  // The index and the text describe the same choice and must agree. The text starts with the paper
  // code padded to three digits, in the form of "000 Auto-1".
  in.choice.index = selection;
  in.choice.postcardTag = "43";
  in.choice.text = selection >= 3
      ? QStringLiteral("%1 %2").arg(driverCode(queue, driverPaper), 3, 10, QLatin1Char('0')).arg(driverPaper)
      : QStringLiteral("000 Auto-1");
  // A reference into the inputs, so encodeBarcode() further down measures a symbol with exactly
  // the settings that were printed.
  BarcodeStyle& style = in.extension.barcode;
  style.kind = kind;
  // These distances are also built into a4At and chouAt in the data table; change both together.
  style.dx = landscape ? 90 : 20;
  style.dy = landscape ? 5 : 15;
  style.height = 12;
  style.size = 18;
  style.module = 0.33;
  style.humanText = humanText;

  // Has to exist before the run, so that message boxes are recorded in it and the test can assert
  // that none came up.
  ScriptedMessageBoxes boxes;
  QCOMPARE(runPrint(in, *printer, nullptr), PrintOutcome::Printed);
  // value(0) gives an empty entry when the list is empty, where an index would be out of range.
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  // The queue works on its own after runPrint() returns, so the file has to be waited for.
  const QString pdf = waitForCupsPdf(queue, title);
  QVERIFY2(!pdf.isEmpty(), qPrintable(title));

  const QSizeF sheetMm = sheetPt / kPtPerMm;
  for (int i = 0; i < texts.size(); ++i) {
    const QString n = QString::number(i + 1);
    const QString base = work_.filePath(QString("%1-%2").arg(title).arg(n));
    // With -singlefile pdftoppm adds no page number to the name, so the picture is exactly base +
    // ".png".
    runTool("pdftoppm", {"-r", QString::number(kDpi), "-gray", "-png", "-f", n, "-l", n,
                         "-singlefile", pdf, base});
    const QString png = base + ".png";
    const QImage img = QImage(png).convertToFormat(QImage::Format_Grayscale8);
    QVERIFY2(!img.isNull(), qPrintable(png));
    // Confirms the scale before anything is measured, and that a landscape page still comes on the
    // upright sheet: about 90 mm wide for the envelope.
    QVERIFY(qAbs(img.width() * kPxMm - sheetMm.width()) < 0.5);

    // The decoder reads the page's number text and nothing else.
    const QString expected = kind == BarcodeKind::Ean13 ? texts[i] + janCheckDigit(texts[i]) : texts[i];
    // For JAN the digits are weighted 1, 3, 1, 3 and so on: 490123412340 sums to 67, the check
    // digit is 3, and zbar reads 4901234123403. The one-item list also fails if a second code is
    // found.
    QCOMPARE(zbarDecode(png), QStringList{expected});

    // The symbol's place: the ink around where the plan puts it.
    const BarcodeResult sym = encodeBarcode(texts[i], style);
    QVERIFY(sym.ok());
    // In landscape the page's left edge is the sheet's bottom edge and its top edge the sheet's
    // left, so the margins are picked accordingly.
    const QPointF corner = landscape ? QPointF(marginsMm.bottom(), marginsMm.left())
                                     : QPointF(marginsMm.left(), marginsMm.top());
    // On A4 the margins are 4.23 and 6.35 mm and the symbol's place is (57, 62), so its corner is
    // expected at (61.23, 68.35) on the sheet.
    QRectF expectedMm(corner + symbolMm, QSizeF(sym.symbol.width, sym.symbol.height));
    // Up to here the rectangle is in the page's own orientation, but the ink is measured on the
    // upright sheet, so it has to be turned first.
    if (landscape) expectedMm = turnedOntoSheet(expectedMm, sheetMm.height());
    // 3 mm of white around it: the number lies further away, the text under it is left out.
    QRectF region = expectedMm.adjusted(-3, -3, 3, 3);
    // Stops the region short of the text under the bars; otherwise the text would count as part of
    // the symbol and stretch its box downwards.
    if (humanText) region.setBottom(expectedMm.bottom() + kBarcodeTextGapMm * 0.6);
    const QRectF ink = inkMm(img, region);
    qInfo("page %d %s: ink %s, plan %s", i + 1, qPrintable(expected), qPrintable(rectText(ink)),
          qPrintable(rectText(expectedMm)));
    QVERIFY2(nearRect(ink, expectedMm, 0.3),
             qPrintable(QStringLiteral("page %1 ink %2, plan %3").arg(n, rectText(ink), rectText(expectedMm))));
    if (humanText) {
      // The text under the bars, centred on them (portrait rows only).
      const QRectF under = inkMm(img, QRectF(expectedMm.left() - 3, expectedMm.bottom() + 0.3,
                                             expectedMm.width() + 6, 4));
      qInfo("page %d text under the bars %s", i + 1, qPrintable(rectText(under)));
      QVERIFY(!under.isEmpty());
      // The text must begin near the gap below the bars; ink further down would belong to
      // something else.
      QVERIFY(under.top() < expectedMm.bottom() + kBarcodeTextGapMm + 1.5);
      QVERIFY2(qAbs(under.center().x() - expectedMm.center().x()) < 0.5, qPrintable(rectText(under)));
    }
  }
  if (humanText) {
    // The text under the symbol is text on the page, beside the number itself.
    const QString words = runTool("pdftotext", {"-f", "1", "-l", "1", pdf, "-"});
    // Once as the number itself and once under the bars.
    QCOMPARE(words.count(texts[0]), 2);
  }
  // With this variable set, the PDF is also copied out for a look by eye. QFile::copy() does not
  // replace a file that is already there.
  if (qEnvironmentVariableIsSet("JX_KEEP_PDF_DIR"))
    QFile::copy(pdf, qEnvironmentVariable("JX_KEEP_PDF_DIR") + "/" + QFileInfo(pdf).fileName());
}

// A number the kind cannot take stops the run before the printer hears of it: no job arrives.
void TestPrintBarcode::refusedRunSendsNothing() {
  const QString queue = QStringLiteral("jxtest-a");
  const QString title = uniqueJobTitle("barcode-refused");
  QtPrinterOptions options;
  options.documentName = title;
  std::unique_ptr<PrinterDevice> printer = makeQtPrinterDevice(options);
  QVERIFY(printer->makeCurrent(queue));
  PrintInputs in;
  // The first number, 490123499999, is a good twelve digits. The second step goes to 100000, and
  // with the prefix that makes thirteen, so a later sheet is what stops the run.
  in.startText = "99999";
  in.stepText = "1";
  in.sheetsText = "3";
  in.prefix = "4901234";
  in.digitsText = "5";
  in.presetIndex = 0;
  in.presetText = QStringLiteral("Ａ４　　　　　210 x 297        00  0.3");
  in.widthText = "210";
  in.heightText = "297";
  in.xText = in.yText = "50";
  in.fontName = "OCRB";
  in.fontSizeText = "12";
  in.choice.index = 0;
  in.choice.text = "000 Auto-1";
  in.extension.barcode.kind = BarcodeKind::Ean13;
  ScriptedMessageBoxes boxes;
  QCOMPARE(runPrint(in, *printer, nullptr), PrintOutcome::Refused);
  // One box for the whole run, and it must name the number that did not fit, not the first one.
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY(boxes.shown[0].text.contains(QStringLiteral("「4901234100000」")));
  // Nothing is expected, so the wait is cut to 3 seconds; an empty path means no job turned up in
  // that time.
  QVERIFY(waitForCupsPdf(queue, title, 3000).isEmpty());
}

// The command line reads the layout's companion values as the window does: the saved layout's
// QR codes are on the PDF's pages.
void TestPrintBarcode::commandLinePrintsTheBarcode() {
  // Has to outlive the block below: the window saves into this environment, and the command line
  // later reads the layout from it.
  TempEnv t;
  {
    Form1 form(t.env);
    form.TextHead->setText("No.");
    form.ComboKeta->setCurrentText("3");
    QString error;
    // The layout file and its companion share the name "qr". The form is never told about a
    // barcode, so the QR kind can reach the print only through the companion.
    QVERIFY2(writeLayoutFile(form, form.LayoutFolder + "qr", &error), qPrintable(error));
    ExtensionFile ext;
    ext.values.barcode.kind = BarcodeKind::Qr;
    ext.values.barcode.dy = 20;
    ext.values.barcode.size = 20;
    QVERIFY2(writeCompanionExtension(form.LayoutFolder, "qr", ext, &error), qPrintable(error));
  }
  const QString pdf = t.path("qr.pdf");
  QString error;
  const std::optional<CommandLine> cl =
      parseCommandLine({"--print", "qr", "--start", "41", "--sheets", "2", "--pdf", pdf}, &error);
  QVERIFY2(cl, qPrintable(error));
  QStringList out, err;
  CommandOutput output;
  // Collects the messages in lists, so the test can require that nothing was written as an error.
  output.out = [&](const QString& s) { out << s; };
  output.err = [&](const QString& s) { err << s; };
  QCOMPARE(runCommandLine(*cl, t.env, output), kExitOk);
  QVERIFY2(err.isEmpty(), qPrintable(err.join('\n')));
  for (int page = 1; page <= 2; ++page) {
    const QString n = QString::number(page);
    const QString base = work_.filePath("cli-" + n);
    runTool("pdftoppm", {"-r", QString::number(kDpi), "-gray", "-png", "-f", n, "-l", n,
                         "-singlefile", pdf, base});
    // The run starts at 41 and the layout has three digits, so page 1 must read "No.041" and page
    // 2 "No.042".
    QCOMPARE(zbarDecode(base + ".png"), QStringList{QStringLiteral("No.%1").arg(40 + page, 3, 10, QLatin1Char('0'))});
  }
}

// The backend keeps the painter's fill between rectangles; a document begun anew on the same
// device, whose page begins with a rectangle, still fills its bars.
void TestPrintBarcode::secondDocumentOnTheSameDevice() {
  QtPrinterOptions options;
  // Both documents go to this one path and the second replaces the first, so each has to be
  // decoded before the next is printed.
  options.outputPdf = work_.filePath("same-device.pdf");
  std::unique_ptr<PrinterDevice> printer = makeQtPrinterDevice(options);
  PrintInputs in;
  in.startText = "7";
  in.stepText = "1";
  in.sheetsText = "1";
  in.prefix = "No.";
  in.digitsText = "3";
  in.presetIndex = 0;
  in.presetText = QStringLiteral("Ａ４　　　　　210 x 297        00  0.3");
  in.widthText = "210";
  in.heightText = "297";
  in.xText = in.yText = "50";
  in.fontName = "OCRB";
  in.fontSizeText = "12";
  in.choice.index = 0;
  in.choice.text = "000 Auto-1";
  in.extension.barcode.kind = BarcodeKind::Qr;
  ScriptedMessageBoxes boxes;
  // Without page options -singlefile renders the first page only, which is enough for these
  // one-page documents.
  const auto decoded = [&](const QString& name) {
    const QString base = work_.filePath(name);
    runTool("pdftoppm", {"-r", QString::number(kDpi), "-gray", "-png", "-singlefile",
                         options.outputPdf, base});
    return zbarDecode(base + ".png");
  };
  // The first document ends with the symbol's rectangles.
  QCOMPARE(runPrint(in, *printer, nullptr), PrintOutcome::Printed);
  QCOMPARE(decoded("same-device-1"), QStringList{"No.007"});

  // The second has the symbol alone, in the same colour.
  PrintOutcome outcome;
  // Goes through the steps one at a time instead of calling runPrint(), so that the page can be
  // given the barcode's marks without the number's text before them.
  const std::optional<CheckedRun> run = checkRun(in, nullptr, &outcome);
  QVERIFY(run);
  const std::optional<PageOffsets> offsets = setUpPage(*run, *printer, nullptr, &outcome);
  QVERIFY(offsets);
  SheetMarks marks;
  appendNumberBarcode(run->extension.barcode, "No.008", 50, 50, marks);
  // Guards the premise: the case is only tested if the page's very first mark is a rectangle.
  QVERIFY(!marks.isEmpty() && marks.first().kind == SheetMark::Kind::Rect);
  drawSheet(*printer, *offsets, run->font, marks);
  // The PDF is complete only after endDoc(), so both the failure check and the decoding come after
  // it.
  printer->endDoc();
  QVERIFY(!printer->failed());
  QCOMPARE(decoded("same-device-2"), QStringList{"No.008"});
  QVERIFY(boxes.shown.isEmpty());
}

// The print preview draws its pages through the same routine: its sheet at 600 dpi reads as
// the page's number text too, on every page asked for.
void TestPrintBarcode::printPreviewShowsTheSymbols() {
  std::unique_ptr<PrinterDevice> printer = makeQtPrinterDevice();
  QVERIFY(printer->makeCurrent("jxtest-a"));
  PrintInputs in;
  in.startText = "998";
  in.stepText = "1";
  // A run of 100000 sheets opens as a preview, while the loop below renders just three of them.
  in.sheetsText = "100000";
  in.prefix = QStringLiteral("整理番号-");
  in.digitsText = "4";
  in.upText = in.rightText = in.flapText = "0";
  in.presetIndex = 0;
  in.presetText = QStringLiteral("Ａ４　　　　　210 x 297        00  0.3");
  in.widthText = "210";
  in.heightText = "297";
  in.xText = "30";
  in.yText = "40";
  in.fontName = "OCRB";
  in.fontSizeText = "29";
  in.choice.index = 0;
  in.choice.text = "000 Auto-1";
  in.choice.postcardTag = "43";
  in.extension.barcode.kind = BarcodeKind::Qr;
  in.extension.barcode.dy = 20;
  in.extension.barcode.size = 30;
  in.extension.barcode.humanText = true;
  ScriptedMessageBoxes boxes;
  std::unique_ptr<PrintPreview> preview = PrintPreview::open(in, *printer, nullptr);
  QVERIFY2(preview, qPrintable(boxes.shown.value(0).text));
  // Start, a page past the change from three to four digits, and the last page: 0998, 1000 and
  // 100997, the last being longer than the four digits asked for.
  for (const int page : {1, 3, 100000}) {
    const QString png = work_.filePath(QStringLiteral("preview-%1.png").arg(page));
    // The scale is in pixels per mm, 600 / 25.4 or about 23.6. The page is saved because the
    // decoder is given a file name.
    QVERIFY(preview->renderSheet(page, kDpi / 25.4).save(png));
    const QString text = NumberText(in.prefix, 998 + page - 1, 4);
    QCOMPARE(zbarDecode(png), QStringList{text});
  }
  // Only makes a screenshot on request and checks nothing. The short wait lets the window lay
  // itself out and paint before it is grabbed.
  if (qEnvironmentVariableIsSet("JX_SHOT_DIR")) {
    preview->resize(700, 900);
    preview->show();
    preview->showPage(2);
    preview->zoomToFit();
    QTest::qWait(50);
    preview->grab().save(qEnvironmentVariable("JX_SHOT_DIR") + "/print-preview-qr.png");
  }
}

QTEST_MAIN(TestPrintBarcode)
#include "tst_print_barcode.moc"

// Barcodes: the symbols read back by a real decoder, their sizes and place beside the number,
// the texts a kind refuses, and the run's check of every length of text it prints.
#include <QtTest>

#include <QSet>
#include <QTemporaryDir>

#include "layout/barcode.h"
#include "layout/numbertext.h"
#include "printing/printrun.h"
#include "support/barcodedecode.h"
#include "support/scriptedboxes.h"

using namespace jx;
using namespace jx::test;

Q_DECLARE_METATYPE(jx::BarcodeKind)
Q_DECLARE_METATYPE(jx::BarcodeRefusal)

namespace {

BarcodeStyle styleOf(BarcodeKind kind) {
  BarcodeStyle s;
  s.kind = kind;
  return s;
}

PrintInputs inputs(const QString& prefix, const QString& digits, const QString& start,
                   const QString& step, const QString& sheets, BarcodeKind kind) {
  PrintInputs in;
  in.startText = start;
  in.stepText = step;
  in.sheetsText = sheets;
  in.prefix = prefix;
  in.digitsText = digits;
  in.presetIndex = 0;
  in.widthText = "210";
  in.heightText = "297";
  in.xText = "40";
  in.yText = "50";
  in.fontName = "OCRB";
  in.fontSizeText = "29";
  in.choice.index = 0;
  in.extension.barcode.kind = kind;
  return in;
}

// (sign, number of characters) of a number written plainly: what decides a barcode's fate.
QPair<bool, int> lengthClass(qint64 v) {
  return {v < 0, int(QString::number(qAbs(v)).size())};
}

}  // namespace

class TestBarcode : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void symbolsDecode_data();
  void symbolsDecode();
  void refusals_data();
  void refusals();
  void qrModulesMerged();
  void marksBesideTheNumber();
  void representativeNumbers_data();
  void representativeNumbers();
  void runRefusedBeforePrinting_data();
  void runRefusedBeforePrinting();
  void offRunUnchanged();

 private:
  QTemporaryDir dir_;
};

void TestBarcode::initTestCase() {
  if (!barcodesAvailable()) QSKIP("built without libzint");
  QVERIFY(dir_.isValid());
}

// Each symbol drawn from its rectangles and read by zbar gives back the text (JAN with its
// check digit); the sizes are the style's.
void TestBarcode::symbolsDecode_data() {
  QTest::addColumn<BarcodeKind>("kind");
  QTest::addColumn<QString>("text");
  QTest::newRow("Code 128, prefix and digits") << BarcodeKind::Code128 << "No.00098";
  QTest::newRow("Code 128, all digits (set C)") << BarcodeKind::Code128 << "0123456789";
  QTest::newRow("Code 128, minus and blank") << BarcodeKind::Code128 << "A b-0003";
  QTest::newRow("QR, digits") << BarcodeKind::Qr << "00000001";
  QTest::newRow("QR, Japanese prefix") << BarcodeKind::Qr << "整理番号-000123";
  QTest::newRow("QR, long text") << BarcodeKind::Qr << QString("No.").repeated(60) + "123";
  QTest::newRow("JAN") << BarcodeKind::Ean13 << "490123412340";
  QTest::newRow("JAN, zeros") << BarcodeKind::Ean13 << "000000000000";
}

void TestBarcode::symbolsDecode() {
  QFETCH(BarcodeKind, kind);
  QFETCH(QString, text);
  if (!haveZbar()) QSKIP("zbarimg is not installed");
  BarcodeStyle style = styleOf(kind);
  style.size = 30;  // a long QR text has small modules
  const BarcodeResult r = encodeBarcode(text, style);
  QVERIFY2(r.ok(), qPrintable(r.detail));
  const BarcodeSymbol& s = r.symbol;
  QVERIFY(!s.bars.isEmpty());

  QRectF box;
  for (const QRectF& b : s.bars) box |= b;
  if (kind == BarcodeKind::Qr) {
    QCOMPARE(s.width, 30.0);
    QCOMPARE(s.height, 30.0);
    // The finder patterns sit in three corners: the bars reach all four sides.
    QVERIFY(qAbs(box.left()) < 1e-9 && qAbs(box.top()) < 1e-9);
    QVERIFY(qAbs(box.right() - 30) < 1e-9 && qAbs(box.bottom() - 30) < 1e-9);
  } else {
    QCOMPARE(s.height, style.height);
    QCOMPARE(box.height(), style.height);
    QVERIFY(qAbs(box.width() - s.width) < 1e-9);  // starts and ends with a bar
    if (kind == BarcodeKind::Ean13) QVERIFY(qAbs(s.width - 95 * style.module) < 1e-9);
  }

  SheetMarks marks;
  appendBarcodeMarks(s, style, 0, 0, marks);
  const QString png = dir_.filePath(QString("sym-%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
  QVERIFY(drawRects(marks, 12, 6).save(png));
  const QString expected = kind == BarcodeKind::Ean13 ? text + janCheckDigit(text) : text;
  QCOMPARE(zbarDecode(png), QStringList{expected});
  QCOMPARE(s.humanText, expected);
}

void TestBarcode::refusals_data() {
  QTest::addColumn<BarcodeKind>("kind");
  QTest::addColumn<QString>("text");
  QTest::addColumn<BarcodeRefusal>("refusal");
  QTest::addColumn<QString>("size");  // "module=0": that size of the style changed
  QTest::newRow("JAN, a letter") << BarcodeKind::Ean13 << "49012341234A" << BarcodeRefusal::NotDigits << QString();
  QTest::newRow("JAN, prefix No.") << BarcodeKind::Ean13 << "No.123456789" << BarcodeRefusal::NotDigits << QString();
  QTest::newRow("JAN, minus sign") << BarcodeKind::Ean13 << "-12345678901" << BarcodeRefusal::NotDigits << QString();
  QTest::newRow("JAN, add-on plus") << BarcodeKind::Ean13 << "4901234+1234" << BarcodeRefusal::NotDigits << QString();
  QTest::newRow("JAN, full-width digits") << BarcodeKind::Ean13 << "４９０１２３４１２３４０" << BarcodeRefusal::NotDigits << QString();
  QTest::newRow("JAN, 11 digits") << BarcodeKind::Ean13 << "49012341234" << BarcodeRefusal::WrongLength << QString();
  QTest::newRow("JAN, 7 digits (would be EAN-8)") << BarcodeKind::Ean13 << "4901234" << BarcodeRefusal::WrongLength << QString();
  QTest::newRow("JAN, 13 digits") << BarcodeKind::Ean13 << "4901234123401" << BarcodeRefusal::TooLong << QString();
  QTest::newRow("JAN, empty") << BarcodeKind::Ean13 << "" << BarcodeRefusal::Empty << QString();
  QTest::newRow("Code 128, empty") << BarcodeKind::Code128 << "" << BarcodeRefusal::Empty << QString();
  QTest::newRow("QR, empty") << BarcodeKind::Qr << "" << BarcodeRefusal::Empty << QString();
  QTest::newRow("Code 128, 200 characters") << BarcodeKind::Code128 << QString(200, 'A') << BarcodeRefusal::TooLong << QString();
  QTest::newRow("Code 128, Japanese") << BarcodeKind::Code128 << "番号0001" << BarcodeRefusal::BadCharacter << QString();
  QTest::newRow("QR, 8000 digits") << BarcodeKind::Qr << QString(8000, '1') << BarcodeRefusal::TooLong << QString();
  QTest::newRow("QR, 3000 letters") << BarcodeKind::Qr << QString("abc").repeated(1000) << BarcodeRefusal::TooLong << QString();
  // Sizes a symbol cannot be printed at: nothing would show on the sheet.
  QTest::newRow("Code 128, module 0") << BarcodeKind::Code128 << "No.001" << BarcodeRefusal::BadSize << "module=0";
  QTest::newRow("JAN, height 0") << BarcodeKind::Ean13 << "490123412340" << BarcodeRefusal::BadSize << "height=0";
  QTest::newRow("QR, size 0") << BarcodeKind::Qr << "No.001" << BarcodeRefusal::BadSize << "size=0";
  QTest::newRow("QR, size 4") << BarcodeKind::Qr << "No.001" << BarcodeRefusal::BadSize << "size=4";
}

void TestBarcode::refusals() {
  QFETCH(BarcodeKind, kind);
  QFETCH(QString, text);
  QFETCH(BarcodeRefusal, refusal);
  QFETCH(QString, size);
  BarcodeStyle style = styleOf(kind);
  if (!size.isEmpty()) {
    const double v = size.section('=', 1).toDouble();
    const QString which = size.section('=', 0, 0);
    (which == "module" ? style.module : which == "height" ? style.height : style.size) = v;
  }
  const BarcodeResult r = encodeBarcode(text, style);
  QCOMPARE(r.refusal, refusal);
  QVERIFY(r.symbol.bars.isEmpty());
  const QString message = barcodeRefusalText(text, kind, refusal);
  QVERIFY2(message.contains(QStringLiteral("「") + text + QStringLiteral("」")), qPrintable(message));
  QVERIFY2(message.contains(barcodeKindName(kind)), qPrintable(message));
  // Nothing is drawn for it.
  SheetMarks marks;
  appendNumberBarcode(style, text, 10, 10, marks);
  QVERIFY(marks.isEmpty());
}

// QR modules are sent as few rectangles that never overlap and cover the same area as the
// modules would one by one.
void TestBarcode::qrModulesMerged() {
  BarcodeStyle style = styleOf(BarcodeKind::Qr);
  style.size = 21;  // version 1 below: one module is 1 mm
  const BarcodeResult r = encodeBarcode("123", style);
  QVERIFY(r.ok());
  const QList<QRectF>& bars = r.symbol.bars;
  double area = 0;
  for (qsizetype i = 0; i < bars.size(); ++i) {
    area += bars[i].width() * bars[i].height();
    for (qsizetype j = i + 1; j < bars.size(); ++j) {
      const QRectF both = bars[i].intersected(bars[j]);
      QVERIFY2(both.width() * both.height() < 1e-9, "rectangles overlap");
    }
  }
  // Version 1 (21 × 21): three finder patterns of 24 dark modules each, timing patterns...
  // at least those, and far fewer rectangles than dark modules.
  const int modules = int(std::lround(area));
  QVERIFY(qAbs(area - modules) < 1e-6);
  QVERIFY2(modules > 3 * 24, qPrintable(QString::number(modules)));
  QVERIFY2(bars.size() * 2 < modules, qPrintable(QString("%1 rects for %2 modules").arg(bars.size()).arg(modules)));
  // A finder pattern's outer ring: its top row is one rectangle of 7 modules.
  QVERIFY(bars.contains(QRectF(0, 0, 7, 1)));
}

// The run's marks: the number, then its symbol at the style's offset from the number's place,
// and the human-readable text under it in its own small type.
void TestBarcode::marksBesideTheNumber() {
  ScriptedMessageBoxes boxes;
  PrintInputs in = inputs("No.", "5", "7", "1", "2", BarcodeKind::Code128);
  in.extension.barcode.dx = 60;
  in.extension.barcode.dy = 2.5;
  in.extension.barcode.height = 8;
  in.extension.barcode.humanText = true;
  PrintOutcome outcome = PrintOutcome::Printed;
  const std::optional<CheckedRun> run = checkRun(in, nullptr, &outcome);
  QVERIFY(run);
  QVERIFY(boxes.shown.isEmpty());
  SheetMarks marks;
  runSheetMarks(*run, 2, marks);
  QVERIFY(marks.size() > 3);
  QCOMPARE(marks.first().kind, SheetMark::Kind::Text);
  QCOMPARE(marks.first().text, QString("No.00008"));
  QCOMPARE(marks.first().x, 40.0);
  QRectF box;
  for (const SheetMark& m : marks)
    if (m.kind == SheetMark::Kind::Rect) box |= QRectF(m.x, m.y, m.width, m.height);
  const BarcodeResult alone = encodeBarcode("No.00008", in.extension.barcode);
  QVERIFY(qAbs(box.left() - 100) < 1e-9 && qAbs(box.top() - 52.5) < 1e-9);
  QVERIFY(qAbs(box.width() - alone.symbol.width) < 1e-9 && qAbs(box.height() - 8) < 1e-9);
  const SheetMark& hrt = marks.last();
  QCOMPARE(hrt.kind, SheetMark::Kind::Text);
  QCOMPARE(hrt.text, QString("No.00008"));
  // Centred under the bars (where it lands on paper is read back in tst_print_barcode).
  QVERIFY(hrt.x > 100 && hrt.x < 100 + alone.symbol.width / 2);
  QCOMPARE(hrt.y, 52.5 + 8 + kBarcodeTextGapMm);
  QCOMPARE(hrt.fontSize, kBarcodeTextPoints);
  QCOMPARE(hrt.fontName, kBarcodeTextFont);
}

// The representatives of a run: first, last and one number of every sign and count of digits
// that occurs, checked against every number of the run.
void TestBarcode::representativeNumbers_data() {
  QTest::addColumn<qint32>("start");
  QTest::addColumn<qint32>("step");
  QTest::addColumn<qint32>("sheets");
  QTest::newRow("one sheet") << 5 << 1 << 1;
  QTest::newRow("no sheets") << 5 << 1 << 0;
  QTest::newRow("step 0") << -42 << 0 << 1000;
  QTest::newRow("up through the decades") << 1 << 1 << 100000;
  QTest::newRow("down through zero") << 1500 << -7 << 500;
  QTest::newRow("across zero upwards") << -12345 << 3 << 9000;
  QTest::newRow("large steps skip a decade") << 5 << 1000 << 60;
  QTest::newRow("from the bottom of 32 bits") << std::numeric_limits<qint32>::min() << 1000000000 << 5;
  QTest::newRow("to the top of 32 bits") << 2147483000 << 1 << 648;
}

void TestBarcode::representativeNumbers() {
  QFETCH(qint32, start);
  QFETCH(qint32, step);
  QFETCH(qint32, sheets);
  const QList<qint32> reps = jx::representativeNumbers(start, step, sheets);
  QSet<QPair<bool, int>> all;
  QSet<qint64> numbers;
  for (qint64 i = 0; i < sheets; ++i) {
    const qint64 v = qint64(start) + qint64(step) * i;
    all.insert(lengthClass(v));
    numbers.insert(v);
  }
  QSet<QPair<bool, int>> covered;
  for (qint32 n : reps) {
    QVERIFY2(numbers.contains(n), qPrintable(QString("%1 is not a number of the run").arg(n)));
    covered.insert(lengthClass(n));
  }
  QCOMPARE(covered, all);
  if (sheets > 0) {
    QVERIFY(reps.contains(start));
    QVERIFY(reps.contains(qint32(qint64(start) + qint64(step) * (sheets - 1))));
  }
  QVERIFY(reps.size() <= 2 + 20);
}

// The run checks its texts before anything is printed and names the number the kind cannot
// take; the check does not walk the sheets (a run of two billion sheets is checked at once).
void TestBarcode::runRefusedBeforePrinting_data() {
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<QString>("digits");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("step");
  QTest::addColumn<QString>("sheets");
  QTest::addColumn<BarcodeKind>("kind");
  QTest::addColumn<QString>("refusedText");  // empty: the run goes ahead
  QTest::newRow("JAN fits every sheet") << "4901234" << "5" << "12340" << "1" << "80000" << BarcodeKind::Ean13 << "";
  QTest::newRow("JAN, the last number grows a digit")
      << "4901234" << "5" << "99998" << "1" << "3" << BarcodeKind::Ean13 << "4901234100000";
  QTest::newRow("JAN, the first number is negative")
      << "49012345678" << "1" << "-1" << "1" << "5" << BarcodeKind::Ean13 << "49012345678-1";
  QTest::newRow("JAN, a prefix with letters") << "No." << "9" << "1" << "1" << "10" << BarcodeKind::Ean13 << "No.000000001";
  QTest::newRow("JAN, numbers too short") << "49" << "3" << "1" << "1" << "10" << BarcodeKind::Ean13 << "49001";
  QTest::newRow("Code 128, Japanese prefix") << "番号" << "4" << "1" << "1" << "10" << BarcodeKind::Code128 << "番号0001";
  QTest::newRow("Code 128, a very long prefix")
      << QString(150, 'X') << "8" << "1" << "1" << "10" << BarcodeKind::Code128 << QString(150, 'X') + "00000001";
  QTest::newRow("QR, a prefix too long at the last numbers")
      << QString(7085, '7') << "1" << "1" << "1" << "2000000000" << BarcodeKind::Qr << QString(7085, '7') + "10000";
  QTest::newRow("QR, every sheet of a huge run") << "No." << "1" << "1" << "1" << "2000000000" << BarcodeKind::Qr << "";
}

void TestBarcode::runRefusedBeforePrinting() {
  QFETCH(QString, prefix);
  QFETCH(QString, digits);
  QFETCH(QString, start);
  QFETCH(QString, step);
  QFETCH(QString, sheets);
  QFETCH(BarcodeKind, kind);
  QFETCH(QString, refusedText);
  ScriptedMessageBoxes boxes;
  PrintOutcome outcome = PrintOutcome::Printed;
  const std::optional<CheckedRun> run =
      checkRun(inputs(prefix, digits, start, step, sheets, kind), nullptr, &outcome);
  if (refusedText.isEmpty()) {
    QVERIFY2(run, qPrintable(boxes.shown.value(0).text));
    QVERIFY(boxes.shown.isEmpty());
    return;
  }
  QVERIFY(!run);
  QCOMPARE(outcome, PrintOutcome::Refused);
  QCOMPARE(boxes.shown.size(), 1);
  const QString text = boxes.shown[0].text;
  QVERIFY2(text.contains(QStringLiteral("「") + refusedText + QStringLiteral("」")),
           qPrintable(text.left(300)));
  QVERIFY2(text.contains(barcodeKindName(kind)), qPrintable(text.left(300)));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Warning);
}

// No barcode: the sheet's marks are the one number, as before.
void TestBarcode::offRunUnchanged() {
  ScriptedMessageBoxes boxes;
  const std::optional<CheckedRun> run =
      checkRun(inputs("No.", "3", "98", "1", "3", BarcodeKind::None), nullptr, nullptr);
  QVERIFY(run);
  QVERIFY(run->extension.isOff());
  SheetMarks marks;
  runSheetMarks(*run, 3, marks);
  QCOMPARE(marks.size(), 1);
  QCOMPARE(marks[0].text, QString("No.100"));
}

QTEST_MAIN(TestBarcode)
#include "tst_barcode.moc"

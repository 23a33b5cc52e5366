// The calibration sheet on a recording printer, and its arithmetic: which way each adjustment
// moves the print under the run's rules, the closest value a three-character box holds, and
// the question after the sheet that writes the new adjustments.
#include <QtTest>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/calibrationcommand.h"
#include "app/form1.h"
#include "app/modal.h"
#include "common/numtext.h"
#include "layout/swatch.h"
#include "printing/calibration.h"
#include "printing/formprt.h"
#include "printing/printplan.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

namespace {

PaperInputs paperOf(int preset, int selection, qint32 postcardCode = 0) {
  static const double sizes[18][3] = {
      {210, 297, 0}, {182, 257, 0}, {100, 148, 0}, {90, 205, 20}, {205, 90, 0},  {120, 235, 25},
      {235, 120, 0}, {119, 197, 25}, {142, 205, 25}, {162, 229, 30}, {190, 240, 30}, {197, 267, 30},
      {162, 114, 0}, {148, 98, 0},  {180, 115, 0}, {297, 210, 0}, {257, 182, 0},  {148, 100, 0}};
  PaperInputs p;
  p.preset = preset;
  p.landscape = QList<int>{4, 6, 12, 13, 15, 16, 17}.contains(preset);
  p.width = sizes[preset][0];
  p.height = sizes[preset][1];
  p.flap = sizes[preset][2];
  p.selection = selection;
  p.driverCode = selection >= 3 ? 257 : 0;
  p.postcardCode = postcardCode;
  return p;
}

// What the question gets: the printer dialog answered with `selection` (a driver paper is added
// to the list for 3), then the two lengths, or キャンセル.
struct Answers {
  int selection = 0;
  bool printDialogOk = true;
  std::optional<QPointF> measured;
};

void pressCalibration(Form1& form, const Answers& a, bool* asked = nullptr) {
  if (asked) *asked = false;
  setModalHook([&form, a, asked](QWidget* w) {
    if (auto* dialog = qobject_cast<FormPrt*>(w)) {
      if (a.selection >= 3) dialog->ComboPSL->addItem(QStringLiteral("257 Envelope Chou 4"));
      dialog->ComboPSL->setCurrentIndex(a.selection);
      QTest::mouseClick(dialog->CommandPrt[a.printDialogOk ? 0 : 1], Qt::LeftButton);
      return;
    }
    auto* question = qobject_cast<FormCalib*>(w);
    QVERIFY(question);
    QCOMPARE(question->parentWidget(), &form);
    if (asked) *asked = true;
    if (!a.measured) {
      QTest::mouseClick(question->CommandCalib[1], Qt::LeftButton);
      return;
    }
    question->TextCalib[0]->setValue(a.measured->x());
    question->TextCalib[1]->setValue(a.measured->y());
    QTest::mouseClick(question->CommandCalib[0], Qt::LeftButton);
  });
  QVERIFY(form.CommandCalib->isVisibleTo(form.PictureOption));
  QTest::mouseClick(form.CommandCalib, Qt::LeftButton);
  setModalHook(nullptr);
}

}  // namespace

class TestCalibration : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { setModalHook(nullptr); }
  void boxText_data();
  void boxText();
  void measuredLengths_data();
  void measuredLengths();
  void sheetOnThePrinter();
  void questionCancelledOrNotAsked();
  void landscapeDriverPaperAdjusted();
};

void TestCalibration::boxText_data() {
  QTest::addColumn<double>("mm");
  QTest::addColumn<QString>("text");
  QTest::newRow("whole") << 2.0 << "2";
  QTest::newRow("zero") << 0.0 << "0";
  QTest::newRow("negative zero") << -0.0 << "0";
  QTest::newRow("tenth") << 1.5 << "1.5";
  QTest::newRow("negative half") << -0.5 << "-.5";
  QTest::newRow("quarter") << 0.25 << ".25";
  QTest::newRow("negative quarter to a tenth") << -0.25 << "-.3";
  QTest::newRow("two decimals to one") << 2.34 << "2.3";
  QTest::newRow("negative with a fraction to whole") << -1.6 << "-2";
  QTest::newRow("two digits keep no fraction") << 12.6 << "13";
  QTest::newRow("negative two digits") << -12.4 << "-12";
  QTest::newRow("a hair below zero") << -0.04 << "0";
  QTest::newRow("a hair above zero") << 0.04 << ".04";
  QTest::newRow("largest") << 1234.0 << "999";
  QTest::newRow("smallest") << -150.0 << "-99";
}

void TestCalibration::boxText() {
  QFETCH(double, mm);
  QFETCH(QString, text);
  const QString got = adjustmentBoxText(mm);
  QCOMPARE(got, text);
  QVERIFY(got.size() <= 3);
}

// Lengths measured on a sheet printed with U, R; the adjustments the question gives. A mark
// measured past 10 mm came out too far right (or down) on the page and must come back by as
// much.
void TestCalibration::measuredLengths_data() {
  QTest::addColumn<int>("preset");
  QTest::addColumn<int>("selection");
  QTest::addColumn<int>("postcardCode");
  QTest::addColumn<int>("turn");
  QTest::addColumn<double>("up");
  QTest::addColumn<double>("right");
  QTest::addColumn<double>("fromLeft");
  QTest::addColumn<double>("fromTop");
  QTest::addColumn<QString>("newUp");
  QTest::addColumn<QString>("newRight");

  // On the sheet a larger R moves the print right and a larger U down, on every row; a
  // landscape page turns them with it (counter-clockwise 90, clockwise -90).
  QTest::newRow("A4, right and high") << 0 << 0 << 0 << 90 << 0.0 << 0.0 << 12.0 << 8.5 << "1.5" << "-2";
  QTest::newRow("A4, left and low") << 0 << 0 << 0 << 90 << 0.0 << 0.0 << 7.0 << 11.0 << "-1" << "3";
  QTest::newRow("A4, from adjusted values") << 0 << 1 << 0 << 90 << 1.0 << 2.0 << 11.0 << 9.0 << "2" << "1";
  QTest::newRow("B5, driver paper") << 1 << 3 << 0 << 90 << 0.0 << 0.0 << 9.5 << 10.0 << "0" << "0.5";
  QTest::newRow("A4 landscape, driver paper") << 15 << 3 << 0 << 90 << 0.0 << 0.0 << 12.0 << 8.5 << "2" << "1.5";
  QTest::newRow("A4 landscape, clockwise printer") << 15 << 3 << 0 << -90 << 0.0 << 0.0 << 11.0 << 8.0 << "-1" << "-2";
  QTest::newRow("postcard with the driver's code") << 2 << 1 << 43 << 90 << 0.0 << 0.0 << 12.0 << 8.5 << "1.5" << "-2";
  QTest::newRow("postcard landscape with the code") << 17 << 0 << 43 << 90 << 0.0 << 0.0 << 8.0 << 10.0 << "-2" << "0";
  QTest::newRow("postcard without a code") << 2 << 0 << 0 << 90 << 0.0 << 0.0 << 12.0 << 8.5 << "1.5" << "-2";
  QTest::newRow("envelope, NoSetting") << 5 << 2 << 0 << 90 << 0.0 << 0.0 << 12.0 << 8.5 << "1.5" << "-2";
  QTest::newRow("envelope, left and low") << 5 << 0 << 0 << 90 << 0.0 << 0.0 << 7.0 << 11.0 << "-1" << "3";
  QTest::newRow("envelope, driver paper") << 5 << 3 << 0 << 90 << -1.0 << 1.0 << 9.5 << 11.0 << "-2" << "1.5";
  QTest::newRow("landscape envelope, Auto-2") << 4 << 1 << 0 << 90 << 0.0 << 0.0 << 12.0 << 8.5 << "2" << "1.5";
  // A landscape row on a driver paper is adjusted too, from the values it was printed with.
  QTest::newRow("landscape envelope, driver paper, clockwise")
      << 4 << 3 << 0 << -90 << 3.0 << 4.0 << 12.0 << 8.5 << "1" << "2.5";
  // Beyond what three characters hold.
  QTest::newRow("far off") << 5 << 0 << 0 << 90 << 0.0 << -90.0 << 40.0 << 10.0 << "0" << "-99";
}

void TestCalibration::measuredLengths() {
  QFETCH(int, preset);
  QFETCH(int, selection);
  QFETCH(int, postcardCode);
  QFETCH(int, turn);
  QFETCH(double, up);
  QFETCH(double, right);
  QFETCH(double, fromLeft);
  QFETCH(double, fromTop);
  QFETCH(QString, newUp);
  QFETCH(QString, newRight);

  PaperInputs paper = paperOf(preset, selection, postcardCode);
  paper.landscapeTurn = turn;
  paper.up = up;
  paper.right = right;
  const CalibratedAdjustments got = calibratedAdjustments(paper, fromLeft, fromTop);
  QCOMPARE(got.upText.value_or("-"), newUp);
  QCOMPARE(got.rightText.value_or("-"), newRight);

  // Where it fits the box, the new values move the print by exactly what was measured.
  if (!got.upText || !got.rightText || newRight == "-99") return;
  PaperInputs next = paper;
  next.up = valOf(*got.upText);
  next.right = valOf(*got.rightText);
  const PaperPlan before = planPaper(paper, 200), after = planPaper(next, 200);
  QCOMPARE(double(after.offsetX - before.offsetX), 10.0 - fromLeft);
  QCOMPARE(double(after.offsetY - before.offsetY), 10.0 - fromTop);
}

// A4 under Auto-1: OffsetX = OffsetY = -3, so layout (x, y) is drawn at (x - 3, y - 3).
void TestCalibration::sheetOnThePrinter() {
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));
  form.PictureOption->show();
  QCOMPARE(form.CommandCalib->text(), QString("位置合わせ印刷"));
  QCOMPARE(form.CommandCalib->geometry(), form.CommandPrinterSettings->geometry());
  QVERIFY(form.CommandPrinterSettings->isHidden());
  form.TextLIchi[0]->setText("100");
  form.TextLIchi[1]->setText("150");
  // The run's colour and style are not the sheet's: it is printed black and plain.
  setSwatchColour(form.CommandCol, 0x0000ff);
  form.Check1[0]->setChecked(true);
  form.Check1[2]->setChecked(true);
  // The number boxes play no part.
  form.TextStart->setText("abc");
  form.TextMai->setText("0");
  const QString runFont = form.ComboFont->currentText();

  ScriptedMessageBoxes boxes;
  bool asked = false;
  pressCalibration(form, {0, true, QPointF(12, 8.5)}, &asked);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QVERIFY(asked);

  const QStringList& calls = printer.calls;
  // One sheet: the paper of the run, no new page, one end of the document.
  QCOMPARE(calls.mid(0, 5), (QStringList{"PaperSize 9", "PaperSize 256", "Width 12472",
                                         "Height 17405", "Orientation 1"}));
  QVERIFY(calls.contains("ForeColor 0"));
  QVERIFY(calls.contains("FontBold 0"));
  QVERIFY(calls.contains("FontUnderline 0"));
  QCOMPARE(calls.count("NewPage"), 0);
  QCOMPARE(calls.count("EndDoc"), 1);
  QCOMPARE(calls.last(), QString("EndDoc"));
  // The long marks 10 mm from the left and top edges, the cross and its circle at X, Y.
  QVERIFY(calls.contains("Line 7 17 7 284 0.2"));
  QVERIFY(calls.contains("Line 17 7 197 7 0.2"));
  QVERIFY(calls.contains("Line 89 147 105 147 0.1"));
  QVERIFY(calls.contains("Line 97 139 97 155 0.1"));
  QVERIFY(calls.contains("Ellipse 97 147 5 5 0.1"));
  // The rulers: a tick at every millimetre from 5 to 15 on both.
  for (int mm = 5; mm <= 15; ++mm) {
    const QString len = mm % 5 == 0 ? "3" : "1.5";
    QVERIFY2(calls.contains(QStringLiteral("Line %1 27 %1 %2 0.1").arg(mm - 3).arg(27 - valOf(len))),
             qPrintable(QString::number(mm)));
    QVERIFY2(calls.contains(QStringLiteral("Line 27 %1 %2 %1 0.1").arg(mm - 3).arg(27 + valOf(len))),
             qPrintable(QString::number(mm)));
  }
  // The texts in IPAGothic, the run's typeface back after each.
  QStringList texts;
  for (const auto& p : printer.printed) texts << p.text;
  QVERIFY(texts.contains("← 左端から10mm"));
  QVERIFY(texts.contains("↑ 上端から10mm"));
  QVERIFY2(texts.join(QString()).contains(calibrationInstruction()), qPrintable(texts.join('|')));
  QVERIFY(texts.contains("プリンタ：Test Printer"));
  QVERIFY(texts.contains("用紙：Ａ４　用紙指定：000 Auto-1"));
  QVERIFY(texts.contains("印刷位置調節：上下 0　左右 0"));
  const qsizetype firstPrint = calls.indexOf(QRegularExpression("Print .*"));
  QCOMPARE(calls.mid(firstPrint - 4, 4),
           (QStringList{"FontName IPAGothic", "FontSize 6", "CurrentX 1.4", "CurrentY 21.2"}));
  QCOMPARE(calls.mid(firstPrint + 1, 2), (QStringList{"FontName " + runFont, "FontSize 29"}));

  // OK: marks 2 mm too far right need -2 (a positive value moves right), 1.5 mm too high +1.5.
  QCOMPARE(form.TextIchi[0]->text(), QString("1.5"));
  QCOMPARE(form.TextIchi[1]->text(), QString("-2"));
  // The number boxes are as they were.
  QCOMPARE(form.TextStart->text(), QString("abc"));
}

void TestCalibration::questionCancelledOrNotAsked() {
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));
  form.PictureOption->show();
  form.TextIchi[0]->setText("1");
  form.TextIchi[1]->setText("-2");
  ScriptedMessageBoxes boxes;
  bool asked = false;

  // キャンセル in the question: the boxes stay.
  pressCalibration(form, {0, true, std::nullopt}, &asked);
  QVERIFY(asked);
  QCOMPARE(printer.calls.count("EndDoc"), 1);
  QCOMPARE(form.TextIchi[0]->text(), QString("1"));
  QCOMPARE(form.TextIchi[1]->text(), QString("-2"));

  // The printer dialog cancelled: nothing printed, nothing asked.
  printer.calls.clear();
  pressCalibration(form, {0, false, QPointF(12, 12)}, &asked);
  QVERIFY(!asked);
  QVERIFY(printer.calls.isEmpty());

  // A printer that refuses the paper: the user is told, and nothing is asked.
  printer.refusePaper = 9;
  pressCalibration(form, {0, true, QPointF(12, 12)}, &asked);
  QVERIFY(!asked);
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY(printer.calls.contains("AbortDoc"));
  QCOMPARE(form.TextIchi[0]->text(), QString("1"));
  QCOMPARE(form.TextIchi[1]->text(), QString("-2"));
}

// The landscape envelope on a driver paper: the adjustments move it too, turned with the page
// (counter-clockwise on this printer): marks 2 mm right of and 2 mm above their places on the
// page lie 2 mm low and 2 mm left on the sheet as it leaves the printer.
void TestCalibration::landscapeDriverPaperAdjusted() {
  TempEnv env;
  Form1 form(env.env, std::make_unique<RecordingPrinter>());
  form.PictureOption->show();
  form.ComboP->setCurrentIndex(4);
  form.TextLIchi[0]->setText("100");
  form.TextLIchi[1]->setText("50");
  form.TextIchi[0]->setText("3");
  form.TextIchi[1]->setText("4");
  ScriptedMessageBoxes boxes;
  bool asked = false;
  pressCalibration(form, {3, true, QPointF(12, 8)}, &asked);
  QVERIFY(asked);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(form.TextIchi[0]->text(), QString("5"));
  QCOMPARE(form.TextIchi[1]->text(), QString("6"));
}

QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"

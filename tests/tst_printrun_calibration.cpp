// The calibration sheet through the test print service: where its cross and its two long marks
// land on the sheet, and that the adjustments worked out from measured lengths move them by
// exactly what was measured, in the direction the run's rules give each paper row.
#include <QtTest>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>

#include "app/calibrationcommand.h"
#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "cups/cupstest.h"
#include "printing/calibration.h"
#include "printing/formprt.h"
#include "printing/printpreview.h"
#include "printing/pdffile.h"
#include "printing/qtprinterdevice.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr int kDpi = 600;
constexpr double kPxPerMm = kDpi / 25.4;

// A printed page read back: rendered in grey, with the sheet's size and how the page lies on it.
struct Sheet {
  QImage grey;
  bool landscape = false;  // the page arrived turned counter-clockwise on the portrait sheet
  double pageWidthMm = 0;  // the page's width in its own orientation (the sheet's height)
};

Sheet readSheet(const QString& pdf, bool landscape, const QString& dir) {
  Sheet s;
  s.landscape = landscape;
  const QString base = dir + "/calib";
  runTool("pdftoppm", {"-r", QString::number(kDpi), "-gray", "-f", "1", "-l", "1",
                       "-singlefile", pdf, base});
  s.grey = QImage(base + ".pgm").convertToFormat(QImage::Format_Grayscale8);
  s.pageWidthMm = (landscape ? s.grey.height() : s.grey.width()) / kPxPerMm;
  return s;
}

bool dark(const QImage& g, int x, int y) { return g.constScanLine(y)[x] < 160; }

// The centre of the straight line nearest `at` (mm, ±3 mm searched) that runs across `band`
// (mm, along the line) on the sheet image: columns for a vertical line, rows for a horizontal
// one. NaN when no line runs there.
double lineOnImage(const QImage& g, bool vertical, double at, double band0, double band1) {
  const int lo = qMax(0, int((at - 3) * kPxPerMm)), hi = int((at + 3) * kPxPerMm);
  const int b0 = qMax(0, int(band0 * kPxPerMm)), b1 = int(band1 * kPxPerMm);
  QList<int> counts;
  int best = 0;
  for (int p = lo; p <= hi; ++p) {
    int n = 0;
    for (int q = b0; q <= b1; ++q) {
      const int x = vertical ? p : q, y = vertical ? q : p;
      if (x < g.width() && y < g.height() && dark(g, x, y)) ++n;
    }
    counts.append(n);
    best = qMax(best, n);
  }
  if (best < 0.8 * (b1 - b0)) return qQNaN();  // no line runs the whole band
  double sum = 0, weight = 0;
  for (int i = 0; i < counts.size(); ++i) {
    if (counts[i] < best / 2) continue;
    sum += (lo + i + 0.5) * counts[i];
    weight += counts[i];
  }
  return sum / weight / kPxPerMm;
}

// The same in the page's own millimetres (from the page's top-left corner in its orientation):
// a line across the page at page x (vertical) or page y (horizontal), looked for along
// [band0, band1] of the other page coordinate.
double lineOnPage(const Sheet& s, bool vertical, double at, double band0, double band1) {
  if (!s.landscape) return lineOnImage(s.grey, vertical, at, band0, band1);
  // (x, y) on the page is (y, W - x) on the sheet.
  if (vertical)
    return s.pageWidthMm - lineOnImage(s.grey, false, s.pageWidthMm - at, band0, band1);
  return lineOnImage(s.grey, true, at, s.pageWidthMm - band1, s.pageWidthMm - band0);
}

// Where the calibration sheet's marks came out, in page mm.
struct Marks {
  double leftMark = qQNaN();  // page x of the mark 10 mm from the left edge
  double topMark = qQNaN();   // page y of the mark 10 mm from the top edge
  QPointF cross{qQNaN(), qQNaN()};
};

// `origin`: where the rules put layout (0, 0) on the page; (x, y) the layout's position; the
// sheet W x H mm. The bands keep clear of the rulers and the texts.
Marks findMarks(const Sheet& s, QPointF origin, double W, double H, QPointF xy) {
  Marks m;
  const double ox = origin.x(), oy = origin.y();
  m.leftMark = lineOnPage(s, true, ox + 10, oy + 45, oy + H - 15);
  m.topMark = lineOnPage(s, false, oy + 10, ox + 70, ox + W - 15);
  const QPointF c = origin + xy;
  m.cross = QPointF(lineOnPage(s, true, c.x(), c.y() - 7, c.y() + 7),
                    lineOnPage(s, false, c.y(), c.x() - 7, c.x() + 7));
  return m;
}

QString marksText(const Marks& m) {
  return QStringLiteral("left mark x %1, top mark y %2, cross (%3, %4)")
      .arg(m.leftMark, 0, 'f', 3).arg(m.topMark, 0, 'f', 3)
      .arg(m.cross.x(), 0, 'f', 3).arg(m.cross.y(), 0, 'f', 3);
}

bool within(double a, double b, double tol) { return std::isfinite(a) && qAbs(a - b) <= tol; }

}  // namespace

class TestPrintRunCalibration : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanup() { setModalHook(nullptr); }
  void marksLandByTheRules_data();
  void marksLandByTheRules();
  void measuredLengthsMoveTheMarks_data();
  void measuredLengthsMoveTheMarks();
  void sheetToThePdfFile();
  void previewShowsTheCalibrationSheet();

 private:
  // Prints the calibration sheet of `form` on `queue` with paper-selection entry `selection`;
  // the question is answered with the two lengths, or cancelled when `measured` is empty.
  QString printSheet(Form1& form, const QString& title, const QString& queue, int selection,
                     std::optional<QPointF> measured);
  QTemporaryDir work_;
};

void TestPrintRunCalibration::initTestCase() {
  if (!haveTestPrintService()) QSKIP("the test print service is not running (run through ctest)");
  QVERIFY(work_.isValid());
  QImageReader::setAllocationLimit(1024);  // an A4 page at 600 dpi
}

QString TestPrintRunCalibration::printSheet(Form1& form, const QString& title,
                                            const QString& queue, int selection,
                                            std::optional<QPointF> measured) {
  bool asked = false;
  setModalHook([&](QWidget* w) {
    if (auto* dialog = qobject_cast<FormPrt*>(w)) {
      dialog->ComboPrt->setCurrentIndex(dialog->ComboPrt->findText(queue));
      dialog->ComboPSL->setCurrentIndex(selection);
      QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
      return;
    }
    auto* question = qobject_cast<FormCalib*>(w);
    QVERIFY(question);
    asked = true;
    QCOMPARE(question->windowTitle(), QString("位置合わせ"));
    QCOMPARE(question->TextCalib[0]->value(), 10.0);
    QCOMPARE(question->TextCalib[1]->value(), 10.0);
    if (!measured) {
      QTest::mouseClick(question->CommandCalib[1], Qt::LeftButton);
      return;
    }
    question->TextCalib[0]->setValue(measured->x());
    question->TextCalib[1]->setValue(measured->y());
    QTest::mouseClick(question->CommandCalib[0], Qt::LeftButton);
  });
  ScriptedMessageBoxes boxes;
  QTest::mouseClick(form.CommandCalib, Qt::LeftButton);
  setModalHook(nullptr);
  if (!boxes.shown.isEmpty()) qWarning("message: %s", qPrintable(boxes.shown[0].text));
  if (!asked) return {};
  const QString pdf = waitForCupsPdf(queue, title);
  if (!pdf.isEmpty() && qEnvironmentVariableIsSet("JX_KEEP_PDF_DIR"))
    QFile::copy(pdf, qEnvironmentVariable("JX_KEEP_PDF_DIR") + "/" + QFileInfo(pdf).fileName());
  return pdf;
}

// Columns: the layout, then where the rules put layout (0, 0) on the page, in the page's own
// orientation from its corner: the printable corner (the queue's margins) plus the run's
// offsets for that row and entry.
void TestPrintRunCalibration::marksLandByTheRules_data() {
  QTest::addColumn<int>("preset");
  QTest::addColumn<int>("selection");
  QTest::addColumn<QString>("up");
  QTest::addColumn<QString>("right");
  QTest::addColumn<QPointF>("xy");
  QTest::addColumn<bool>("landscape");
  QTest::addColumn<QPointF>("offsets");  // OffsetX, OffsetY of the rules' table

  // jxtest-a's printable corner: left 12 pt, top 18 pt of the portrait sheet; a landscape
  // page's corner is the portrait bottom (24 pt) and left (12 pt).
  // A4 portrait, any entry: OffsetX = -3 + R, OffsetY = U - 3 + F.
  QTest::newRow("A4, Auto-1") << 0 << 0 << "0" << "0" << QPointF(100, 150) << false
                              << QPointF(-3, -3);
  QTest::newRow("A4, Auto-1, adjusted") << 0 << 0 << "2" << "-4" << QPointF(60, 200) << false
                                        << QPointF(-3 - 4, 2 - 3);
  // The 205 x 90 mm landscape envelope, Auto-1: OffsetX = -7.5 + F, OffsetY = 5, and the
  // adjustments turned with the page (counter-clockwise on jxtest-a): OffsetX - U, OffsetY + R.
  QTest::newRow("landscape envelope, Auto-1") << 4 << 0 << "0" << "0" << QPointF(120, 55)
                                              << true << QPointF(-7.5, 5);
  QTest::newRow("landscape envelope, Auto-1, adjusted")
      << 4 << 0 << "-1" << "3" << QPointF(150, 60) << true << QPointF(1 - 7.5, 3 + 5);
}

void TestPrintRunCalibration::marksLandByTheRules() {
  QFETCH(int, preset);
  QFETCH(int, selection);
  QFETCH(QString, up);
  QFETCH(QString, right);
  QFETCH(QPointF, xy);
  QFETCH(bool, landscape);
  QFETCH(QPointF, offsets);

  const QString title = uniqueJobTitle("calibration");
  QtPrinterOptions options;
  options.documentName = title;
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice(options));
  form.ComboP->setCurrentIndex(preset);
  form.TextIchi[0]->setText(up);
  form.TextIchi[1]->setText(right);
  form.TextLIchi[0]->setText(QString::number(xy.x()));
  form.TextLIchi[1]->setText(QString::number(xy.y()));
  const double W = form.LabelSize[0]->text().toDouble(), H = form.LabelSize[1]->text().toDouble();

  const QString pdf = printSheet(form, title, "jxtest-a", selection, std::nullopt);
  QVERIFY2(!pdf.isEmpty(), qPrintable(title));
  QCOMPARE(runTool("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+1\\n")), true);
  // The question was cancelled: the boxes stay as they were.
  QCOMPARE(form.TextIchi[0]->text(), up);
  QCOMPARE(form.TextIchi[1]->text(), right);

  const QMarginsF margins = QMarginsF(12, 18, 12, 24) / kPtPerMm;
  const QPointF corner = landscape ? QPointF(margins.bottom(), margins.left())
                                   : QPointF(margins.left(), margins.top());
  const QPointF origin = corner + offsets;
  const Sheet sheet = readSheet(pdf, landscape, work_.path());
  QVERIFY(!sheet.grey.isNull());
  const Marks m = findMarks(sheet, origin, W, H, xy);
  qInfo("%s; expected left %.3f, top %.3f, cross (%.3f, %.3f)", qPrintable(marksText(m)),
        origin.x() + 10, origin.y() + 10, origin.x() + xy.x(), origin.y() + xy.y());
  QVERIFY2(within(m.leftMark, origin.x() + 10, 0.3), qPrintable(marksText(m)));
  QVERIFY2(within(m.topMark, origin.y() + 10, 0.3), qPrintable(marksText(m)));
  QVERIFY2(within(m.cross.x(), origin.x() + xy.x(), 0.3), qPrintable(marksText(m)));
  QVERIFY2(within(m.cross.y(), origin.y() + xy.y(), 0.3), qPrintable(marksText(m)));
}

// Lengths measured on a first sheet, the adjustments the question writes, and a second sheet
// printed with them: its marks have moved back by what was measured past 10 mm.
void TestPrintRunCalibration::measuredLengthsMoveTheMarks_data() {
  QTest::addColumn<int>("preset");
  QTest::addColumn<int>("selection");
  QTest::addColumn<QPointF>("measured");  // from the left edge, from the top edge
  QTest::addColumn<QString>("up");        // the boxes after OK
  QTest::addColumn<QString>("right");
  QTest::addColumn<QPointF>("offsets");   // of the first sheet, by the rules' table

  // A larger left/right value moves the print right on every row.
  QTest::newRow("A4, marks right and high") << 0 << 0 << QPointF(12, 8.5) << "1.5" << "-2"
                                            << QPointF(-3, -3);
  QTest::newRow("A4, marks left and low") << 0 << 0 << QPointF(7, 11) << "-1" << "3"
                                          << QPointF(-3, -3);
  // NoSetting: OffsetX = R - 5.5, OffsetY = U - 2 + F; Auto-1: R - 2.5, U - 5 + F (F = 25).
  QTest::newRow("envelope, NoSetting, marks right and high")
      << 5 << 2 << QPointF(12, 8.5) << "1.5" << "-2" << QPointF(-5.5, 23);
  QTest::newRow("envelope, Auto-1, marks left and low")
      << 5 << 0 << QPointF(7, 11) << "-1" << "3" << QPointF(-2.5, 20);
}

void TestPrintRunCalibration::measuredLengthsMoveTheMarks() {
  QFETCH(int, preset);
  QFETCH(int, selection);
  QFETCH(QPointF, measured);
  QFETCH(QString, up);
  QFETCH(QString, right);
  QFETCH(QPointF, offsets);

  const QString title1 = uniqueJobTitle("calibration");
  const QString title2 = uniqueJobTitle("calibration");
  QStringList titles{title1, title2};
  TempEnv env;
  // Each sheet is its own job, with its own title.
  QtPrinterOptions options;
  options.documentName = title1;
  Form1 form(env.env, makeQtPrinterDevice(options));
  form.ComboP->setCurrentIndex(preset);
  form.TextLIchi[0]->setText("80");
  form.TextLIchi[1]->setText("120");
  const double W = form.LabelSize[0]->text().toDouble(), H = form.LabelSize[1]->text().toDouble();

  const QString pdf1 = printSheet(form, title1, "jxtest-a", selection, measured);
  QVERIFY2(!pdf1.isEmpty(), qPrintable(title1));
  QCOMPARE(form.TextIchi[0]->text(), up);
  QCOMPARE(form.TextIchi[1]->text(), right);

  Form1 again(env.env, makeQtPrinterDevice([&] {
                QtPrinterOptions o;
                o.documentName = title2;
                return o;
              }()));
  again.ComboP->setCurrentIndex(preset);
  again.TextLIchi[0]->setText("80");
  again.TextLIchi[1]->setText("120");
  // The second window starts on the same folders: it has the values of the same printer.
  QCOMPARE(again.TextIchi[0]->text(), up);
  QCOMPARE(again.TextIchi[1]->text(), right);
  const QString pdf2 = printSheet(again, title2, "jxtest-a", selection, std::nullopt);
  QVERIFY2(!pdf2.isEmpty(), qPrintable(title2));

  // The marks as found on each sheet; the first where the rules put them without adjustment.
  QDir(work_.path()).mkpath("1");
  QDir(work_.path()).mkpath("2");
  const Sheet s1 = readSheet(pdf1, false, work_.filePath("1"));
  const Sheet s2 = readSheet(pdf2, false, work_.filePath("2"));
  const QPointF origin = QPointF(12, 18) / kPtPerMm + offsets;
  const QPointF xy(80, 120);
  const Marks m1 = findMarks(s1, origin, W, H, xy);
  QVERIFY2(within(m1.leftMark, origin.x() + 10, 0.3), qPrintable(marksText(m1)));
  QVERIFY2(within(m1.topMark, origin.y() + 10, 0.3), qPrintable(marksText(m1)));
  const double dx = measured.x() - 10, dy = measured.y() - 10;
  const Marks m2 = findMarks(s2, origin - QPointF(dx, dy), W, H, xy);
  qInfo("first: %s", qPrintable(marksText(m1)));
  qInfo("second: %s", qPrintable(marksText(m2)));
  // A mark measured 2 mm too far right comes 2 mm further left: onto its place.
  QVERIFY2(within(m2.leftMark - m1.leftMark, -dx, 0.1), qPrintable(marksText(m2)));
  QVERIFY2(within(m2.topMark - m1.topMark, -dy, 0.1), qPrintable(marksText(m2)));
  QVERIFY2(within(m2.cross.x() - m1.cross.x(), -dx, 0.1), qPrintable(marksText(m2)));
  QVERIFY2(within(m2.cross.y() - m1.cross.y(), -dy, 0.1), qPrintable(marksText(m2)));
}

// The sheet through the printers collection's entry "PDFファイルに保存": the user names the
// file as for a run, the sheet is written into it with the marks where the rules put them, and
// the question follows. Cancelling the file's name prints nothing and asks nothing.
void TestPrintRunCalibration::sheetToThePdfFile() {
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice());
  form.ComboP->setCurrentIndex(0);
  form.TextLIchi[0]->setText("100");
  form.TextLIchi[1]->setText("150");
  const QString file = work_.filePath("calibration-sheet.pdf");
  for (const bool cancel : {true, false}) {
    int saveDialogs = 0, questions = 0;
    QString suggested;
    setModalHook([&](QWidget* w) {
      if (auto* dialog = qobject_cast<FormPrt*>(w)) {
        dialog->ComboPrt->setCurrentIndex(dialog->ComboPrt->findText(kPdfPrinterName));
        dialog->ComboPSL->setCurrentIndex(0);
        QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
        return;
      }
      if (auto* fd = qobject_cast<QFileDialog*>(w)) {
        ++saveDialogs;
        suggested = fd->selectedFiles().value(0);
        if (cancel) {
          fd->reject();
          return;
        }
        fd->selectFile(file);
        static_cast<QDialog*>(fd)->accept();
        return;
      }
      auto* question = qobject_cast<FormCalib*>(w);
      QVERIFY(question);
      ++questions;
      question->TextCalib[0]->setValue(12);
      question->TextCalib[1]->setValue(8.5);
      QTest::mouseClick(question->CommandCalib[0], Qt::LeftButton);
    });
    ScriptedMessageBoxes boxes;
    QTest::mouseClick(form.CommandCalib, Qt::LeftButton);
    setModalHook(nullptr);
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
    QCOMPARE(saveDialogs, 1);
    QCOMPARE(QFileInfo(suggested).fileName(), QString("位置合わせ.pdf"));
    QCOMPARE(questions, cancel ? 0 : 1);
    QCOMPARE(QFileInfo::exists(file), !cancel);
  }
  // The file is the sheet itself: 12 mm from the left where 10 belong moves it 2 mm left,
  // 8.5 from the top 1.5 mm down, with no turned-round A4 rule of a printer.
  QCOMPARE(form.TextIchi[0]->text(), QString("1.5"));
  QCOMPARE(form.TextIchi[1]->text(), QString("-2"));
  QVERIFY(runTool("pdfinfo", {file}).contains(QRegularExpression("Pages:\\s+1\\n")));
  // The file's page has no margins and no driver rule: layout (0, 0) is the page's corner.
  const Sheet sheet = readSheet(file, false, work_.path());
  QVERIFY(!sheet.grey.isNull());
  const QPointF origin(0, 0);
  const Marks m = findMarks(sheet, origin, 210, 297, QPointF(100, 150));
  QVERIFY2(within(m.leftMark, 10, 0.3), qPrintable(marksText(m)));
  QVERIFY2(within(m.topMark, 10, 0.3), qPrintable(marksText(m)));
  QVERIFY2(within(m.cross.x(), 100, 0.3), qPrintable(marksText(m)));
  QVERIFY2(within(m.cross.y(), 150, 0.3), qPrintable(marksText(m)));
}

// 設定 → 位置合わせ印刷 → プレビュー shows the calibration sheet that 印刷開始 prints, not the
// numbered run; the same dialog opened for a run previews the run again.
void TestPrintRunCalibration::previewShowsTheCalibrationSheet() {
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice());
  form.ComboP->setCurrentIndex(0);
  form.TextHead->setText("No.");
  form.TextStart->setText("1");
  form.TextMai->setText("30");
  form.TextLIchi[0]->setText("100");
  form.TextLIchi[1]->setText("150");
  QStringList shown;
  QString numbers;
  int pages = 0;
  const auto previewOnly = [&](QWidget* w) {
    if (auto* dialog = qobject_cast<FormPrt*>(w)) {
      dialog->ComboPrt->setCurrentIndex(dialog->ComboPrt->findText("jxtest-a"));
      dialog->ComboPSL->setCurrentIndex(0);
      QTest::mouseClick(dialog->CommandPreview, Qt::LeftButton);
      QTest::mouseClick(dialog->CommandPrt[1], Qt::LeftButton);  // キャンセル
      return;
    }
    auto* preview = qobject_cast<PrintPreview*>(w);
    QVERIFY(preview);
    shown = preview->shownTexts();
    numbers = preview->LabelNumbers->text();
    pages = preview->pageCount();
    if (qEnvironmentVariableIsSet("JX_SCREENSHOT_DIR"))
      preview->grab().save(qEnvironmentVariable("JX_SCREENSHOT_DIR") + "/calibration-preview-" +
                           QString::number(pages) + ".png");
    preview->close();
  };
  setModalHook(previewOnly);
  ScriptedMessageBoxes boxes;
  QTest::mouseClick(form.CommandCalib, Qt::LeftButton);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(pages, 1);
  QCOMPARE(numbers, QString("位置合わせ印刷（1 枚）"));
  QVERIFY2(shown.contains("位置合わせ印刷") && shown.contains("プリンタ：jxtest-a"), qPrintable(shown.join('|')));
  QVERIFY2(!shown.join('|').contains("No."), qPrintable(shown.join('|')));
  // The texts the preview shows are those of the sheet the calibration prints.
  PrintInputs in = gatherPrintInputs(form);
  in.startText = in.stepText = in.sheetsText = "1";
  std::optional<CheckedRun> run = checkRun(in, nullptr, nullptr);
  QVERIFY(run);
  const SheetMarks marks = calibrationMarks(
      *run, {"jxtest-a", in.presetText, form.printerDialog().choice().text, in.upText, in.rightText});
  QStringList texts;
  for (const SheetMark& m : marks)
    if (m.kind == SheetMark::Kind::Text) texts << m.text;
  QCOMPARE(shown, texts);

  // The print icon's dialog previews the numbered run as before.
  shown.clear();
  setModalHook(previewOnly);
  QWidget* printIcon = form.CommandOption[4];
  QTest::mousePress(printIcon, Qt::LeftButton);
  QTest::mouseRelease(printIcon, Qt::LeftButton);
  QCOMPARE(pages, 30);
  QCOMPARE(numbers, QString("番号 No.00000001 ～ No.00000030（30 枚）"));
  QCOMPARE(shown, QStringList{"No.00000001"});
}

QTEST_MAIN(TestPrintRunCalibration)
#include "tst_printrun_calibration.moc"

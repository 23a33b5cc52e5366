// The print preview of the real printer dialog on the test print service: the page it shows
// for the chosen queue and entry against the page the same choice prints, its paging through
// a long run, and its return to the dialog.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "cups/cupstest.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printpreview.h"
#include "printing/qtprinterdevice.h"
#include "support/pdfpages.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr int kDpi = 300;

void pressPrintIcon(Form1& form) {
  QTest::mousePress(form.CommandOption[4], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[4], Qt::LeftButton);
}

// Picks the printer and the entry (the whole text, or the one that ends with " " + name).
void choose(FormPrt& d, const QString& printer, const QString& entry) {
  d.ComboPrt->setCurrentIndex(d.ComboPrt->findText(printer));
  QCOMPARE(d.ComboPrt->currentText(), printer);
  int index = d.ComboPSL->findText(entry);
  for (int i = 3; index < 0 && i < d.ComboPSL->count(); ++i)
    if (d.ComboPSL->itemText(i).endsWith(" " + entry)) index = i;
  QVERIFY2(index >= 0, qPrintable(entry));
  d.ComboPSL->setCurrentIndex(index);
}

// JX_SCREENSHOT_DIR=folder keeps pictures of the windows for looking at them.
void keepPicture(QWidget* w, const QString& name) {
  if (!qEnvironmentVariableIsSet("JX_SCREENSHOT_DIR")) return;
  w->grab().save(qEnvironmentVariable("JX_SCREENSHOT_DIR") + "/" + name + ".png");
}

void setLayout(Form1& form, int preset, const QString& x, const QString& y, const QString& sheets) {
  form.ComboP->setCurrentIndex(preset);
  // N, 1, 4 and 7 have flat tops: the print service's rendering cuts round tops of digits.
  form.TextHead->setText("N");
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("3"));
  form.TextStart->setText("147");
  form.TextStep->setText("1");
  form.TextMai->setText(sheets);
  form.TextLIchi[0]->setText(x);
  form.TextLIchi[1]->setText(y);
}

// A run of `sheets` A4 sheets as the window's controls would give it, on a printer without a
// probe (the page is the paper as set).
PrintInputs tenSheets(int sheets = 10) {
  PrintInputs in;
  in.startText = "1";
  in.stepText = "1";
  in.sheetsText = QString::number(sheets);
  in.prefix = "N";
  in.digitsText = "3";
  in.upText = in.rightText = in.flapText = "0";
  in.widthText = "210";
  in.heightText = "297";
  in.presetIndex = 0;
  in.presetText = "Ａ４　　　　　210 x 297        00  0.3";
  in.xText = "20";
  in.yText = "30";
  in.fontName = "OCRB";
  in.fontSizeText = "20";
  in.choice = {2, "000 NoSetting", "0"};
  return in;
}

}  // namespace

class TestPrintPreview : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanup() { setModalHook(nullptr); }
  void previewIsWhatPrints_data();
  void previewIsWhatPrints();
  void longRunPagesAtOnce();
  void refusedRunOpensNoPreview();
  void pageKeysWhereverTheFocusIs_data();
  void pageKeysWhereverTheFocusIs();
  void drawnAtTheScreensPixelRatio();
  void sharpAtScaleFactorTwo();

 private:
  QTemporaryDir work_;
};

void TestPrintPreview::initTestCase() {
  if (!haveTestPrintService()) QSKIP("the test print service is not running (run through ctest)");
  QVERIFY(work_.isValid());
}

void TestPrintPreview::previewIsWhatPrints_data() {
  QTest::addColumn<QString>("queue");
  QTest::addColumn<int>("preset");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("x");
  QTest::addColumn<QString>("y");
  QTest::addColumn<QSizeF>("sheetMm");  // as the page reaches the paper; empty: as printed
  QTest::addColumn<bool>("turned");
  QTest::addColumn<QString>("picture");

  QTest::newRow("A4 portrait, Auto-1") << "jxtest-a" << 0 << "000 Auto-1" << "100" << "100"
                                       << QSizeF(210, 297) << false << "preview-a4";
  QTest::newRow("landscape envelope Chou 4, driver paper")
      << "jxtest-a" << 4 << "Envelope Chou 4" << "60" << "40" << QSizeF(90, 205) << true
      << "preview-envelope";
  // No postcard code on this printer: Auto-2 centres the sheet across A4's printable width.
  // Auto-2 centres the sheet across the printable width of this printer's A4.
  QTest::newRow("envelope Chou 3, Auto-2, jxtest-b")
      << "jxtest-b" << 5 << "000 Auto-2" << "50" << "60" << QSizeF(210, 297) << false << "";
  QTest::newRow("A4 landscape, NoSetting") << "jxtest-b" << 15 << "000 NoSetting" << "40" << "30"
                                           << QSizeF(210, 297) << true << "";
  // A printer with only the sideways postcard: that entry is its own sheet, 148 wide.
  QTest::newRow("postcard on the sideways postcard, jxtest-b")
      << "jxtest-b" << 2 << "Postcard Rotated" << "20" << "30" << QSizeF(148, 100) << false << "";
  // The file keeps the landscape page as it is: not turned.
  QTest::newRow("PDF file, landscape envelope Chou 4")
      << kPdfPrinterName << 4 << "074 長形4号封筒" << "60" << "40" << QSizeF(205, 90) << false
      << "preview-pdf-envelope";
}

void TestPrintPreview::previewIsWhatPrints() {
  QFETCH(QString, queue);
  QFETCH(int, preset);
  QFETCH(QString, entry);
  QFETCH(QString, x);
  QFETCH(QString, y);
  QFETCH(QSizeF, sheetMm);
  QFETCH(bool, turned);
  QFETCH(QString, picture);

  const QString title = uniqueJobTitle("preview");
  QtPrinterOptions options;
  options.documentName = title;
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice(options));
  form.show();
  setLayout(form, preset, x, y, "3");
  QTemporaryDir out(work_.filePath("outXXXXXX"));
  const QString pdfFile = out.filePath("preview.pdf");

  QImage shown;
  double pxPerMm = 0, actual = 0;
  QString pages, numbers;
  QStringList texts;
  int previews = 0;
  bool dialogStillShown = false;
  QString outcomeWhilePreviewing;
  setModalHook([&](QWidget* w) {
    if (auto* d = qobject_cast<FormPrt*>(w)) {
      choose(*d, queue, entry);
      QVERIFY(d->CommandPreview);
      QCOMPARE(d->CommandPreview->text(), QString("プレビュー"));
      if (!picture.isEmpty()) keepPicture(d, "printer-dialog");
      QTest::mouseClick(d->CommandPreview, Qt::LeftButton);
      // Back in the dialog, which starts the run as before.
      dialogStillShown = d->isVisible();
      outcomeWhilePreviewing = d->LabelBool->text();
      QTest::mouseClick(d->CommandPrt[0], Qt::LeftButton);
      return;
    }
    if (auto* p = qobject_cast<PrintPreview*>(w)) {
      ++previews;
      QCOMPARE(p->windowTitle(), QString("印刷プレビュー"));
      QCOMPARE(p->currentPage(), 1);
      QVERIFY(p->fitting());
      pages = p->LabelPages->text();
      numbers = p->LabelNumbers->text();
      texts = p->shownTexts();
      QCOMPARE(p->page().turned, turned);
      QTest::mouseClick(p->CommandActual, Qt::LeftButton);
      pxPerMm = p->pixelsPerMm();
      actual = p->actualPixelsPerMm();
      shown = p->PicturePage->grab().toImage();
      if (!picture.isEmpty()) {
        QTest::mouseClick(p->CommandFit, Qt::LeftButton);
        keepPicture(p, picture);
      }
      QTest::mouseClick(p->CommandClose, Qt::LeftButton);
      return;
    }
    auto* fd = qobject_cast<QFileDialog*>(w);
    QVERIFY(fd);
    fd->selectFile(pdfFile);
    static_cast<QDialog*>(fd)->accept();
  });
  ScriptedMessageBoxes boxes;
  pressPrintIcon(form);
  setModalHook(nullptr);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(previews, 1);
  QVERIFY(dialogStillShown);
  QCOMPARE(outcomeWhilePreviewing, QString("*"));
  QCOMPARE(pages, QString("／ 3 ページ"));
  QCOMPARE(numbers, QString("番号 N147 ～ N149（3 枚）"));
  QCOMPARE(texts, QStringList{"N147"});

  // 100 %: the screen's physical resolution.
  const QScreen* screen = QGuiApplication::primaryScreen();
  QCOMPARE(actual, screen->physicalDotsPerInch() / screen->devicePixelRatio() / 25.4);
  QCOMPARE(pxPerMm, actual);
  // What the same choice printed.
  const QString pdf = queue == kPdfPrinterName ? pdfFile : waitForCupsPdf(queue, title);
  QVERIFY2(!pdf.isEmpty() && QFileInfo::exists(pdf), qPrintable(title));
  const QList<PdfPage> printed = readPdfPages(pdf);
  QCOMPARE(printed.size(), 3);
  QCOMPARE(printed[0].text, QString("N147"));
  // The sheet as it lies once the page's own turn is applied, as the renderer draws it.
  QSizeF printedMm(printed[0].widthPt / kPtPerMm, printed[0].heightPt / kPtPerMm);
  if (printed[0].rotation % 180) printedMm.transpose();
  if (!sheetMm.isEmpty())
    QVERIFY2(qAbs(printedMm.width() - sheetMm.width()) < 0.5 && qAbs(printedMm.height() - sheetMm.height()) < 0.5,
             qPrintable(QString("%1 x %2 mm").arg(printedMm.width()).arg(printedMm.height())));
  // The preview's sheet is the printed one, to the pixel.
  QVERIFY2(qAbs(shown.width() - printedMm.width() * pxPerMm) <= 1 &&
               qAbs(shown.height() - printedMm.height() * pxPerMm) <= 1,
           qPrintable(QString("%1 x %2 px for %3 x %4 mm").arg(shown.width()).arg(shown.height())
                          .arg(printedMm.width()).arg(printedMm.height())));

  QTemporaryDir renders(work_.filePath("renderXXXXXX"));
  const QImage page1 = renderPdfPage(pdf, 1, kDpi, renders.path());
  QVERIFY(!page1.isNull());
  const QRectF printedInk = inkMm(page1, kDpi / 25.4);
  const QRectF shownInk = inkMm(shown, pxPerMm);
  // One pixel of the screen, and one of the printed page's rendering: each edge is found to
  // its own image's pixel.
  const double pixel = 1.0 / pxPerMm + 25.4 / kDpi;
  qInfo("printed ink %s, preview ink %s, one pixel %.3f mm", qPrintable(rectText(printedInk)),
        qPrintable(rectText(shownInk)), pixel);
  // Every edge within one pixel of the screen. The print service's own rendering of the job
  // cuts the tops of the glyphs about half a millimetre flat (the file written directly keeps
  // them): through it, the edge the glyph tops face (the sheet's top, or its left for a page
  // turned onto it) is allowed that much.
  const double topTolerance = queue == kPdfPrinterName ? pixel : 0.6;
  const double dLeft = qAbs(printedInk.left() - shownInk.left());
  const double dTop = qAbs(printedInk.top() - shownInk.top());
  const double dRight = qAbs(printedInk.right() - shownInk.right());
  const double dBottom = qAbs(printedInk.bottom() - shownInk.bottom());
  const bool ok = turned ? dLeft <= topTolerance && dTop <= pixel && dRight <= pixel && dBottom <= pixel
                         : dLeft <= pixel && dTop <= topTolerance && dRight <= pixel && dBottom <= pixel;
  QVERIFY2(ok, qPrintable(QString("printed %1, shown %2").arg(rectText(printedInk), rectText(shownInk))));
  QCOMPARE(shownInk.height() > shownInk.width(), turned);
}

// A run of 100,000 sheets: the window opens at once, draws the page shown only, and pages to
// the last number; closing it returns to the dialog, whose cancel prints nothing.
void TestPrintPreview::longRunPagesAtOnce() {
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice());
  form.show();
  setLayout(form, 0, "100", "100", "100000");
  int previews = 0;
  QString pages, numbers, outcome;
  QList<QStringList> seen;
  QList<int> at;
  int drawn = 0;
  setModalHook([&](QWidget* w) {
    if (auto* d = qobject_cast<FormPrt*>(w)) {
      choose(*d, "jxtest-a", "000 Auto-1");
      QTest::mouseClick(d->CommandPreview, Qt::LeftButton);
      QVERIFY(d->isVisible());
      QTest::mouseClick(d->CommandPrt[1], Qt::LeftButton);
      outcome = d->LabelBool->text();
      return;
    }
    auto* p = qobject_cast<PrintPreview*>(w);
    QVERIFY(p);
    ++previews;
    QCOMPARE(p->pageCount(), 100000);
    pages = p->LabelPages->text();
    numbers = p->LabelNumbers->text();
    QVERIFY(!p->CommandFirst->isEnabled());
    QVERIFY(!p->CommandPrev->isEnabled());
    QTest::mouseClick(p->CommandLast, Qt::LeftButton);
    at << p->currentPage() << p->TextPage->value();
    seen << p->shownTexts();
    QVERIFY(!p->CommandNext->isEnabled());
    QVERIFY(!p->CommandLast->isEnabled());
    QTest::mouseClick(p->CommandPrev, Qt::LeftButton);
    seen << p->shownTexts();
    // The page number box: typed and confirmed.
    p->TextPage->selectAll();
    QTest::keyClicks(p->TextPage, "50000");
    QTest::keyClick(p->TextPage, Qt::Key_Return);
    at << p->currentPage();
    seen << p->shownTexts();
    QTest::mouseClick(p->CommandNext, Qt::LeftButton);
    seen << p->shownTexts();
    QTest::mouseClick(p->CommandFirst, Qt::LeftButton);
    seen << p->shownTexts();
    drawn = p->pagesDrawn();
    p->close();
  });
  ScriptedMessageBoxes boxes;
  pressPrintIcon(form);
  setModalHook(nullptr);
  QVERIFY(boxes.shown.isEmpty());
  QCOMPARE(previews, 1);
  QCOMPARE(pages, QString("／ 100000 ページ"));
  QCOMPARE(numbers, QString("番号 N147 ～ N100146（100000 枚）"));
  QCOMPARE(at, (QList<int>{100000, 100000, 50000}));
  QCOMPARE(seen, (QList<QStringList>{{"N100146"}, {"N100145"}, {"N50146"}, {"N50147"}, {"N147"}}));
  // Only the pages shown were drawn (the first once more when the window came up).
  QVERIFY2(drawn <= 8, qPrintable(QString::number(drawn)));
  QCOMPARE(outcome, QString("1"));
}

// A run the print run refuses opens no preview and says why, as the run would.
void TestPrintPreview::refusedRunOpensNoPreview() {
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice());
  setLayout(form, 0, "100", "100", "3");
  form.TextStart->setText("3e9");
  int previews = 0;
  setModalHook([&](QWidget* w) {
    if (auto* d = qobject_cast<FormPrt*>(w)) {
      QTest::mouseClick(d->CommandPreview, Qt::LeftButton);
      QTest::mouseClick(d->CommandPrt[1], Qt::LeftButton);
      return;
    }
    ++previews;
  });
  ScriptedMessageBoxes boxes;
  pressPrintIcon(form);
  QCOMPARE(previews, 0);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].text, QString("開始番号が大きすぎます"));
}

// The paging keys do what they say wherever the focus is in the window: on the page box (which
// would step by ten or move its cursor), a button, the picture's scroll area (which would
// scroll) or the window itself.
void TestPrintPreview::pageKeysWhereverTheFocusIs_data() {
  QTest::addColumn<QString>("focus");
  for (const char* name : {"", "TextPage", "CommandNext", "CommandFit", "Area", "CommandClose"})
    QTest::newRow(*name ? name : "window") << QString(name);
}

void TestPrintPreview::pageKeysWhereverTheFocusIs() {
  QFETCH(QString, focus);
  RecordingPrinter printer;
  ScriptedMessageBoxes boxes;
  std::unique_ptr<PrintPreview> p = PrintPreview::open(tenSheets(), printer, nullptr);
  QVERIFY(p);
  p->show();
  QVERIFY(QTest::qWaitForWindowExposed(p.get()));
  p->activateWindow();
  QWidget* target = p.get();
  if (!focus.isEmpty()) target = p->findChild<QWidget*>(focus);
  QVERIFY(target);
  target->setFocus();
  QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : target;
  const auto press = [&](Qt::Key key) {
    QTest::keyClick(receiver, key);
    return p->currentPage();
  };
  QList<int> pages;
  for (Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp,
                      Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_End, Qt::Key_PageDown, Qt::Key_PageUp})
    pages << press(key);
  QCOMPARE(pages, (QList<int>{10, 1, 2, 3, 2, 1, 1, 10, 10, 9}));
  QCOMPARE(p->TextPage->value(), 9);
  QCOMPARE(p->shownTexts(), QStringList{"N009"});
  QVERIFY(boxes.shown.isEmpty());
}

// The picture is drawn in the screen's own pixels: at a device pixel ratio of r it has r times
// the pixels of its logical size, and its logical size is the zoom's. JX_EXPECT_RATIO names the
// ratio this process was started with.
void TestPrintPreview::drawnAtTheScreensPixelRatio() {
  RecordingPrinter printer;
  ScriptedMessageBoxes boxes;
  std::unique_ptr<PrintPreview> p = PrintPreview::open(tenSheets(1), printer, nullptr);
  QVERIFY(p);
  p->show();
  QVERIFY(QTest::qWaitForWindowExposed(p.get()));
  const double ratio = p->devicePixelRatioF();
  if (qEnvironmentVariableIsSet("JX_EXPECT_RATIO"))
    QCOMPARE(ratio, qEnvironmentVariable("JX_EXPECT_RATIO").toDouble());
  const QImage shown = p->shownImage();
  QCOMPARE(shown.devicePixelRatio(), ratio);
  const QSizeF logical = QSizeF(210, 297) * p->pixelsPerMm();
  QVERIFY2(qAbs(shown.width() - logical.width() * ratio) <= 1 &&
               qAbs(shown.height() - logical.height() * ratio) <= 1,
           qPrintable(QString("%1 x %2 at %3 for %4 x %5").arg(shown.width()).arg(shown.height())
                          .arg(ratio).arg(logical.width()).arg(logical.height())));
  QVERIFY(qAbs(p->PicturePage->width() - logical.width()) <= 1);
  const QPixmap pixmap = p->PicturePage->pixmap();
  QCOMPARE(pixmap.devicePixelRatio(), ratio);
  // The number is drawn into those pixels: the ink of its line box covers about r² as many.
  const QRect box(QPointF(QPointF(19, 29) * p->pixelsPerMm() * ratio).toPoint(),
                  QSizeF(QSizeF(40, 12) * p->pixelsPerMm() * ratio).toSize());
  int ink = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (qGray(shown.pixel(x, y)) < 128) ++ink;
  QVERIFY(ink > 0);
  if (qEnvironmentVariableIsSet("JX_SCREENSHOT_DIR"))
    keepPicture(p.get(), QStringLiteral("preview-ratio-%1").arg(ratio));
  if (qEnvironmentVariableIsSet("JX_INK_OUT")) {
    QFile f(qEnvironmentVariable("JX_INK_OUT"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(ink / (p->pixelsPerMm() * p->pixelsPerMm())));
  }
}

// The same window in a process at QT_SCALE_FACTOR=2 draws twice the pixels each way than at 1:
// the number's ink, per square millimetre of the zoom, is about four times as many pixels.
void TestPrintPreview::sharpAtScaleFactorTwo() {
  if (qEnvironmentVariableIsSet("JX_EXPECT_RATIO")) QSKIP("the child run");
  QTemporaryDir dir;
  QList<double> inks;
  for (const char* factor : {"1", "2"}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", factor);
    env.insert("JX_EXPECT_RATIO", factor);
    env.insert("JX_INK_OUT", dir.filePath(factor));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"drawnAtTheScreensPixelRatio"});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardOutput().constData());
    QFile f(dir.filePath(factor));
    QVERIFY(f.open(QIODevice::ReadOnly));
    inks << f.readAll().toDouble();
  }
  QVERIFY2(inks[1] > 3 * inks[0] && inks[1] < 5 * inks[0],
           qPrintable(QString("ink %1 at 1, %2 at 2").arg(inks[0]).arg(inks[1])));
}

QTEST_MAIN(TestPrintPreview)
#include "tst_printpreview.moc"

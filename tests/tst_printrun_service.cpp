// The print run end to end through the test print service: the pages cups-pdf produced, their
// sizes and orientation, their texts, and where the ink of each number lies on the sheet.
#include <QtTest>

#include <QImage>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "cups/cupstest.h"
#include "printing/formprt.h"
#include "printing/printplan.h"
#include "printing/printrun.h"
#include "layout/paperpresets.h"
#include "printing/qtprinterdevice.h"
#include "printing/paperselection.h"
#include "printing/printservice.h"
#include "support/pdfpages.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

#include <cups/cups.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace jx;
using namespace jx::test;

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr int kDpi = 300;

// Where the glyphs of `text` lie, in mm, when the top-left corner of its line box is at `at`
// (mm): the tight bounding box of the glyphs on a 1200 dpi PDF device. The round tops of the
// digits (0, 8, 9 of OCR B) reach above the capitals and arrive whole through the print service.
QRectF glyphsMm(const QString& family, double points, const QString& text, QPointF at) {
  QTemporaryDir dir;
  QPdfWriter writer(dir.filePath("metrics.pdf"));
  writer.setResolution(1200);
  QFont font(family);
  font.setPointSizeF(points);
  const QFontMetricsF fm(font, &writer);
  const QRectF tight = fm.tightBoundingRect(text);  // from the pen on the baseline
  const double mm = 25.4 / 1200;
  return QRectF(QPointF(at.x() + tight.left() * mm, at.y() + (fm.ascent() + tight.top()) * mm),
                QPointF(at.x() + tight.right() * mm, at.y() + (fm.ascent() + tight.bottom()) * mm));
}

qint32 driverCode(const QString& queue, const QString& name) {
  for (const DriverPaper& p : qtDriverPapers(queue))
    if (p.name == name) return p.code;
  return 0;
}


// Titles of the jobs the print service knows for a queue, finished ones included.
QStringList jobTitles(const QString& queue) {
  cups_job_t* jobs = nullptr;
  const QByteArray q = queue.toUtf8();
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, q.constData(), 0, CUPS_WHICHJOBS_ALL);
  QStringList titles;
  for (int i = 0; i < n; ++i) titles << QString::fromUtf8(jobs[i].title);
  cupsFreeJobs(n, jobs);
  return titles;
}

bool cupsPdfExists(const QString& queue, const QString& title) {
  return QFileInfo::exists(cupsOutputDir(queue) + "/" + cupsPdfFileName(title));
}

// The media of the job titled `title` as the print service's page log records it.
QString pageLogMedia(const QString& title, int timeoutMs = 20000) {
  QFile log(qEnvironmentVariable("JX_CUPS_OUT") + "/../log/page_log");
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (log.open(QIODevice::ReadOnly)) {
      const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
      log.close();
      for (const QString& line : lines) {
        // printer user job [time] page copies billing host job-name media sides
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() >= 4 && f[f.size() - 3] == title) return f[f.size() - 2];
      }
    }
    QThread::msleep(100);
  }
  return {};
}

// The inputs of a one-sheet run of preset row `preset` with the entry `entry` of the queue's
// paper-selection list, as the printer dialog builds it for that printer.
PrintInputs runInputs(PrinterDevice& dev, int preset, const QString& entry, int sheets = 1) {
  const QString row = paperPresetRows().at(preset);
  PrintInputs in;
  in.startText = "1";
  in.stepText = "1";
  in.sheetsText = QString::number(sheets);
  in.digitsText = "3";
  in.prefix = "No.";
  in.upText = "0";
  in.rightText = "0";
  in.presetIndex = preset;
  in.presetText = row;
  const PaperFields f = paperFields(row);
  in.widthText = QString::number(f.width);
  in.heightText = QString::number(f.height);
  in.flapText = QString::number(f.flap);
  in.xText = "30";
  in.yText = "40";
  in.fontName = "OCRB";
  in.fontSizeText = "12";
  QComboBox box;
  QtPaperDriverQuery driver;
  FillPaperSelectionList(&box, dev, driver);
  int index = -1;
  for (int i = 0; i < box.count(); ++i)
    if (box.itemText(i) == entry || (i >= 3 && box.itemText(i).section(' ', 1) == entry)) index = i;
  in.choice.index = index;
  in.choice.text = box.itemText(index);
  in.choice.postcardTag = box.property("tag").toString();
  return in;
}

// The sheet a media of the test queues is, in points (portrait as the driver states it).
QSizeF mediaSheet(const QString& media) {
  static const QHash<QString, QSizeF> sheets{
      {"A4", {595, 842}}, {"B5", {516, 729}}, {"Postcard", {283, 420}},
      {"PostcardRotated", {420, 283}}, {"Letter", {612, 792}}, {"EnvChou4", {255, 581}}};
  return sheets.value(media);
}
}  // namespace

class TestPrintRunService : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void printedPages_data();
  void printedPages();
  void paperOfEveryEntry_data();
  void paperOfEveryEntry();
  void spoolFolderFull();
  void serviceThatDoesNotAnswer();

 private:
  QTemporaryDir work_;
};

void TestPrintRunService::initTestCase() {
  if (!haveTestPrintService()) QSKIP("the test print service is not running (run through ctest)");
  QVERIFY(work_.isValid());
}

// Columns: the layout and the entry, then the sheet the pages must arrive on and where the
// number's line box must start (mm from the sheet's printable corner, in the page's own
// orientation).
void TestPrintRunService::printedPages_data() {
  QTest::addColumn<QString>("queue");
  QTest::addColumn<int>("preset");
  QTest::addColumn<QString>("presetText");
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<QString>("flap");
  QTest::addColumn<int>("selection");
  QTest::addColumn<QString>("driverPaper");  // name of the driver paper for selection >= 3
  QTest::addColumn<QString>("up");
  QTest::addColumn<QString>("right");
  QTest::addColumn<QString>("x");
  QTest::addColumn<QString>("y");
  QTest::addColumn<QSizeF>("sheetPt");       // the portrait sheet
  QTest::addColumn<QMarginsF>("marginsPt");  // of the portrait sheet: left, top, right, bottom
  QTest::addColumn<bool>("landscape");
  QTest::addColumn<QPointF>("lineBoxMm");    // OffsetX + X, OffsetY + Y

  const QMarginsF a(12, 18, 12, 24);
  QTest::newRow("A4 portrait, Auto-1")
      << "jxtest-a" << 0 << QStringLiteral("Ａ４　　　　　210 x 297        00  0.3") << "210" << "297" << "0"
      << 0 << QString() << "0" << "0" << "100" << "100" << QSizeF(595, 842) << a << false
      << QPointF(97, 97);
  QTest::newRow("landscape envelope Chou 4, driver paper")
      << "jxtest-a" << 4 << QStringLiteral("長型４号封筒横205 x  90        00  0.3") << "205" << "90" << "0"
      << 3 << QStringLiteral("Envelope Chou 4") << "3" << "4" << "60" << "40"
      << QSizeF(255, 581) << a << true << QPointF(52, 39);
  QTest::newRow("postcard, Auto-2 with the driver's postcard code")
      << "jxtest-a" << 2 << QStringLiteral("はがき　　　　100 x 148        00  0.6") << "100" << "148" << "0"
      << 1 << QString() << "1" << "2" << "50" << "60" << QSizeF(283, 420) << a << false
      << QPointF(47, 58);
  // A printer without custom sizes: Auto-1 asks for one on the way, but A4 is what the A4
  // preset ends with, and the pages come out on it.
  QTest::newRow("A4 portrait, Auto-1, printer without custom sizes")
      << "jxtest-b" << 0 << QStringLiteral("Ａ４　　　　　210 x 297        00  0.3") << "210"
      << "297" << "0" << 0 << QString() << "0" << "0" << "100" << "100" << QSizeF(595, 842)
      << QMarginsF(18, 36, 18, 18) << false << QPointF(97, 97);
}

void TestPrintRunService::printedPages() {
  QFETCH(QString, queue);
  QFETCH(int, preset);
  QFETCH(QString, presetText);
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(QString, flap);
  QFETCH(int, selection);
  QFETCH(QString, driverPaper);
  QFETCH(QString, up);
  QFETCH(QString, right);
  QFETCH(QString, x);
  QFETCH(QString, y);
  QFETCH(QSizeF, sheetPt);
  QFETCH(QMarginsF, marginsPt);
  QFETCH(bool, landscape);
  QFETCH(QPointF, lineBoxMm);

  const QString title = uniqueJobTitle("printrun");
  QtPrinterOptions options;
  options.documentName = title;
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice(options));
  form.show();

  // The layout, as a user sets it in the main window.
  form.ComboP->setCurrentIndex(preset);
  QCOMPARE(form.ComboP->currentText(), presetText);
  QCOMPARE(form.LabelSize[0]->text(), width);
  QCOMPARE(form.LabelSize[1]->text(), height);
  QCOMPARE(form.TextIchi[3]->text(), flap);
  form.TextHead->setText("No.");
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("3"));
  form.TextStart->setText("98");
  form.TextStep->setText("1");
  form.TextMai->setText("3");
  form.TextIchi[0]->setText(up);
  form.TextIchi[1]->setText(right);
  form.TextLIchi[0]->setText(x);
  form.TextLIchi[1]->setText(y);
  QCOMPARE(form.TextLIchi[0]->text(), x);
  QCOMPARE(form.TextLIchi[1]->text(), y);
  const QString family = form.ComboFont->currentText();
  QCOMPARE(QString(family).remove(' ').toUpper(), QString("OCRB"));
  QCOMPARE(form.ComboFontSize->currentText(), QString("29"));

  // The dialog: the printer, the entry, then "印刷開始".
  QString entry, postcardTag;
  bool dialogShown = false;
  setModalHook([&](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    dialogShown = true;
    dialog->ComboPrt->setCurrentIndex(dialog->ComboPrt->findText(queue));
    QCOMPARE(dialog->ComboPrt->currentText(), queue);
    int index = selection;
    if (selection >= 3) {
      index = -1;
      for (int i = 3; i < dialog->ComboPSL->count(); ++i)
        if (dialog->ComboPSL->itemText(i).endsWith(" " + driverPaper)) index = i;
      QVERIFY2(index >= 3, qPrintable(driverPaper));
    }
    dialog->ComboPSL->setCurrentIndex(index);
    entry = dialog->ComboPSL->currentText();
    postcardTag = dialog->ComboPSL->property("tag").toString();
    QCOMPARE(dialog->CommandPrt[0]->text(), QString("印刷開始"));
    QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
  });
  ScriptedMessageBoxes boxes;
  QTest::mousePress(form.CommandOption[4], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[4], Qt::LeftButton);
  setModalHook(nullptr);
  QVERIFY(dialogShown);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(postcardTag, queue == "jxtest-a" ? QString("43") : QString("0"));
  if (selection >= 3) QCOMPARE(driverPaperCode(entry), driverCode(queue, driverPaper));

  const QString pdf = waitForCupsPdf(queue, title);
  QVERIFY2(!pdf.isEmpty(), qPrintable(title));

  const QList<PdfPage> pages = readPdfPages(pdf);
  QCOMPARE(pages.size(), 3);
  const QStringList texts{"No.098", "No.099", "No.100"};
  const QSizeF sheetMm = sheetPt / kPtPerMm;
  for (int i = 0; i < pages.size(); ++i) {
    QVERIFY2(qAbs(pages[i].widthPt - sheetPt.width()) < 1 &&
                 qAbs(pages[i].heightPt - sheetPt.height()) < 1,
             qPrintable(QStringLiteral("page %1: %2 x %3").arg(i + 1).arg(pages[i].widthPt)
                            .arg(pages[i].heightPt)));
    QCOMPARE(pages[i].rotation, 0);
    QCOMPARE(pages[i].text, texts[i]);

    // The line box's corner on the page in its own orientation, from the page's corner.
    const QMarginsF m = marginsPt / kPtPerMm;
    QPointF corner = landscape ? QPointF(m.bottom(), m.left()) : QPointF(m.left(), m.top());
    QRectF expected = glyphsMm(family, 29, texts[i], corner + lineBoxMm);
    if (landscape) expected = turnedOntoSheet(expected, sheetMm.height());
    const QImage img = renderPdfPage(pdf, i + 1, kDpi, work_.path());
    QVERIFY(!img.isNull());
    const QRectF ink = inkMm(img, kDpi / 25.4);
    qInfo("page %d ink %s, glyphs %s", i + 1, qPrintable(rectText(ink)),
          qPrintable(rectText(expected)));
    QVERIFY2(nearRect(ink, expected, 0.5),
             qPrintable(QStringLiteral("page %1 ink %2, expected %3").arg(i + 1)
                            .arg(rectText(ink), rectText(expected))));
    // On the postcard, the page is the driver's sheet exactly: the sides and the baseline
    // side land within a fraction of a millimetre (the top is the renderer's, see glyphsMm).
    if (preset == 2) {
      QVERIFY2(qAbs(ink.left() - expected.left()) <= 0.15 &&
                   qAbs(ink.right() - expected.right()) <= 0.15 &&
                   qAbs(ink.bottom() - expected.bottom()) <= 0.15,
               qPrintable(QStringLiteral("postcard page %1 ink %2, expected %3").arg(i + 1)
                              .arg(rectText(ink), rectText(expected))));
    }
    // Text that runs across the portrait page, or up the sheet for a landscape page.
    QCOMPARE(ink.height() > ink.width(), landscape);
  }
  // JX_KEEP_PDF_DIR=folder keeps the PDFs for looking at them.
  if (qEnvironmentVariableIsSet("JX_KEEP_PDF_DIR"))
    QFile::copy(pdf, qEnvironmentVariable("JX_KEEP_PDF_DIR") + "/" + QFileInfo(pdf).fileName());
}


// The paper each entry of the list leads to, for the postcard preset on every entry of both
// queues that know a postcard sheet, and for a preset that takes the driver's paper as chosen:
// the page log's media and the sheet of the PDF. A paper the printer cannot take is refused
// before anything is sent.
void TestPrintRunService::paperOfEveryEntry_data() {
  QTest::addColumn<QString>("queue");
  QTest::addColumn<int>("preset");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("media");  // empty: refused, nothing sent
  QTest::addColumn<QString>("refusal");  // what the message names besides the printer

  const QStringList a{"000 Auto-1", "000 Auto-2", "000 NoSetting", "A4", "B5 (JIS)", "Postcard",
                      "Envelope Chou 3", "Envelope Chou 4", "Postcard Rotated", "Name Tag 55x90mm"};
  // jxtest-a has the postcard (code 43): the postcard preset prints on it under every entry.
  for (const QString& e : a)
    QTest::addRow("a, postcard, %s", qPrintable(e)) << "jxtest-a" << 2 << e << "Postcard" << "";
  // jxtest-b has only the sideways postcard, which is no postcard: each entry its own paper.
  QTest::newRow("b, postcard, Auto-1") << "jxtest-b" << 2 << "000 Auto-1" << ""
                                       << "大きさを指定できません";
  QTest::newRow("b, postcard, Auto-2") << "jxtest-b" << 2 << "000 Auto-2" << "A4" << "";
  QTest::newRow("b, postcard, NoSetting") << "jxtest-b" << 2 << "000 NoSetting" << "A4" << "";
  QTest::newRow("b, postcard, A4") << "jxtest-b" << 2 << "A4" << "A4" << "";
  QTest::newRow("b, postcard, US Letter") << "jxtest-b" << 2 << "US Letter" << "Letter" << "";
  QTest::newRow("b, postcard, B5") << "jxtest-b" << 2 << "B5 (JIS)" << "B5" << "";
  QTest::newRow("b, postcard, Postcard Rotated")
      << "jxtest-b" << 2 << "Postcard Rotated" << "PostcardRotated" << "";
  // Two postcard sheets on jxtest-a: each entry prints on its own.
  QTest::newRow("a, Chou 4, Postcard") << "jxtest-a" << 3 << "Postcard" << "Postcard" << "";
  QTest::newRow("a, Chou 4, Postcard Rotated")
      << "jxtest-a" << 3 << "Postcard Rotated" << "PostcardRotated" << "";
  // jxtest-c: no custom sizes, no B5, no postcard.
  QTest::newRow("c, A4, Auto-1") << "jxtest-c" << 0 << "000 Auto-1" << "A4" << "";
  QTest::newRow("c, B5, Auto-2") << "jxtest-c" << 1 << "000 Auto-2" << "" << "JIS B5";
  QTest::newRow("c, B5, A4") << "jxtest-c" << 1 << "A4" << "" << "JIS B5";
  QTest::newRow("c, Chou 4, Auto-1") << "jxtest-c" << 3 << "000 Auto-1" << ""
                                     << "100 × 235 mm";
  QTest::newRow("c, postcard, Auto-1") << "jxtest-c" << 2 << "000 Auto-1" << ""
                                       << "110 × 158 mm";
  QTest::newRow("c, postcard, A5") << "jxtest-c" << 2 << "A5" << "A5" << "";
}

void TestPrintRunService::paperOfEveryEntry() {
  QFETCH(QString, queue);
  QFETCH(int, preset);
  QFETCH(QString, entry);
  QFETCH(QString, media);
  QFETCH(QString, refusal);

  const QString title = uniqueJobTitle("entry");
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  QVERIFY(dev->makeCurrent(queue));
  const PrintInputs in = runInputs(*dev, preset, entry);
  QVERIFY2(in.choice.index >= 0, qPrintable(entry));
  ScriptedMessageBoxes boxes;
  QWidget parent;
  const PrintOutcome outcome = runPrint(in, *dev, &parent);
  if (media.isEmpty()) {
    QCOMPARE(outcome, PrintOutcome::Refused);
    QCOMPARE(boxes.shown.size(), 1);
    const QString text = boxes.shown[0].text;
    QVERIFY2(text.contains(queue) && text.contains(refusal) && text.contains("中止"),
             qPrintable(text));
    QThread::msleep(300);
    QVERIFY(!jobTitles(queue).contains(title));
    QVERIFY(!cupsPdfExists(queue, title));
    return;
  }
  QCOMPARE(outcome, PrintOutcome::Printed);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(pageLogMedia(title), media);
  const QString pdf = waitForCupsPdf(queue, title);
  QVERIFY(!pdf.isEmpty());
  const QList<PdfPage> pages = readPdfPages(pdf);
  QCOMPARE(pages.size(), 1);
  QSizeF got(pages[0].widthPt, pages[0].heightPt);
  if (pages[0].rotation % 180) got.transpose();
  const QSizeF want = media == "A5" ? QSizeF(420, 595) : mediaSheet(media);
  QVERIFY2(qAbs(got.width() - want.width()) < 0.01 && qAbs(got.height() - want.height()) < 0.01,
           qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
  QCOMPARE(pages[0].text, QString("No.001"));
}

// The temporary folder fills up while the spool file is written: nothing is handed to the
// print service and the run says why.
void TestPrintRunService::spoolFolderFull() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QByteArray where = QFile::encodeName(dir.path());
  if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=48k") != 0)
    QSKIP("cannot mount a small tmpfs here (needs root)");
  const QByteArray oldTmp = qgetenv("TMPDIR");
  const auto restore = qScopeGuard([&] {
    if (oldTmp.isEmpty()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", oldTmp);
    ::umount2(where.constData(), MNT_DETACH);
  });

  const QString title = uniqueJobTitle("spoolfull");
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  QVERIFY(dev->makeCurrent("jxtest-a"));
  PrintInputs in = runInputs(*dev, 0, "000 Auto-1", 400);
  qputenv("TMPDIR", where);
  ScriptedMessageBoxes boxes;
  QWidget parent;
  const PrintOutcome outcome = runPrint(in, *dev, &parent);
  QCOMPARE(outcome, PrintOutcome::Failed);
  QCOMPARE(boxes.shown.size(), 1);
  const QString text = boxes.shown[0].text;
  QVERIFY2(text.contains("書き込めませんでした") && text.contains("中止"), qPrintable(text));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());  // the spool file is gone
  QThread::msleep(500);
  QVERIFY(!jobTitles("jxtest-a").contains(title));
  QVERIFY(!cupsPdfExists("jxtest-a", title));
}

// A print service that takes the connection and never answers: the window keeps running its
// timers, the run ends with a message within the bound, and nothing is sent.
void TestPrintRunService::serviceThatDoesNotAnswer() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QByteArray path = QFile::encodeName(dir.filePath("stuck.sock"));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  QVERIFY(listener >= 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
  QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  QCOMPARE(::listen(listener, 16), 0);  // accepts into its backlog, answers nothing
  const auto closeIt = qScopeGuard([&] {
    cupsSetServer(nullptr);
    ::close(listener);
  });

  const QString title = uniqueJobTitle("stuck");
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  QVERIFY(dev->makeCurrent("jxtest-a"));
  const PrintInputs in = runInputs(*dev, 0, "000 Auto-2");

  QWidget window;
  window.show();
  int ticks = 0;
  qint64 longestGap = 0;
  QElapsedTimer sinceTick, total;
  QTimer timer;
  timer.setInterval(100);
  connect(&timer, &QTimer::timeout, [&] {
    longestGap = qMax(longestGap, sinceTick.restart());
    ++ticks;
  });
  ScriptedMessageBoxes boxes;
  cupsSetServer(path.constData());

  // The printers collection, then a whole run.
  timer.start();
  sinceTick.start();
  total.start();
  QCOMPARE(dev->printerNames(), QStringList());
  QVERIFY(!dev->makeCurrent("jxtest-b"));
  QVERIFY2(total.elapsed() < 2 * kPrintServiceTimeoutMs + 2000, qPrintable(QString::number(total.elapsed())));
  total.restart();
  const PrintOutcome outcome = runPrint(in, *dev, &window);
  const qint64 took = total.elapsed();
  timer.stop();
  QCOMPARE(outcome, PrintOutcome::Failed);
  QVERIFY2(took < kPrintServiceTimeoutMs + 2000, qPrintable(QString::number(took)));
  QVERIFY2(ticks >= 10 && longestGap < 1000,
           qPrintable(QStringLiteral("%1 ticks, longest gap %2 ms").arg(ticks).arg(longestGap)));
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.contains("応答しませんでした") &&
               boxes.shown[0].text.contains("jxtest-a"),
           qPrintable(boxes.shown[0].text));

  cupsSetServer(nullptr);
  QThread::msleep(500);
  QVERIFY(!jobTitles("jxtest-a").contains(title));
  QVERIFY(!cupsPdfExists("jxtest-a", title));
}

QTEST_MAIN(TestPrintRunService)
#include "tst_printrun_service.moc"

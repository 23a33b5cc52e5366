// The Qt printer backend against the test print service: the printers collection, the current
// printer, the drivers' papers, and pages printed through CUPS read back from cups-pdf's PDFs.
#include <cups/cups.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "cups/cupstest.h"
#include "printing/qtprinterdevice.h"

using namespace jx;
using namespace jx::test;

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;

struct Word {
  QString text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points from the page's top-left corner
};

struct PdfPage {
  double width = 0, height = 0;  // points
  QList<Word> words;
};

// The pages of a PDF with their sizes and words, as pdftotext -bbox gives them.
QList<PdfPage> readPdf(const QString& path) {
  QList<PdfPage> pages;
  const QString html = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path,
                                                             QStringLiteral("-")});
  static const QRegularExpression pageRx(
      QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)">)re"));
  static const QRegularExpression wordRx(QStringLiteral(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  for (const QString& chunk : html.split(QStringLiteral("</page>"))) {
    const auto pm = pageRx.match(chunk);
    if (!pm.hasMatch()) continue;
    PdfPage page{pm.captured(1).toDouble(), pm.captured(2).toDouble(), {}};
    auto it = wordRx.globalMatch(chunk);
    while (it.hasNext()) {
      const auto m = it.next();
      page.words << Word{m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                         m.captured(3).toDouble(), m.captured(4).toDouble()};
    }
    pages << page;
  }
  return pages;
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

}  // namespace

class TestPrintDevice : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void collectionAndCurrentPrinter();
  void driverPapers_data();
  void driverPapers();
  void ownCodesAreStable();
  void printsAtThePlaceInMillimetres_data();
  void printsAtThePlaceInMillimetres();
  void landscapeArrivesTurnedOnThePortraitSheet();
  void pagesAndFontThroughTheService();
  void unknownPaperCodeFails();
  void abortDocSendsNothing();
  void endDocWithoutPagesSendsNothing();
  void failedSubmitIsReported();
  void pdfFileMode();

 private:
  QString a_, b_, c_;
};

void TestPrintDevice::initTestCase() {
  if (!haveTestPrintService()) QFAIL("run through ctest: this test needs the test print service");
  QCOMPARE(cupsQueues().size(), 3);
  a_ = cupsQueues().at(0);
  b_ = cupsQueues().at(1);
  c_ = cupsQueues().at(2);
}

void TestPrintDevice::collectionAndCurrentPrinter() {
  auto dev = makeQtPrinterDevice();
  QCOMPARE(dev->printerNames(), (QStringList{a_, b_, c_}));
  // The system's default printer is current at the start.
  QCOMPARE(dev->deviceName(), a_);
  QVERIFY2(dev->port().startsWith(QStringLiteral("cups-pdf:/")), qPrintable(dev->port()));
  QVERIFY(dev->port().endsWith(a_));

  QVERIFY(dev->makeCurrent(b_));
  QCOMPARE(dev->deviceName(), b_);
  QVERIFY(dev->port().endsWith(b_));

  QVERIFY(!dev->makeCurrent(QStringLiteral("no-such-printer")));
  QCOMPARE(dev->deviceName(), b_);
  QVERIFY(!dev->makeCurrent(a_.toUpper()));  // names are compared exactly
  QCOMPARE(dev->deviceName(), b_);
}

void TestPrintDevice::driverPapers_data() {
  QTest::addColumn<QString>("queue");
  QTest::addColumn<QStringList>("expected");  // "code name [key] size, sheet pt, margins"
  // The sizes are the driver's own, sideways sheets included: only a sheet the print service
  // knows as a standard size upright gets the standard's exact size and code.
  QTest::newRow("a") << QStringLiteral("jxtest-a")
                     << QStringList{QStringLiteral("9 A4 [A4] 2100x2970 595x842 12,18,12,24"),
                                    QStringLiteral("13 B5 (JIS) [B5] 1820x2570 516x729 12,18,12,24"),
                                    QStringLiteral("43 Postcard [Postcard] 1000x1480 283x420 12,18,12,24"),
                                    QStringLiteral("73 Envelope Chou 3 [EnvChou3] 1200x2350 340x666 12,18,12,24"),
                                    QStringLiteral("74 Envelope Chou 4 [EnvChou4] 900x2050 255x581 12,18,12,24"),
                                    QStringLiteral("257 Postcard Rotated [PostcardRotated] 1482x998 420x283 12,18,12,24"),
                                    QStringLiteral("258 Name Tag 55x90mm [NameTag] 550x900 156x255 12,18,12,24")};
  QTest::newRow("b") << QStringLiteral("jxtest-b")
                     << QStringList{QStringLiteral("9 A4 [A4] 2100x2970 595x842 18,36,18,18"),
                                    QStringLiteral("1 US Letter [Letter] 2159x2794 612x792 18,36,18,18"),
                                    QStringLiteral("13 B5 (JIS) [B5] 1820x2570 516x729 18,36,18,18"),
                                    QStringLiteral("257 Postcard Rotated [PostcardRotated] 1482x998 420x283 18,36,18,18")};
  QTest::newRow("c") << QStringLiteral("jxtest-c")
                     << QStringList{QStringLiteral("9 A4 [A4] 2100x2970 595x842 18,18,18,18"),
                                    QStringLiteral("1 US Letter [Letter] 2159x2794 612x792 18,18,18,18"),
                                    QStringLiteral("11 A5 [A5] 1480x2100 420x595 18,18,18,18")};
}

void TestPrintDevice::driverPapers() {
  QFETCH(QString, queue);
  QFETCH(QStringList, expected);
  QStringList got;
  for (const DriverPaper& p : qtDriverPapers(queue))
    got << QStringLiteral("%1 %2 [%3] %4x%5 %6x%7 %8,%9,%10,%11")
               .arg(p.code)
               .arg(p.name, p.key)
               .arg(p.tenthsMm.width())
               .arg(p.tenthsMm.height())
               .arg(p.sheetPt.width())
               .arg(p.sheetPt.height())
               .arg(p.marginsPt.left())
               .arg(p.marginsPt.top())
               .arg(p.marginsPt.right())
               .arg(p.marginsPt.bottom());
  QCOMPARE(got, expected);
  QVERIFY(qtDriverPapers(QStringLiteral("no-such-printer")).isEmpty());
}

void TestPrintDevice::ownCodesAreStable() {
  const auto first = qtDriverPapers(a_);
  const auto again = qtDriverPapers(a_);
  QCOMPARE(first.size(), again.size());
  for (int i = 0; i < first.size(); ++i) QCOMPARE(again[i].code, first[i].code);
}

void TestPrintDevice::printsAtThePlaceInMillimetres_data() {
  QTest::addColumn<QString>("queue");
  QTest::addColumn<int>("code");
  QTest::addColumn<int>("widthTwips");   // for code 256
  QTest::addColumn<int>("heightTwips");
  QTest::addColumn<QSizeF>("sheetPt");   // the sheet as the driver states it
  QTest::addColumn<double>("leftPt");  // the printer's minimum margins
  QTest::addColumn<double>("topPt");
  QTest::addColumn<double>("rightPt");

  QTest::newRow("A4 on a") << QStringLiteral("jxtest-a") << 9 << 0 << 0 << QSizeF(595, 842)
                           << 12.0 << 18.0 << 12.0;
  QTest::newRow("A4 on b") << QStringLiteral("jxtest-b") << 9 << 0 << 0 << QSizeF(595, 842)
                           << 18.0 << 36.0 << 18.0;
  QTest::newRow("JIS B5 on a") << QStringLiteral("jxtest-a") << 13 << 0 << 0 << QSizeF(516, 729)
                               << 12.0 << 18.0 << 12.0;
  QTest::newRow("postcard on a") << QStringLiteral("jxtest-a") << 43 << 0 << 0
                                 << QSizeF(283, 420) << 12.0 << 18.0 << 12.0;
  QTest::newRow("sideways postcard on a") << QStringLiteral("jxtest-a") << 257 << 0 << 0
                                          << QSizeF(420, 283) << 12.0 << 18.0 << 12.0;
  QTest::newRow("sideways postcard on b") << QStringLiteral("jxtest-b") << 257 << 0 << 0
                                          << QSizeF(420, 283) << 18.0 << 36.0 << 18.0;
  QTest::newRow("own code on a") << QStringLiteral("jxtest-a") << 258 << 0 << 0
                                 << QSizeF(156, 255) << 12.0 << 18.0 << 12.0;
  // 220 x 307 mm, as Auto-1 asks for an A4 sheet; custom sheets have the HWMargins.
  QTest::newRow("custom on a") << QStringLiteral("jxtest-a") << 256 << 12472 << 17405
                               << QSizeF(220, 307) * kPtPerMm << 12.0 << 18.0 << 12.0;
}

void TestPrintDevice::printsAtThePlaceInMillimetres() {
  QFETCH(QString, queue);
  QFETCH(int, code);
  QFETCH(int, widthTwips);
  QFETCH(int, heightTwips);
  QFETCH(QSizeF, sheetPt);
  QFETCH(double, leftPt);
  QFETCH(double, topPt);
  QFETCH(double, rightPt);

  const QString title = uniqueJobTitle(QStringLiteral("place"));
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  QVERIFY(dev->makeCurrent(queue));
  dev->setPaperSize(qint16(code));
  if (code == 256) {
    dev->setWidth(widthTwips);
    dev->setHeight(heightTwips);
  }
  dev->setOrientation(1);
  dev->setScaleMode(6);
  QVERIFY(dev->confirmPaper());
  QVERIFY2(qAbs(dev->scaleWidth() - (sheetPt.width() - leftPt - rightPt) / kPtPerMm) < 0.01,
           qPrintable(QString::number(dev->scaleWidth())));
  dev->setForeColor(0);
  dev->setFontName(QStringLiteral("OCRB"));
  dev->setFontSize(12);
  dev->setCurrentX(20);
  dev->setCurrentY(30);
  dev->print(QStringLiteral("No.0042"));
  dev->endDoc();
  QVERIFY2(!dev->failed(), qPrintable(dev->errorText()));

  const QString pdf = waitForCupsPdf(queue, title);
  QVERIFY2(!pdf.isEmpty(), qPrintable(title));
  auto pages = readPdf(pdf);
  QCOMPARE(pages.size(), 1);
  // A sideways sheet comes out as the portrait medium with the page turned for viewing.
  const bool turned = runTool(QStringLiteral("pdfinfo"), {pdf}).contains(
      QRegularExpression(QStringLiteral(R"(Page rot:\s+(90|270))")));
  if (turned) std::swap(pages[0].width, pages[0].height);
  QCOMPARE(turned, sheetPt.width() > sheetPt.height());
  const QString size = QStringLiteral("%1 x %2").arg(pages[0].width).arg(pages[0].height);
  // The driver's sheet exactly; a custom size in whole points (Qt's PDF writer and the
  // service's rendering each round it).
  const double tolerance = code == 256 ? 1.0 : 0.01;
  QVERIFY2(qAbs(pages[0].width - sheetPt.width()) < tolerance, qPrintable(size));
  QVERIFY2(qAbs(pages[0].height - sheetPt.height()) < tolerance, qPrintable(size));
  QCOMPARE(pages[0].words.size(), 1);
  const Word& w = pages[0].words[0];
  QCOMPARE(w.text, QStringLiteral("No.0042"));
  // From the corner of the printable area; the glyphs start at the pen, a little below the
  // top of the line box.
  const double x = leftPt + 20 * kPtPerMm;
  const double y = topPt + 30 * kPtPerMm;
  qInfo("glyphs from the pen: %.2f, %.2f pt", w.xMin - x, w.yMin - y);
  QVERIFY2(qAbs(w.xMin - x) < (code == 256 ? 1.0 : 0.5), qPrintable(QString::number(w.xMin - x)));
  QVERIFY2(w.yMin >= y - 1.0 && w.yMin < y + 4.0, qPrintable(QString::number(w.yMin - y)));
}

void TestPrintDevice::landscapeArrivesTurnedOnThePortraitSheet() {
  const QString title = uniqueJobTitle(QStringLiteral("landscape"));
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  QVERIFY(dev->makeCurrent(a_));
  dev->setPaperSize(9);
  dev->setOrientation(2);
  dev->setScaleMode(6);
  // Across the sideways sheet: its 842 pt less the top and bottom margins.
  QVERIFY(qAbs(dev->scaleWidth() - (842 - 42) / kPtPerMm) < 0.01);
  dev->setFontName(QStringLiteral("OCRB"));
  dev->setFontSize(12);
  dev->setCurrentX(20);
  dev->setCurrentY(30);
  dev->print(QStringLiteral("L123"));
  dev->endDoc();
  QVERIFY2(!dev->failed(), qPrintable(dev->errorText()));

  const QString pdf = waitForCupsPdf(a_, title);
  QVERIFY(!pdf.isEmpty());
  const auto pages = readPdf(pdf);
  QCOMPARE(pages.size(), 1);
  QCOMPARE(qRound(pages[0].width), 595);
  QCOMPARE(qRound(pages[0].height), 842);
  QCOMPARE(pages[0].words.size(), 1);
  const Word& w = pages[0].words[0];
  QCOMPARE(w.text, QStringLiteral("L123"));
  // Turned counter-clockwise: a point (x, y) of the landscape page lies at (y, 842 - x) on
  // the sheet, so the page's left edge is the sheet's bottom edge and the text runs upwards.
  // The landscape margins are the sheet's: left 24 (its bottom), top 12 (its left).
  const double penX = 24 + 20 * kPtPerMm;
  const double lineTop = 12 + 30 * kPtPerMm;
  QVERIFY2(qAbs(w.yMax - (842 - penX)) < 1.0, qPrintable(QString::number(w.yMax)));
  QVERIFY2(w.xMin >= lineTop - 1.0 && w.xMin < lineTop + 4.0,
           qPrintable(QString::number(w.xMin - lineTop)));
  QVERIFY(w.yMax - w.yMin > w.xMax - w.xMin);  // runs along the sheet's height
}

void TestPrintDevice::pagesAndFontThroughTheService() {
  const QString title = uniqueJobTitle(QStringLiteral("pages"));
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  QVERIFY(dev->makeCurrent(a_));
  dev->setPaperSize(9);
  dev->setOrientation(1);
  dev->setScaleMode(6);
  dev->setForeColor(0x0000ff);  // red
  dev->setFontName(QStringLiteral("OCRB"));
  dev->setFontSize(20);
  dev->setFontBold(true);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) dev->newPage();
    dev->setCurrentX(50);
    dev->setCurrentY(50);
    dev->print(QStringLiteral("P%1").arg(i + 1));
  }
  dev->endDoc();
  QVERIFY2(!dev->failed(), qPrintable(dev->errorText()));
  const QString pdf = waitForCupsPdf(a_, title);
  QVERIFY(!pdf.isEmpty());
  const auto pages = readPdf(pdf);
  QCOMPARE(pages.size(), 3);
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(pages[i].words.size(), 1);
    QCOMPARE(pages[i].words[0].text, QStringLiteral("P%1").arg(i + 1));
  }
  // The OCR B outlines arrive embedded. The service's PostScript step turns a CFF program into
  // a Type 1 font of its own naming, so the name is not asked for.
  const QStringList fonts = runTool(QStringLiteral("pdffonts"), {pdf}).split('\n', Qt::SkipEmptyParts);
  QVERIFY2(fonts.size() >= 3, qPrintable(fonts.join('\n')));
  for (const QString& row : fonts.mid(2))
    QVERIFY2(row.contains(QRegularExpression(QStringLiteral("\\syes\\s+yes\\s"))), qPrintable(row));
}

void TestPrintDevice::unknownPaperCodeFails() {
  auto dev = makeQtPrinterDevice();
  QVERIFY(dev->makeCurrent(b_));
  dev->setPaperSize(258);  // jxtest-b has one paper of its own code, 257
  QVERIFY(dev->failed());
  QVERIFY(!dev->errorText().isEmpty());
  dev->abortDoc();
  // The next run begins without the old failure.
  dev->setPaperSize(9);
  QVERIFY(!dev->failed());
}

void TestPrintDevice::abortDocSendsNothing() {
  const QString title = uniqueJobTitle(QStringLiteral("aborted"));
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  dev->setPaperSize(9);
  dev->setCurrentX(10);
  dev->setCurrentY(10);
  dev->print(QStringLiteral("never"));
  dev->abortDoc();
  QVERIFY(!jobTitles(a_).contains(title));
  QVERIFY(!QFileInfo::exists(cupsOutputDir(a_) + QLatin1Char('/') + cupsPdfFileName(title)));
  // The same device prints the next document.
  dev->setPaperSize(9);
  dev->print(QStringLiteral("later"));
  dev->endDoc();
  QVERIFY(!dev->failed());
  QVERIFY(jobTitles(a_).contains(QStringLiteral("") + options.documentName));
}

void TestPrintDevice::endDocWithoutPagesSendsNothing() {
  const QString title = uniqueJobTitle(QStringLiteral("empty"));
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  dev->setPaperSize(9);
  dev->setOrientation(1);
  dev->endDoc();
  QVERIFY(!dev->failed());
  QVERIFY(!jobTitles(a_).contains(title));
}

// The print service cannot be reached when the document is handed over: the failure is
// reported, nothing arrives, and the next document goes out once the service is back.
void TestPrintDevice::failedSubmitIsReported() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString title = uniqueJobTitle(QStringLiteral("unsent"));
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  QVERIFY(dev->makeCurrent(a_));
  dev->setPaperSize(9);
  dev->setCurrentX(10);
  dev->setCurrentY(10);
  dev->print(QStringLiteral("No.001"));
  QVERIFY(!dev->failed());
  const QByteArray nowhere = QFile::encodeName(dir.filePath(QStringLiteral("gone.sock")));
  cupsSetServer(nowhere.constData());
  dev->endDoc();
  cupsSetServer(nullptr);
  QVERIFY(dev->failed());
  QVERIFY2(dev->errorText().contains(a_), qPrintable(dev->errorText()));
  dev->abortDoc();
  QVERIFY(!jobTitles(a_).contains(title));

  dev->setPaperSize(9);
  QVERIFY(!dev->failed());
  dev->print(QStringLiteral("No.002"));
  dev->endDoc();
  QVERIFY2(!dev->failed(), qPrintable(dev->errorText()));
  QVERIFY(!waitForCupsPdf(a_, title).isEmpty());
}

void TestPrintDevice::pdfFileMode() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QtPrinterOptions options;
  options.outputPdf = dir.filePath(QStringLiteral("out.pdf"));
  auto dev = makeQtPrinterDevice(options);
  QCOMPARE(dev->printerNames(), QStringList{QStringLiteral("PDF")});
  QCOMPARE(dev->deviceName(), QStringLiteral("PDF"));
  dev->setPaperSize(43);
  dev->setOrientation(1);
  dev->setScaleMode(6);
  QCOMPARE(dev->scaleWidth(), 100.0f);  // no margins
  dev->setFontName(QStringLiteral("OCRB"));
  dev->setFontSize(12);
  dev->setCurrentX(10);
  dev->setCurrentY(20);
  dev->print(QStringLiteral("F7"));
  dev->endDoc();
  QVERIFY(!dev->failed());
  const auto pages = readPdf(options.outputPdf);
  QCOMPARE(pages.size(), 1);
  QVERIFY(qAbs(pages[0].width - 100 * kPtPerMm) < 1.0);
  QCOMPARE(pages[0].words.size(), 1);
  QVERIFY(qAbs(pages[0].words[0].xMin - 10 * kPtPerMm) < 2.0);
}

QTEST_MAIN(TestPrintDevice)
#include "tst_printdevice.moc"

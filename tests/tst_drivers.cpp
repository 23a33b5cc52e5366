// Real drivers: the paper lists of descriptions from Debian's driver packages and of a driverless
// printer, the paper each preset row and entry sends, and the pages that come out, on the driver
// matrix's own print service (tests/cups/cups.cmake, start-drivers: no default printer).
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "app/commandline.h"
#include "files/layoutfile.h"
#include "cups/cupstest.h"
#include "printing/calibration.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/paperselection.h"
#include "printing/printpreview.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"
#include "support/pdfpages.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr int kDpi = 300;
constexpr double kPlaceMm = 0.3;
// Rows whose pages the print service lays out otherwise than the driver states them, held to the
// figure measured, and named in the output:
// - Brother's JIS B5 sets up 515 x 727 pt in its PageSize code beside 516 x 729 pt in its
//   dimensions (0.42 mm).
// - Two sheets stated in fractional points, the SELPHY's postcard with its bleed (299.52 x
//   449.28 pt, 0.34 mm) and the Photosmart 320's Chou 4 (254.88 x 581.04 pt, 0.59 mm): the test
//   service's PDF-to-PostScript filter, with its default cairo renderer, moves such a page up
//   along its height. A plain PDF of the same size drawn by Ghostscript moves alike (0.39 and
//   0.53 mm); with the filter's Ghostscript renderer it lands in place. A real SELPHY or
//   Photosmart takes raster pages and never goes through that filter.
const QMap<QString, double> kLaidOutOtherwise{{QStringLiteral("drv-brps, row 1"), 0.5},
                                              {QStringLiteral("drv-cp910, row 2"), 0.45},
                                              {QStringLiteral("drv-hpps320, row 4"), 0.7}};
bool wholePoints(QSizeF mm) {
  const QSizeF pt = mm * (72.0 / 25.4);
  return std::abs(pt.width() - std::round(pt.width())) < 0.02 &&
         std::abs(pt.height() - std::round(pt.height())) < 0.02;
}
// Within what a sheet is the standard paper its name says (the postcard a little wider: drivers
// state it up to 1.3 mm short).
double toleranceFor(QSizeF mm) { return mm == QSizeF(100, 148) || mm == QSizeF(148, 100) ? 1.5 : 1.0; }
bool isPaper(QSizeF sheetMm, QSizeF paperMm) {
  return std::abs(sheetMm.width() - paperMm.width()) <= toleranceFor(paperMm) &&
         std::abs(sheetMm.height() - paperMm.height()) <= toleranceFor(paperMm);
}
#define CHECK(cond, what) \
  do {                    \
    if (!(cond)) faults << (what); \
  } while (0)

// The preset rows as the paper list holds them.
struct Preset {
  int index;
  bool landscape;
  double w, h;
};
const Preset kPresets[] = {{0, false, 210, 297},  {1, false, 182, 257}, {2, false, 100, 148},
                           {3, false, 90, 205},   {4, true, 205, 90},   {5, false, 120, 235},
                           {6, true, 235, 120},   {7, false, 119, 197}, {8, false, 142, 205},
                           {9, false, 162, 229},  {10, false, 190, 240}, {11, false, 197, 267},
                           {12, true, 162, 114},  {13, true, 148, 98},  {14, false, 180, 115},
                           {15, true, 297, 210},  {16, true, 257, 182}, {17, true, 148, 100}};

QStringList driverQueues() {
  return qEnvironmentVariable("JX_CUPS_DRIVER_QUEUES").split(u' ', Qt::SkipEmptyParts);
}

// The entries of the paper-selection list of a queue, and its postcard tag.
struct Entries {
  QStringList texts;
  qint32 tag = 0;
};
Entries entriesOf(PrinterDevice& printer) {
  QComboBox box;
  QtPaperDriverQuery query;
  FillPaperSelectionList(&box, printer, query);
  Entries e;
  for (int i = 0; i < box.count(); ++i) e.texts << box.itemText(i);
  e.tag = box.property("tag").toString().toInt();
  return e;
}

// The text of every number: flat tops only (N, 1, 4, 7), so the print service's re-rendering,
// which cuts round tops flat, leaves the ink's box as the preview draws it.
void useFlatNumber(Form1& form) {
  form.TextHead->setText("N");
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("3"));
  form.TextStart->setText("147");
  form.TextStep->setText("0");
  form.TextMai->setText("1");
}

// The inputs of one run as the window gives them, with the dialog's choice.
PrintInputs inputsFor(Form1& form, int preset, const Entries& entries, int entry, double x,
                      double y) {
  form.ComboP->setCurrentIndex(preset);
  form.TextLIchi[0]->setText(QString::number(x));
  form.TextLIchi[1]->setText(QString::number(y));
  PrintInputs in = gatherPrintInputs(form);
  in.choice.index = entry;
  in.choice.text = entries.texts.value(entry);
  in.choice.postcardTag = QString::number(entries.tag);
  return in;
}

// The edges of the ink, the text's top edge left out where it lies on the sheet: the print
// service re-renders the tops of glyphs a little differently from the preview.
struct Edges {
  QRectF ink;
  bool skipTop = true, skipLeft = false, skipRight = false;
};
// The largest distance between the edges compared.
double edgeDistance(const QRectF& got, const QRectF& want, const Edges& e) {
  double d = std::abs(got.bottom() - want.bottom());
  if (!e.skipTop) d = std::max(d, std::abs(got.top() - want.top()));
  if (!e.skipLeft) d = std::max(d, std::abs(got.left() - want.left()));
  if (!e.skipRight) d = std::max(d, std::abs(got.right() - want.right()));
  return d;
}
QString compareEdges(const QRectF& got, const QRectF& want, const Edges& e, double tol) {
  QStringList off;
  if (std::abs(got.bottom() - want.bottom()) > tol) off << "bottom";
  if (!e.skipTop && std::abs(got.top() - want.top()) > tol) off << "top";
  if (!e.skipLeft && std::abs(got.left() - want.left()) > tol) off << "left";
  if (!e.skipRight && std::abs(got.right() - want.right()) > tol) off << "right";
  if (off.isEmpty()) return {};
  return QStringLiteral("%1 off: printed %2, preview %3").arg(off.join(','), rectText(got), rectText(want));
}

// The media each finished job of a queue was printed on, by job title, from the page log.
QString pageLogMedia(const QString& queue, const QString& title) {
  QFile log(qEnvironmentVariable("JX_CUPS_LOG") + "/page_log");
  if (!log.open(QIODevice::ReadOnly)) return {};
  QString media;
  for (const QByteArray& line : log.readAll().split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    // queue user job [date time] page copies billing host title media sides
    if (f.size() >= 11 && QString::fromUtf8(f[0]) == queue && QString::fromUtf8(f[f.size() - 3]) == title)
      media = QString::fromUtf8(f[f.size() - 2]);
  }
  return media;
}

// A custom medium as the page log names it ("Custom.119.06x196.92mm", or in points
// "Custom.337x558"), in millimetres.
std::optional<QSizeF> customMediumMm(const QString& media) {
  static const QRegularExpression re(QStringLiteral("^Custom\\.([0-9.]+)x([0-9.]+)(mm|in|cm|pt)?$"));
  const QRegularExpressionMatch m = re.match(media);
  if (!m.hasMatch()) return std::nullopt;
  const QString unit = m.captured(3);
  const double perUnit = unit == "mm" ? 1 : unit == "cm" ? 10 : unit == "in" ? 25.4 : 25.4 / 72;
  return QSizeF(m.captured(1).toDouble() * perUnit, m.captured(2).toDouble() * perUnit);
}

// The first page's MediaBox in millimetres (pdfinfo -box), invalid when it cannot be read.
QSizeF mediaBoxMm(const QString& pdf) {
  for (const QString& line : runTool("pdfinfo", {"-box", pdf}).split(u'\n')) {
    if (!line.startsWith(QStringLiteral("MediaBox:"))) continue;
    const QStringList f = line.mid(9).split(u' ', Qt::SkipEmptyParts);
    if (f.size() == 4)
      return QSizeF((f[2].toDouble() - f[0].toDouble()) / kPtPerMm, (f[3].toDouble() - f[1].toDouble()) / kPtPerMm);
  }
  return {};
}

// The job's document as it came out: cups-pdf's file, or the driverless printer's kept copy.
QString waitForOutput(const QString& queue, const QString& title) {
  if (queue != QLatin1String("drv-ipp")) return waitForCupsPdf(queue, title);
  const QDir dir(qEnvironmentVariable("JX_CUPS_IPP_OUT"));
  QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired()) {
    const QStringList found = dir.entryList({"*-" + title + ".pdf"}, QDir::Files);
    if (!found.isEmpty()) {
      const QString path = dir.filePath(found.first());
      if (!runTool("pdfinfo", {path}).isEmpty()) return path;
    }
    QThread::msleep(100);
  }
  return {};
}

}  // namespace

class TestDrivers : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void paperLists_data();
  void paperLists();
  void everyRowAndEntry();
  void printedPages();
  void noDefaultPrinter();
  void numberOffTheSheet();
  void oneCalibrationForEveryPaper();

 private:
  QTemporaryDir work_;
};

void TestDrivers::initTestCase() {
  if (driverQueues().isEmpty() || !haveTestPrintService())
    QFAIL("run through ctest: this test needs the driver matrix's print service");
  QVERIFY(work_.isValid());
}

// What the drivers' own names say: the standard paper within a millimetre, bordered before
// borderless, the postcard by its Japanese names, and each paper its own entry.
void TestDrivers::paperLists_data() {
  QTest::addColumn<QString>("queue");
  QTest::addColumn<QStringList>("mustHave");  // entries that must be listed, "code name"
  QTest::addColumn<int>("tag");               // the postcard tag, -1: any bordered postcard
  QTest::newRow("Epson EP-801A, borderless twins") << "drv-ep801a" << QStringList{"009 ", "043 "} << 43;
  QTest::newRow("Epson PM-A820") << "drv-pma820" << QStringList{"009 ", "043 "} << 43;
  QTest::newRow("Epson PX-205") << "drv-px205" << QStringList{"009 ", "043 "} << 43;
  QTest::newRow("Epson PX-5V") << "drv-px5v" << QStringList{"009 ", "043 "} << 43;
  QTest::newRow("Gutenprint EP-801A, JIS B5 at 518 x 727 pt") << "drv-gpep801" << QStringList{"009 ", "013 "} << 43;
  QTest::newRow("HP LaserJet 1020, Postcard at 283 x 416 pt") << "drv-lj1020" << QStringList{"009 ", "043 "} << 43;
  QTest::newRow("NEC MultiWriter, Hagaki and Postcard") << "drv-necmw" << QStringList{"009 ", "043 "} << 43;
  QTest::newRow("Canon LIPS IV, Hagaki and Postcard") << "drv-lips4" << QStringList{"009 ", "043 "} << 43;
  QTest::newRow("cups-filters Generic PDF, JIS B5") << "drv-genpdf" << QStringList{"009 ", "013 "} << 0;
  // SELPHY lists only the postcard with its bleed (105.7 x 158.5 mm): that is the postcard, and
  // the number is placed from the card's edges.
  QTest::newRow("SELPHY CP910, the postcard with its bleed") << "drv-cp910" << QStringList{"043 "} << 43;
  QTest::newRow("driverless, Postcard and Postcard.Borderless") << "drv-ipp" << QStringList{"009 A4", "013 ", "043 "} << 43;
}

void TestDrivers::paperLists() {
  QFETCH(QString, queue);
  QFETCH(QStringList, mustHave);
  QFETCH(int, tag);
  const std::optional<PrinterPapers> papers = servicePrinterPapers(queue);
  QVERIFY2(papers && !papers->papers.isEmpty(), qPrintable(queue));
  auto device = makeQtPrinterDevice();
  QVERIFY(device->makeCurrent(queue));
  const Entries e = entriesOf(*device);
  for (const QString& start : mustHave) {
    bool found = false;
    for (const QString& t : e.texts) found = found || t.startsWith(start);
    QVERIFY2(found, qPrintable(start + " in " + e.texts.join(" | ")));
  }
  if (tag >= 0) QCOMPARE(e.tag, tag);
  if (tag == 0) return;
  // The tag is a bordered postcard wherever the driver has one.
  const DriverPaper* card = papers->byCode(e.tag);
  QVERIFY2(card, qPrintable(e.texts.join(" | ")));
  if (card->borderless) {
    for (const DriverPaper& p : papers->papers)
      QVERIFY2(p.borderless || !isPaper(p.sheetPt / kPtPerMm, QSizeF(100, 148)), qPrintable(p.name));
  }
  // The card itself: the sheet, or within a bleed the area inside it.
  const QRectF printable = QRectF(QPointF(0, 0), card->sheetPt).marginsRemoved(card->marginsPt);
  QVERIFY2(isPaper(card->sheetPt / kPtPerMm, QSizeF(100, 148)) ||
               (card->borderless && isPaper(printable.size() / kPtPerMm, QSizeF(100, 148))),
           qPrintable(card->name));
  // Two entries never share a code, so the entry picked is the entry sent.
  QSet<qint32> codes;
  for (const DriverPaper& p : papers->papers) {
    QVERIFY2(!codes.contains(p.code), qPrintable(p.name));
    codes << p.code;
  }
}

// Every preset row under every fixed entry and under each driver paper of the preset's own
// size, on every queue: the paper the run sets up (nothing is sent) is the preset's paper, never
// a borderless twin of a bordered one, the entry's own paper when it is that paper, and a run is
// refused only with the number wholly off the sheet.
void TestDrivers::everyRowAndEntry() {
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice());
  useFlatNumber(form);
  int setUps = 0, refusals = 0;
  QStringList faults;
  for (const QString& queue : driverQueues()) {
    auto device = makeQtPrinterDevice();
    QVERIFY(device->makeCurrent(queue));
    const Entries entries = entriesOf(*device);
    const std::optional<PrinterPapers> papers = servicePrinterPapers(queue);
    QVERIFY(papers);
    const auto bordered = [&](QSizeF mm) {
      for (const DriverPaper& p : papers->papers)
        if (!p.borderless && isPaper(p.sheetPt / kPtPerMm, mm)) return true;
      return false;
    };
    for (const Preset& preset : kPresets) {
      QList<int> entryIndexes{0, 1, 2};
      for (int i = 3; i < entries.texts.size(); ++i) {
        const DriverPaper* p = papers->byCode(driverPaperCode(entries.texts[i]));
        const QSizeF portrait = preset.landscape ? QSizeF(preset.h, preset.w) : QSizeF(preset.w, preset.h);
        if (p && isPaper(p->sheetPt / kPtPerMm, portrait)) entryIndexes << i;
      }
      for (const int entry : entryIndexes) {
        const QString where = QStringLiteral("%1, row %2, entry %3").arg(queue).arg(preset.index)
                                  .arg(entries.texts.value(entry));
        const PrintInputs in = inputsFor(form, preset.index, entries, entry, 30, 30);
        PrintOutcome outcome = PrintOutcome::Printed;
        const std::optional<CheckedRun> run = checkRun(in, nullptr, &outcome);
        QVERIFY2(run, qPrintable(where));
        ScriptedMessageBoxes boxes;
        const std::optional<PageOffsets> offsets = setUpPage(*run, *device, nullptr, &outcome);
        ++setUps;
        if (!offsets) {
          ++refusals;
          QCOMPARE(outcome, PrintOutcome::Refused);
          CHECK(!boxes.shown.isEmpty(), where + ": refused without a word");
          if (boxes.shown.isEmpty()) continue;
          // Refused for a paper the printer lacks, or for the number off the sheet: never for
          // the preset's own paper when the driver has it and the number is on it.
          const bool ownPaper = (preset.index <= 1 || preset.index == 15 || preset.index == 16 ||
                                 ((preset.index == 2 || preset.index == 17) && entries.tag)) &&
                                bordered(preset.landscape ? QSizeF(preset.h, preset.w) : QSizeF(preset.w, preset.h));
          if (ownPaper)
            CHECK(boxes.shown[0].text.contains(QStringLiteral("外に出る")),
                  where + ": " + boxes.shown[0].text.simplified());
          continue;
        }
        const PageAsSet page = device->pageAsSet();
        CHECK(page.isValid(), where + ": no page");
        const QSizeF sheet = page.turned ? page.pageMm.transposed() : page.pageMm;
        const QSizeF portrait = preset.landscape ? QSizeF(preset.h, preset.w) : QSizeF(preset.w, preset.h);
        const bool presetPaper = preset.index <= 1 || preset.index == 15 || preset.index == 16 ||
                                 ((preset.index == 2 || preset.index == 17) && entries.tag);
        const qint32 presetStandard = preset.index == 0 || preset.index == 15   ? 9
                                      : preset.index == 1 || preset.index == 16 ? 13
                                                                                : 43;
        if (presetPaper) {
          // The preset's paper within the printer's tolerance, and bordered when it can be.
          // The sheet, or a postcard with its bleed whose printable area is the card.
          CHECK(isPaper(sheet, portrait) ||
                    isPaper(page.printableMm.size(), QSizeF(preset.w, preset.h)),
                where + ": sent " + page.paperName);
          if (bordered(portrait))
            CHECK(!page.paperName.contains("Borderless", Qt::CaseInsensitive) &&
                      !page.paperName.contains(QStringLiteral("フチなし")),
                  where + ": sent the borderless " + page.paperName);
        }
        if (entry >= 3) {
          // A driver paper of the preset's size: that very entry is what is sent, unless the
          // preset takes its own paper and the entry is another one (a borderless twin, or a
          // paper of the same size by another name, such as a "Double Postcard" of postcard
          // size).
          const DriverPaper* chosen = papers->byCode(driverPaperCode(entries.texts[entry]));
          QVERIFY(chosen);
          if (!presetPaper || (!chosen->borderless && chosen->standardCode == presetStandard))
            CHECK(page.paperName.startsWith(chosen->name + QStringLiteral("（")),
                  where + ": sent " + page.paperName);
        }
        device->abortDoc();
      }
    }
  }
  qInfo("%d set-ups, %d refused", setUps, refusals);
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

// Representative rows printed on every queue: the paper sent (page log), the page's size, and
// the number where the preview puts it, within 0.3 mm. The jobs of all queues are sent first
// and read back after: the print service runs the queues side by side.
void TestDrivers::printedPages() {
  struct Job {
    QString queue, title, where, media;
    bool custom = false;  // a sheet of the run's own size, not one of the driver's papers
    QSizeF sheetMm, boxMm;
    QRectF previewInk;
    Edges edges;
  };
  QList<Job> jobs;
  TempEnv env;
  for (const QString& queue : driverQueues()) {
    if (queue.startsWith("drv-shift")) continue;  // the shifted printer has its own test
    auto probe = makeQtPrinterDevice();
    QVERIFY(probe->makeCurrent(queue));
    const Entries entries = entriesOf(*probe);
    const auto entryOf = [&](int code) {
      for (int i = 3; i < entries.texts.size(); ++i)
        if (driverPaperCode(entries.texts[i]) == code) return i;
      return -1;
    };
    const std::optional<PrinterPapers> papers = servicePrinterPapers(queue);
    QVERIFY(papers);
    // A4 (Auto-1), the postcard, B5 on the driver's own B5, the landscape Chou 4 envelope on
    // the driver's Chou 4, Chou 3 under NoSetting.
    struct Row {
      int preset, entry;
      double x, y;
    };
    // Two rows no driver has a paper for under Auto-1 (129 x 232 mm for 角形8号, 190 x 125 mm
    // for the 180 x 115 mm row): a custom size wherever the driver takes one.
    QList<Row> rows{{0, 0, 40, 60}, {6, 1, 30, 20}, {7, 0, 30, 40}, {14, 0, 25, 30}};
    if (entries.tag) rows.append({2, 0, 20, 30});
    if (entryOf(13) >= 0) rows.append({1, entryOf(13), 50, 40});
    for (const DriverPaper& p : papers->papers)
      if (!p.borderless && std::abs(p.sheetPt.width() / kPtPerMm - 90) <= 1 &&
          std::abs(p.sheetPt.height() / kPtPerMm - 205) <= 1) {
        rows.append({4, entryOf(p.code), 40, 25});
        break;
      }
    for (const Row& row : rows) {
      const QString title = uniqueJobTitle("drivers");
      QtPrinterOptions options;
      options.documentName = title;
      Form1 form(env.env, makeQtPrinterDevice(options));
      useFlatNumber(form);
      QVERIFY(form.printer().makeCurrent(queue));
      const PrintInputs in = inputsFor(form, row.preset, entries, row.entry, row.x, row.y);
      const QString where = QStringLiteral("%1, row %2, %3").arg(queue).arg(row.preset).arg(in.choice.text);
      ScriptedMessageBoxes boxes;
      // The preview first: its picture of the sheet.
      std::unique_ptr<PrintPreview> preview = PrintPreview::open(in, form.printer(), nullptr);
      const PrintOutcome outcome = runPrint(in, form.printer(), nullptr);
      if (!preview) {
        // Refused alike by the preview and the run, and nothing sent.
        QVERIFY2(outcome == PrintOutcome::Refused, qPrintable(where));
        QVERIFY(!boxes.shown.isEmpty());
        qInfo("%s: refused: %s", qPrintable(where), qPrintable(boxes.shown[0].text.simplified()));
        continue;
      }
      QVERIFY2(outcome == PrintOutcome::Printed,
               qPrintable(where + ": " + boxes.shown.value(boxes.shown.size() - 1).text));
      Job job;
      job.queue = queue;
      job.title = title;
      job.where = where + " on " + lastRunPaperReport().paperSent;
      const PageAsSet page = preview->page();
      job.sheetMm = preview->sheetMm();
      const QImage picture = preview->renderSheet(1, kDpi / 25.4);
      job.previewInk = inkMm(picture, kDpi / 25.4);
      QVERIFY2(!job.previewInk.isEmpty(), qPrintable(where));
      // The text's top edge: the page's top, turned with it onto the sheet.
      if (page.turned) {
        job.edges.skipTop = false;
        (page.turn == -90 ? job.edges.skipRight : job.edges.skipLeft) = true;
      }
      // The media the run asked for: the driver's key of the paper it named.
      for (const DriverPaper& p : papers->papers)
        if (lastRunPaperReport().paperSent.startsWith(p.name + QStringLiteral("（")) &&
            std::abs(p.sheetPt.width() / kPtPerMm - job.sheetMm.width()) < 0.2)
          job.media = p.key;
      job.custom = page.paperName.endsWith(QStringLiteral(" mm")) && !page.paperName.contains(QStringLiteral("（"));
      if (job.custom) qInfo("%s: a custom size", qPrintable(job.where));
      jobs.append(job);
    }
  }
  int checked = 0;
  QStringList faults;
  for (Job& job : jobs) {
    const QString pdf = waitForOutput(job.queue, job.title);
    if (pdf.isEmpty()) {
      faults << job.where + ": nothing came out";
      continue;
    }
    const QList<PdfPage> pages = readPdfPages(pdf);
    if (pages.size() != 1) {
      faults << job.where + QStringLiteral(": %1 pages").arg(pages.size());
      continue;
    }
    // A custom size is sent as the medium the print service makes of it, its lengths rounded
    // down to whole points (checked against the page log below).
    // A medium wider than tall comes out as the portrait page turned a quarter (/Rotate).
    const bool quarter = pages[0].rotation % 180 != 0;
    QSizeF pageMm(pages[0].widthPt / kPtPerMm, pages[0].heightPt / kPtPerMm);
    if (quarter) pageMm.transpose();
    const auto sizeAgrees = [&](QSizeF sheet) {
      if (!job.custom)
        return std::abs(pageMm.width() - sheet.width()) < 0.2 && std::abs(pageMm.height() - sheet.height()) < 0.2;
      const QSizeF d = sheet - pageMm;
      return d.width() > -0.01 && d.width() < 1 / kPtPerMm && d.height() > -0.01 && d.height() < 1 / kPtPerMm;
    };
    CHECK(sizeAgrees(job.sheetMm),
          QStringLiteral("%1: page %2 x %3 pt").arg(job.where).arg(pages[0].widthPt).arg(pages[0].heightPt));
    CHECK(pages[0].text == QLatin1String("N147"), job.where + ": text " + pages[0].text);
    const QImage img = renderPdfPage(pdf, 1, kDpi, work_.path());
    const QRectF ink = inkMm(img, kDpi / 25.4);
    if (!wholePoints(job.sheetMm)) qInfo("%s: a sheet in fractional points", qPrintable(job.where));
    if (job.custom) job.boxMm = quarter ? mediaBoxMm(pdf).transposed() : mediaBoxMm(pdf);
    double tolerance = kPlaceMm;
    for (auto it = kLaidOutOtherwise.cbegin(); it != kLaidOutOtherwise.cend(); ++it)
      if (job.where.startsWith(it.key() + ",")) {
        tolerance = it.value();
        qInfo("%s: laid out otherwise by the print service, held to %.2f mm", qPrintable(job.where), tolerance);
      }
    const double distance = edgeDistance(ink, job.previewInk, job.edges);
    if (distance > 0.2 || tolerance > kPlaceMm)
      qInfo("%s: the number %.2f mm from the preview's place", qPrintable(job.where), distance);
    const QString off = compareEdges(ink, job.previewInk, job.edges, tolerance);
    if (!off.isEmpty()) faults << job.where + ": " + off;
    ++checked;
  }
  // The page log names the media each job was sent on (written as the jobs finish).
  QDeadlineTimer deadline(30000);
  for (const Job& job : jobs) {
    QString media;
    while ((media = pageLogMedia(job.queue, job.title)).isEmpty() && !deadline.hasExpired())
      QThread::msleep(200);
    if (job.custom) {
      // The medium the print service made of the custom size is the page that came out.
      const std::optional<QSizeF> medium = customMediumMm(media);
      CHECK(medium && job.boxMm.isValid() && std::abs(medium->width() - job.boxMm.width()) <= 0.05 &&
                std::abs(medium->height() - job.boxMm.height()) <= 0.05,
            QStringLiteral("%1: page log media %2, page %3 x %4 mm")
                .arg(job.where, media).arg(job.boxMm.width()).arg(job.boxMm.height()));
      continue;
    }
    CHECK(!job.media.isEmpty() && media == job.media,
          job.where + ": page log media " + media + ", sent " + job.media);
  }
  qInfo("%d pages printed and read back", checked);
  for (const QString& fault : faults) qWarning("%s", qPrintable(fault));
  QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, listed above").arg(faults.size())));
}

// With no default printer the command line names none of its own, and the dialog selects none.
void TestDrivers::noDefaultPrinter() {
  TempEnv t;
  // A layout of its own in the layouts folder, written by the window.
  {
    Form1 form(t.env, makeQtPrinterDevice());
    form.ComboP->setCurrentIndex(0);
    QCOMPARE(form.printer().deviceName(), QString());
    ScriptedMessageBoxes boxes;
    bool shown = false;
    setModalHook([&](QWidget* w) {
      auto* dialog = qobject_cast<FormPrt*>(w);
      QVERIFY(dialog);
      shown = true;
      dialog->CommandPrt[1]->click();
      // No printer selected that the user did not choose: only the PDF file entry.
      QCOMPARE(dialog->ComboPrt->currentText(), kPdfPrinterName);
      QCOMPARE(form.printer().deviceName(), kPdfPrinterName);
    });
    QTest::mousePress(form.CommandOption[4], Qt::LeftButton);
    QTest::mouseRelease(form.CommandOption[4], Qt::LeftButton);
    setModalHook(nullptr);
    QVERIFY(shown);
  }
  const auto run = [&](const QStringList& args, QStringList* out, QStringList* err) {
    CommandOutput output;
    output.out = [&](const QString& s) { *out << s; };
    output.err = [&](const QString& s) { *err << s; };
    QString why;
    const auto parsedLine = parseCommandLine(args, &why);
    if (!parsedLine) return -1;
    return runCommandLine(*parsedLine, t.env, output);
  };
  QStringList out, err;
  QCOMPARE(run({"--list-printers"}, &out, &err), 0);
  QVERIFY(out.contains("drv-ipp"));
  for (const QString& line : out) QVERIFY2(!line.contains(QStringLiteral("通常使う")), qPrintable(line));
  out.clear();
  // A layout of the user's, printed without --printer: refused, the printers listed, nothing
  // sent. Its name is the job's title: one no other job has had.
  const QString layout = uniqueJobTitle("a4");
  {
    Form1 form(t.env, makeQtPrinterDevice());
    QString error;
    QVERIFY2(writeLayoutFile(form, form.LayoutFolder + layout, &error), qPrintable(error));
  }
  const int files = QDir(cupsOutputDir("drv-genps")).entryList(QDir::Files).size();
  QCOMPARE(run({"--print", layout}, &out, &err), 1);
  const QString text = err.join('\n');
  QVERIFY2(text.contains("--printer") && text.contains(QStringLiteral("通常使うプリンタが設定されていません")) &&
               text.contains("drv-ipp") && text.contains("drv-genps"),
           qPrintable(text));
  QVERIFY(out.isEmpty());
  // With --printer it prints there.
  err.clear();
  QCOMPARE(run({"--print", layout, "--printer", "drv-genps"}, &out, &err), 0);
  // Handed to the print service with the job's number.
  QVERIFY2(QRegularExpression(QStringLiteral("^印刷サービスに渡しました（ジョブ \\d+）：プリンタ drv-genps、"))
               .match(out.value(0))
               .hasMatch(),
           qPrintable(out.join('\n')));
  QVERIFY(waitForCupsPdf("drv-genps", layout).size() > 0);
  QCOMPARE(QDir(cupsOutputDir("drv-genps")).entryList(QDir::Files).size(), files + 1);
}

// A number wholly off the sheet that will be sent is refused before anything is sent, naming
// the sheet; one partly off it prints, and the summary says so.
void TestDrivers::numberOffTheSheet() {
  TempEnv t;
  // The SELPHY's own sheet under NoSetting, the 235 x 120 mm landscape envelope's place: the
  // number lands below the small sheet.
  {
    const QString title = uniqueJobTitle("offsheet");
    QtPrinterOptions options;
    options.documentName = title;
    Form1 form(t.env, makeQtPrinterDevice(options));
    useFlatNumber(form);
    QVERIFY(form.printer().makeCurrent("drv-cp910"));
    const Entries entries = entriesOf(form.printer());
    const PrintInputs in = inputsFor(form, 6, entries, 2, 150, 60);
    const int before = QDir(cupsOutputDir("drv-cp910")).entryList(QDir::Files).size();
    ScriptedMessageBoxes boxes;
    QCOMPARE(runPrint(in, form.printer(), nullptr), PrintOutcome::Refused);
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("番号が用紙")) &&
                 boxes.shown[0].text.contains(QStringLiteral("の外に出るため、印刷しませんでした")) &&
                 boxes.shown[0].text.contains(lastRunPaperReport().paperSent) &&
                 !lastRunPaperReport().paperSent.isEmpty(),
             qPrintable(boxes.shown[0].text));
    QThread::msleep(500);
    QCOMPARE(QDir(cupsOutputDir("drv-cp910")).entryList(QDir::Files).size(), before);
    // The preview refuses it alike.
    ScriptedMessageBoxes again;
    QVERIFY(!PrintPreview::open(in, form.printer(), nullptr));
    QCOMPARE(again.shown.size(), 1);
  }
  // A4 with the number at 195 mm: partly off the sheet; printed, and the summary tells. The
  // layout's name is the job's title: one no other job has had.
  const QString edge = uniqueJobTitle("edge");
  {
    Form1 form(t.env, makeQtPrinterDevice());
    form.ComboP->setCurrentIndex(0);
    form.TextLIchi[0]->setText("195");
    QString error;
    QVERIFY2(writeLayoutFile(form, form.LayoutFolder + edge, &error), qPrintable(error));
  }
  QString why;
  const auto cl = parseCommandLine({"--print", edge, "--printer", "drv-genps", "--sheets", "1"}, &why);
  QVERIFY2(cl, qPrintable(why));
  QStringList out, err;
  CommandOutput output;
  output.out = [&](const QString& s) { out << s; };
  output.err = [&](const QString& s) { err << s; };
  QCOMPARE(runCommandLine(*cl, t.env, output), 0);
  // The summary, and the job's end when the service told it in time.
  QVERIFY(out.size() == 1 || (out.size() == 2 && out[1].endsWith(QStringLiteral("は完了しました"))));
  QVERIFY2(out[0].contains(QStringLiteral("用紙 A4")) &&
               out[0].contains(QStringLiteral("（注意：番号の一部が用紙 A4")) &&
               out[0].contains(QStringLiteral("はみ出します")),
           qPrintable(out[0]));
  QVERIFY(!waitForCupsPdf("drv-genps", edge).isEmpty());
}

// The printer that shifts every page by a known error on the sheet: one calibration on A4, then
// A4, B5, the postcard, 長形3号 and the landscape envelopes on a Plus90 and a Minus90 queue
// come out within 0.3 mm of where the preview puts the number without adjustments.
void TestDrivers::oneCalibrationForEveryPaper() {
  const QStringList shift = qEnvironmentVariable("JX_SHIFT_MM").split(u' ');
  QCOMPARE(shift.size(), 2);
  const QPointF errorMm(shift[0].toDouble(), shift[1].toDouble());  // right, down on the sheet
  TempEnv env;
  for (const QString& queue : {QStringLiteral("drv-shift-p90"), QStringLiteral("drv-shift-m90")}) {
    auto probe = makeQtPrinterDevice();
    QVERIFY(probe->makeCurrent(queue));
    QCOMPARE(probe->landscapeTurn(), queue.endsWith("m90") ? -90 : 90);
    const Entries entries = entriesOf(*probe);
    const auto entryNamed = [&](const QString& name) {
      for (int i = 3; i < entries.texts.size(); ++i)
        if (entries.texts[i].endsWith(" " + name)) return i;
      return -1;
    };
    // One sheet on A4, printed with no adjustments; the marks measured where they came out.
    const auto printOne = [&](int preset, int entry, const QString& up, const QString& right,
                              QRectF* previewInk, Edges* edges) -> QRectF {
      const QString title = uniqueJobTitle("shift");
      QtPrinterOptions options;
      options.documentName = title;
      Form1 form(env.env, makeQtPrinterDevice(options));
      useFlatNumber(form);
      [&] { QVERIFY(form.printer().makeCurrent(queue)); }();
      PrintInputs in = inputsFor(form, preset, entries, entry, 40, 35);
      // The preview without adjustments: where the number belongs.
      PrintInputs plain = in;
      plain.upText = plain.rightText = "0";
      std::unique_ptr<PrintPreview> preview = PrintPreview::open(plain, form.printer(), nullptr);
      if (!preview) return {};
      *previewInk = inkMm(preview->renderSheet(1, kDpi / 25.4), kDpi / 25.4);
      const PageAsSet page = preview->page();
      *edges = Edges{};
      if (page.turned) {
        edges->skipTop = false;
        (page.turn == -90 ? edges->skipRight : edges->skipLeft) = true;
      }
      in.upText = up;
      in.rightText = right;
      ScriptedMessageBoxes boxes;
      if (runPrint(in, form.printer(), nullptr) != PrintOutcome::Printed) return {};
      const QString pdf = waitForCupsPdf(queue, title);
      if (pdf.isEmpty()) return {};
      return inkMm(renderPdfPage(pdf, 1, kDpi, work_.path()), kDpi / 25.4);
    };
    QRectF want;
    Edges edges;
    const QRectF first = printOne(0, 0, "0", "0", &want, &edges);
    QVERIFY2(!first.isEmpty(), qPrintable(queue));
    // The printer's error shows on the sheet as it is.
    QVERIFY2(std::abs(first.left() - want.left() - errorMm.x()) < kPlaceMm &&
                 std::abs(first.bottom() - want.bottom() - errorMm.y()) < kPlaceMm,
             qPrintable(QStringLiteral("%1: printed %2, preview %3").arg(queue, rectText(first), rectText(want))));
    // The 位置合わせ arithmetic with what a ruler reads: the marks as far off as the number.
    PaperInputs a4;
    a4.preset = 0;
    a4.width = 210;
    a4.height = 297;
    a4.landscapeTurn = probe->landscapeTurn();
    const CalibratedAdjustments adj = calibratedAdjustments(
        a4, kCalibrationMarkMm + (first.left() - want.left()),
        kCalibrationMarkMm + (first.bottom() - want.bottom()));
    QVERIFY(adj.upText && adj.rightText);
    qInfo("%s: calibrated on A4: 上下 %s, 左右 %s", qPrintable(queue), qPrintable(*adj.upText),
          qPrintable(*adj.rightText));
    struct Row {
      int preset;
      QString entry;  // a driver paper by name, or empty: Auto-1
    };
    const QList<Row> rows{{0, {}}, {1, {}}, {2, {}}, {5, "Envelope Chou 3"}, {4, "Envelope Chou 4"},
                          {6, {}}, {17, {}}};
    for (const Row& row : rows) {
      const int entry = row.entry.isEmpty() ? 0 : entryNamed(row.entry);
      QVERIFY2(entry >= 0, qPrintable(row.entry));
      QRectF preview;
      const QRectF got = printOne(row.preset, entry, *adj.upText, *adj.rightText, &preview, &edges);
      const QString where = QStringLiteral("%1, row %2 %3").arg(queue).arg(row.preset).arg(row.entry);
      QVERIFY2(!got.isEmpty() && !preview.isEmpty(), qPrintable(where));
      const QString off = compareEdges(got, preview, edges, kPlaceMm);
      QVERIFY2(off.isEmpty(), qPrintable(where + ": " + off));
    }
  }
}

QTEST_MAIN(TestDrivers)
#include "tst_drivers.moc"

// Printing to a PDF file from the real window: the entry after the print service's printers,
// its paper list, the file name asked for, and the file read back with poppler (page count,
// sizes, texts, where the ink lies). A file that cannot be written leaves nothing behind.
#include <QtTest>

#include <sys/resource.h>

#include <csignal>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "common/cp932.h"
#include "cups/cupstest.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printrun.h"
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

QStringList comboTexts(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// Every entry of a folder, hidden ones included.
QStringList folderEntries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name);
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What the print command is answered: the printer, the entry, then the file name.
struct Answers {
  QString printer = kPdfPrinterName;
  QString entry;            // text of the paper-selection entry
  QString file;             // the name to give the save dialog; empty cancels it
  QStringList printers;     // what the dialog listed
  QStringList entries;      // the paper-selection list for the chosen printer
  QString postcardTag;
  QString suggested;        // the name the save dialog offered
  QString saveTitle;
  int saveDialogs = 0;
};

void pressPrint(Form1& form, Answers& a) {
  setModalHook([&a](QWidget* w) {
    if (auto* d = qobject_cast<FormPrt*>(w)) {
      a.printers = comboTexts(d->ComboPrt);
      d->ComboPrt->setCurrentIndex(d->ComboPrt->findText(a.printer));
      a.entries = comboTexts(d->ComboPSL);
      a.postcardTag = d->ComboPSL->property("tag").toString();
      const int index = d->ComboPSL->findText(a.entry);
      QVERIFY2(index >= 0, qPrintable(a.entry));
      d->ComboPSL->setCurrentIndex(index);
      QTest::mouseClick(d->CommandPrt[0], Qt::LeftButton);
      return;
    }
    auto* fd = qobject_cast<QFileDialog*>(w);
    QVERIFY(fd);
    ++a.saveDialogs;
    a.saveTitle = fd->windowTitle();
    a.suggested = fd->selectedFiles().value(0);
    QCOMPARE(fd->acceptMode(), QFileDialog::AcceptSave);
    if (a.file.isEmpty()) {
      fd->reject();
      return;
    }
    fd->selectFile(a.file);
    static_cast<QDialog*>(fd)->accept();  // the dialog's own accept, as its button does
  });
  QTest::mousePress(form.CommandOption[4], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[4], Qt::LeftButton);
  setModalHook(nullptr);
}

}  // namespace

class TestPrintPdf : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanup() { setModalHook(nullptr); }
  void entryAndPapers();
  void pdfFromTheWindow_data();
  void pdfFromTheWindow();
  void cancelledSaveWritesNothing();
  void unwritableTargetIsReported_data();
  void unwritableTargetIsReported();
  void failedOrAbandonedDocumentLeavesNothing();
  void fullDiskIsReported();
  void withoutThePrintService();

 private:
  QTemporaryDir work_;
};

void TestPrintPdf::initTestCase() {
  if (!haveTestPrintService()) QSKIP("the test print service is not running (run through ctest)");
  QVERIFY(work_.isValid());
}

// The entry comes after the service's printers; its list is the fixed three and the papers
// of the presets with their codes; the choice is remembered like any printer's.
void TestPrintPdf::entryAndPapers() {
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice());
  ScriptedMessageBoxes boxes;
  Answers a;
  a.entry = "072 長形3号封筒";  // not there: the code of Chou 3 is 73
  QStringList entries;
  setModalHook([&](QWidget* w) {
    auto* d = qobject_cast<FormPrt*>(w);
    QVERIFY(d);
    a.printers = comboTexts(d->ComboPrt);
    d->ComboPrt->setCurrentIndex(d->ComboPrt->findText(kPdfPrinterName));
    entries = comboTexts(d->ComboPSL);
    a.postcardTag = d->ComboPSL->property("tag").toString();
    d->ComboPSL->setCurrentIndex(d->ComboPSL->findText("043 はがき"));
    QTest::mouseClick(d->CommandPrt[1], Qt::LeftButton);  // cancel: remembered all the same
  });
  QTest::mouseClick(form.CommandOption[4], Qt::LeftButton);
  QCOMPARE(a.printers, (cupsQueues() << kPdfPrinterName));
  QCOMPARE(entries, (QStringList{"000 Auto-1", "000 Auto-2", "000 NoSetting", "009 A4", "013 B5 (JIS)",
                                 "043 はがき", "074 長形4号封筒", "073 長形3号封筒", "257 角形8号封筒",
                                 "258 角形7号封筒", "028 角形6号封筒", "259 角形5号封筒", "260 角形4号封筒"}));
  QCOMPARE(a.postcardTag, QString("43"));
  QVERIFY(boxes.shown.isEmpty());
  const QString settings = form.UserSettingsFolder + "/jxprtjxtally";
  QCOMPARE(fileBytes(settings), encodeCp932(kPdfPrinterName) + "\r\n" + encodeCp932("043 はがき") +
                                    "\r\n\r\n\r\n\r\n");

  // The entry has no printer settings: the properties button says so and opens nothing.
  int opened = 0;
  form.printerDialog().urlOpener = [&](const QUrl&) { return ++opened > 0; };
  boxes.shown.clear();
  QTest::mouseClick(form.printerDialog().Command2, Qt::LeftButton);
  QCOMPARE(opened, 0);
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY(boxes.shown[0].text.contains("用紙指定"));

  // A new window restores it from the file.
  Form1 again(env.env, makeQtPrinterDevice());
  QCOMPARE(again.printerDialog().ComboPrt->currentText(), kPdfPrinterName);
  QCOMPARE(again.printerDialog().ComboPSL->currentText(), QString("043 はがき"));
  QCOMPARE(again.printer().deviceName(), kPdfPrinterName);
}

// Columns: the layout and the entry, then the page the file must hold (points, in its own
// orientation: a file keeps a landscape page as it is) and where the number's line box starts
// (mm from the page's corner; the printable margins are 0).
void TestPrintPdf::pdfFromTheWindow_data() {
  QTest::addColumn<int>("preset");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("layoutName");
  QTest::addColumn<QString>("x");
  QTest::addColumn<QString>("y");
  QTest::addColumn<QSizeF>("pageMm");
  QTest::addColumn<QPointF>("lineBoxMm");

  // The file is the sheet itself: whatever the entry, the preset's paper (a landscape preset
  // as a landscape page) with the number's line box exactly at X, Y; no Auto-1 shift, no flap.
  QTest::newRow("A4 portrait, Auto-1") << 0 << "000 Auto-1" << "" << "100" << "100"
                                       << QSizeF(210, 297) << QPointF(100, 100);
  QTest::newRow("A4 portrait, Auto-2") << 0 << "000 Auto-2" << "" << "100" << "100"
                                       << QSizeF(210, 297) << QPointF(100, 100);
  QTest::newRow("landscape envelope Chou 4, its paper")
      << 4 << "074 長形4号封筒" << "封筒 横" << "60" << "40" << QSizeF(205, 90) << QPointF(60, 40);
  QTest::newRow("landscape envelope Chou 4, Auto-1")
      << 4 << "000 Auto-1" << "" << "60" << "40" << QSizeF(205, 90) << QPointF(60, 40);
  // Chou 4 upright has a 20 mm flap allowance: the page stays 90 x 205, the number in place.
  QTest::newRow("envelope Chou 4 with its flap, Auto-1")
      << 3 << "000 Auto-1" << "" << "30" << "50" << QSizeF(90, 205) << QPointF(30, 50);
  QTest::newRow("envelope Chou 3, NoSetting")
      << 5 << "000 NoSetting" << "" << "30" << "50" << QSizeF(120, 235) << QPointF(30, 50);
  QTest::newRow("A4 landscape, A4 paper")
      << 15 << "009 A4" << "" << "40" << "30" << QSizeF(297, 210) << QPointF(40, 30);
  QTest::newRow("postcard, its code") << 2 << "043 はがき" << "はがき" << "50" << "60"
                                      << QSizeF(100, 148) << QPointF(50, 60);
  QTest::newRow("Kaku 8, its paper") << 7 << "257 角形8号封筒" << "" << "30" << "40"
                                     << QSizeF(119, 197) << QPointF(30, 40);
  // Presets no paper of the entry's list has: their own size.
  QTest::newRow("postal transfer form, Auto-1") << 14 << "000 Auto-1" << "" << "30" << "20"
                                                << QSizeF(180, 115) << QPointF(30, 20);
  QTest::newRow("Western envelope 2 landscape, Auto-2") << 12 << "000 Auto-2" << "" << "30" << "20"
                                                        << QSizeF(162, 114) << QPointF(30, 20);
  // A paper other than the preset's: still the preset's sheet.
  QTest::newRow("postcard preset, A4 paper") << 2 << "009 A4" << "" << "20" << "30"
                                             << QSizeF(100, 148) << QPointF(20, 30);
}

void TestPrintPdf::pdfFromTheWindow() {
  QFETCH(int, preset);
  QFETCH(QString, entry);
  QFETCH(QString, layoutName);
  QFETCH(QString, x);
  QFETCH(QString, y);
  QFETCH(QSizeF, pageMm);
  QFETCH(QPointF, lineBoxMm);

  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice());
  form.show();
  form.ComboP->setCurrentIndex(preset);
  form.TextHead->setText("No.");
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("3"));
  form.TextStart->setText("98");
  form.TextStep->setText("1");
  form.TextMai->setText("3");
  form.TextLIchi[0]->setText(x);
  form.TextLIchi[1]->setText(y);
  form.TextOPEN->setText(layoutName);
  const QString family = form.ComboFont->currentText();

  QTemporaryDir out(work_.filePath("outXXXXXX"));
  ScriptedMessageBoxes boxes;
  Answers a;
  a.entry = entry;
  a.file = out.filePath("番号.pdf");
  pressPrint(form, a);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(a.saveDialogs, 1);
  QCOMPARE(a.saveTitle, kPdfPrinterName);
  QCOMPARE(QFileInfo(a.suggested).fileName(), (layoutName.isEmpty() ? QString("ペルノア") : layoutName) + ".pdf");
  // The file under its name, nothing else beside it.
  QCOMPARE(folderEntries(out.path()), QStringList{"番号.pdf"});

  const QList<PdfPage> pages = readPdfPages(a.file);
  QCOMPARE(pages.size(), 3);
  const QStringList texts{"No.098", "No.099", "No.100"};
  for (int i = 0; i < 3; ++i) {
    QVERIFY2(qAbs(pages[i].widthPt - pageMm.width() * kPtPerMm) < 1 &&
                 qAbs(pages[i].heightPt - pageMm.height() * kPtPerMm) < 1,
             qPrintable(QString("page %1: %2 x %3 pt").arg(i + 1).arg(pages[i].widthPt).arg(pages[i].heightPt)));
    QCOMPARE(pages[i].rotation, 0);
    QCOMPARE(pages[i].text, texts[i]);
  }
  // The word's box as pdftotext reads it starts at the line box's left edge.
  const QList<PdfWord> words = pdfWords(a.file, 1);
  QCOMPARE(words.size(), 1);
  QCOMPARE(words[0].text, texts[0]);
  QVERIFY2(qAbs(words[0].boxPt.left() / kPtPerMm - lineBoxMm.x()) < 0.3,
           qPrintable(QString::number(words[0].boxPt.left() / kPtPerMm)));

  // The ink of page 1 where the paper plan puts it.
  QTemporaryDir renders(work_.filePath("renderXXXXXX"));
  const QImage img = renderPdfPage(a.file, 1, kDpi, renders.path());
  QVERIFY(!img.isNull());
  const QRectF ink = inkMm(img, kDpi / 25.4);
  const QRectF expected = glyphBoxMm(family, 29, texts[0], lineBoxMm);
  qInfo("ink %s, glyphs %s", qPrintable(rectText(ink)), qPrintable(rectText(expected)));
  QVERIFY2(nearRect(ink, expected, 0.3),
           qPrintable(QString("ink %1, expected %2").arg(rectText(ink), rectText(expected))));
}

void TestPrintPdf::cancelledSaveWritesNothing() {
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice());
  ScriptedMessageBoxes boxes;
  QTemporaryDir out(work_.filePath("outXXXXXX"));
  Answers a;
  a.entry = "000 Auto-1";
  pressPrint(form, a);
  QCOMPARE(a.saveDialogs, 1);
  QVERIFY(boxes.shown.isEmpty());
  QVERIFY(folderEntries(out.path()).isEmpty());
}

void TestPrintPdf::unwritableTargetIsReported_data() {
  QTest::addColumn<QString>("name");     // in the work folder
  QTest::addColumn<QString>("prepare");  // what lies there first
  QTest::addColumn<QString>("reason");   // part of the message
  QTest::newRow("folder that does not exist") << "gone/out.pdf" << "" << "フォルダ";
  QTest::newRow("a file where the folder should be") << "plain/out.pdf" << "file" << "フォルダ「";
  // Root writes into any folder whatever its mode.
  if (::geteuid() != 0)
    QTest::newRow("read-only folder") << "ro/out.pdf" << "ro" << "ファイルを作れません";
}

void TestPrintPdf::unwritableTargetIsReported() {
  QFETCH(QString, name);
  QFETCH(QString, prepare);
  QFETCH(QString, reason);
  QTemporaryDir out(work_.filePath("outXXXXXX"));
  if (prepare == "file") {
    QFile plain(out.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
  }
  if (prepare == "ro") {
    QVERIFY(QDir(out.path()).mkdir("ro"));
    QVERIFY(QFile::setPermissions(out.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner));
  }
  const QStringList before = folderEntries(out.path());

  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice());
  ScriptedMessageBoxes boxes;
  Answers a;
  a.entry = "009 A4";
  a.file = out.filePath(name);
  pressPrint(form, a);
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.startsWith("PDFファイルに保存できません。"), qPrintable(boxes.shown[0].text));
  QVERIFY2(boxes.shown[0].text.contains(reason), qPrintable(boxes.shown[0].text));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Critical);
  QCOMPARE(folderEntries(out.path()), before);
  if (prepare == "ro") QVERIFY(folderEntries(out.filePath("ro")).isEmpty());
}

// On the device itself: a document that fails at its end, or is abandoned, leaves the folder
// as it was, an older file under the name included.
void TestPrintPdf::failedOrAbandonedDocumentLeavesNothing() {
  QTemporaryDir out(work_.filePath("outXXXXXX"));
  const QString path = out.filePath("run.pdf");
  QFile old(path);
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write("old file");
  old.close();

  PdfFileDevice pdf;
  QString error;
  // A folder under the name is refused before anything is made.
  QVERIFY(QDir(out.path()).mkdir("taken.pdf"));
  QVERIFY(!pdf.setTarget(out.filePath("taken.pdf"), &error));
  QVERIFY2(error.contains("フォルダがある"), qPrintable(error));
  QVERIFY(QDir(out.path()).rmdir("taken.pdf"));
  // Abandoned after a page.
  QVERIFY2(pdf.setTarget(path, &error), qPrintable(error));
  QCOMPARE(folderEntries(out.path()).size(), 2);  // the temporary file beside it
  pdf.setPaperSize(9);
  pdf.setFontName("OCRB");
  pdf.setFontSize(20);
  pdf.print("001");
  QVERIFY(!pdf.failed());
  pdf.abortDoc();
  QCOMPARE(folderEntries(out.path()), QStringList{"run.pdf"});
  QCOMPARE(fileBytes(path), QByteArray("old file"));

  // No page: no file.
  QVERIFY(pdf.setTarget(path, &error));
  pdf.endDoc();
  QVERIFY(pdf.failed());
  QCOMPARE(folderEntries(out.path()), QStringList{"run.pdf"});
  QCOMPARE(fileBytes(path), QByteArray("old file"));

  // The name cannot be taken at the end (a folder has taken it meanwhile).
  const QString other = out.filePath("later.pdf");
  QVERIFY(pdf.setTarget(other, &error));
  pdf.print("002");
  QVERIFY(QDir(out.path()).mkpath("later.pdf/inside"));
  pdf.endDoc();
  QVERIFY(pdf.failed());
  QVERIFY2(pdf.errorText().contains(other), qPrintable(pdf.errorText()));
  QCOMPARE(folderEntries(out.path()), (QStringList{"later.pdf", "run.pdf"}));
  QVERIFY(QFileInfo(other).isDir());

  // Written whole: the old file is replaced only now.
  QVERIFY(pdf.setTarget(path, &error));
  pdf.setPaperSize(9);
  pdf.print("003");
  pdf.endDoc();
  QVERIFY2(!pdf.failed(), qPrintable(pdf.errorText()));
  QCOMPARE(folderEntries(out.path()), (QStringList{"later.pdf", "run.pdf"}));
  const QList<PdfPage> pages = readPdfPages(path);
  QCOMPARE(pages.size(), 1);
  QCOMPARE(pages[0].text, QString("003"));
  QVERIFY(QFileInfo(path).permissions() & QFile::ReadOther);
}

// The file system fills up while the document is written (a size limit on the files this
// process writes): the document fails, the message names the user's file and not the
// temporary one beside it, and the old file under the name stays as it was.
void TestPrintPdf::fullDiskIsReported() {
  QTemporaryDir out(work_.filePath("outXXXXXX"));
  const QString path = out.filePath("run.pdf");
  QFile old(path);
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write("old file");
  old.close();

  PdfFileDevice pdf;
  QString error;
  QVERIFY2(pdf.setTarget(path, &error), qPrintable(error));
  struct rlimit was {};
  QCOMPARE(::getrlimit(RLIMIT_FSIZE, &was), 0);
  const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = was;
  small.rlim_cur = 16 * 1024;
  QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
  pdf.setPaperSize(9);
  pdf.setFontName("OCRB");
  pdf.setFontSize(20);
  for (int i = 1; i <= 400; ++i) {
    if (i > 1) pdf.newPage();
    pdf.setCurrentX(10);
    pdf.setCurrentY(10 + i % 200);
    pdf.print(QString::number(100000 + i));
    pdf.fillRect(20, 20 + i % 100, 30, 0.5f);
  }
  pdf.endDoc();
  ::setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, previousSignal);

  QVERIFY(pdf.failed());
  const QString text = pdf.errorText();
  QVERIFY2(text.contains(path) && !text.contains(".jxtally-pdf-"), qPrintable(text));
  // The size limit stands in for a full disk: the message gives the system's own reason.
  QVERIFY2(text.contains("ファイルが大きすぎます"), qPrintable(text));
  QCOMPARE(folderEntries(out.path()), QStringList{"run.pdf"});
  QCOMPARE(fileBytes(path), QByteArray("old file"));
}

// The PDF part without the window, as the command line calls it; a collection without any
// printer still lists the entry.
void TestPrintPdf::withoutThePrintService() {
  {
    auto none = std::make_unique<RecordingPrinter>();
    none->names.clear();
    none->current.clear();
    PrinterWithPdf printers(std::move(none));
    QCOMPARE(printers.printerNames(), QStringList{kPdfPrinterName});
    QVERIFY(printers.makeCurrent(kPdfPrinterName));
    QCOMPARE(printers.deviceName(), kPdfPrinterName);

    PrintInputs in;
    in.startText = "7";
    in.stepText = "2";
    in.sheetsText = "2";
    in.prefix = "B";
    in.digitsText = "2";
    in.upText = in.rightText = in.flapText = "0";
    in.widthText = "182";
    in.heightText = "257";
    in.presetIndex = 1;
    in.presetText = "Ｂ５　　　　　182 x 257        00  0.3";
    in.xText = "20";
    in.yText = "30";
    in.fontName = "OCRB";
    in.fontSizeText = "20";
    in.choice = {3, "013 B5 (JIS)", "43"};
    QTemporaryDir out(work_.filePath("outXXXXXX"));
    ScriptedMessageBoxes boxes;
    QCOMPARE(printToPdf(in, out.filePath("b5.pdf"), nullptr), PrintOutcome::Printed);
    QVERIFY(boxes.shown.isEmpty());
    const QList<PdfPage> pages = readPdfPages(out.filePath("b5.pdf"));
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages[1].text, QString("B09"));
    QVERIFY(qAbs(pages[0].widthPt - 182 * kPtPerMm) < 1 && qAbs(pages[0].heightPt - 257 * kPtPerMm) < 1);

    // No sheets: no file, and the message speaks of the file, not of a printer.
    in.sheetsText = "0";
    QCOMPARE(printToPdf(in, out.filePath("none.pdf"), nullptr), PrintOutcome::Failed);
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY2(boxes.shown[0].text.startsWith("PDFファイルを書き終えられませんでした。"),
             qPrintable(boxes.shown[0].text));
    QVERIFY(!QFileInfo::exists(out.filePath("none.pdf")));
  }
}

QTEST_MAIN(TestPrintPdf)
#include "tst_printpdf.moc"

// A saved layout printed to a PDF file twice: from the window that opens it as a user does
// (file panel, print icon, "PDFファイルに保存", the save dialog) and by the real program with
// --print NAME --pdf; the two files must hold the same pages, sizes, words and drawing.
#include <QtTest>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "common/cp932.h"
#include "files/extensionfile.h"
#include "files/filepanel.h"
#include "files/layoutfile.h"
#include "layout/barcode.h"
#include "layout/imposepanel.h"
#include "layout/layoutcontrols.h"
#include "layout/swatch.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/qtprinterdevice.h"
#include "support/pdfpages.h"
#include "support/programfs.h"
#include "support/scriptedboxes.h"

using namespace jx;
using namespace jx::test;

namespace {

enum class Impose { None, TicketsWithStub, Barcode };
// What is done to the saved file's bytes before either side reads it.
enum class Edit { None, CutAfterLine12, PaperOfNoPreset, FullWidthStart, XPastTheSheet };

// A layout as typed into the window.
struct Authored {
  int preset = 0;  // row of the paper list: 0 A4, 2 はがき
  QString font = "OCR B";
  QString size = "29";
  bool bold = false, italic = false, underline = false;
  qint32 colour = -1;  // -1: the window's own
  QString prefix = "No.";
  QString digits = "3";
  QString x = "30", y = "40";
  QString start = "1", sheets = "2";
  Impose impose = Impose::None;
};

}  // namespace

Q_DECLARE_METATYPE(Authored)

namespace {

int typefaceIndex(const QComboBox* box, const QString& family) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return findTypeface(items, family);
}

void author(Form1& form, const Authored& a) {
  form.ComboP->setCurrentIndex(a.preset);
  const int font = typefaceIndex(form.ComboFont, a.font);
  QVERIFY2(font >= 0, qPrintable(a.font));
  form.ComboFont->setCurrentIndex(font);
  const int size = form.ComboFontSize->findText(a.size);
  QVERIFY2(size >= 0, qPrintable(a.size));
  form.ComboFontSize->setCurrentIndex(size);
  form.Check1[0]->setChecked(a.bold);
  form.Check1[1]->setChecked(a.italic);
  form.Check1[2]->setChecked(a.underline);
  if (a.colour >= 0) setSwatchColour(form.CommandCol, a.colour);
  form.TextHead->setText(a.prefix);
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText(a.digits));
  form.TextStart->setText(a.start);
  form.TextStep->setText("1");
  form.TextMai->setText(a.sheets);
  form.TextLIchi[0]->setText(a.x);
  form.TextLIchi[1]->setText(a.y);
  LayoutExtension ext;
  if (a.impose == Impose::TicketsWithStub) {
    ext.columns = 4;
    ext.rows = 5;
    ext.pitchX = 50;
    ext.pitchY = 55;
    ext.cutAndStack = true;
    ext.stubs[0].on = true;
    ext.stubs[0].dx = 25;
    ext.stubs[0].fontSize = 9;
  } else if (a.impose == Impose::Barcode) {
    ext.barcode.kind = BarcodeKind::Code128;
    ext.barcode.dy = 15;
    ext.barcode.height = 10;
    ext.barcode.humanText = true;
  }
  form.imposePanel().setExtension(ext);
  QCOMPARE(form.imposePanel().extension(), ext);
}

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray edited(const QByteArray& bytes, Edit edit) {
  QList<QByteArray> lines = bytes.split('\n');  // each line keeps its CR
  switch (edit) {
    case Edit::None:
      break;
    case Edit::CutAfterLine12:
      lines = lines.mid(0, 12);
      lines << QByteArray();
      break;
    case Edit::PaperOfNoPreset:
      lines[1] = encodeCp932(QStringLiteral("Ａ３　　　　　297 x 420        00  0.3")) + "\r";
      break;
    case Edit::FullWidthStart:
      lines[15] = encodeCp932(QStringLiteral("１２")) + "\r";
      break;
    case Edit::XPastTheSheet:
      lines[10] = "300\r";  // the X box's rule puts the number back at the sheet's right edge
      break;
  }
  return lines.join('\n');
}

// The run of a tool; its standard output.
QString tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The page boxes pdfinfo reads, one line a box, numbers as it prints them.
QStringList pageBoxes(const QString& pdf) {
  QStringList boxes;
  for (const QString& line : tool("pdfinfo", {"-box", "-f", "1", "-l", "100000", pdf}).split('\n'))
    if (line.startsWith("Page ") && line.contains("Box:")) boxes << line.simplified();
  return boxes;
}

// The decoded content streams of each page, in page order (qpdf).
QList<QByteArray> pageContents(const QString& pdf) {
  QList<QByteArray> pages;
  QList<QStringList> objects;
  for (const QString& line : tool("qpdf", {"--show-pages", pdf}).split('\n')) {
    if (line.startsWith("page ")) objects.append(QStringList());
    else if (!objects.isEmpty() && line.trimmed().endsWith(" 0 R")) objects.last() << line.trimmed().section(' ', 0, 0);
  }
  for (const QStringList& contents : objects) {
    QByteArray page;
    for (const QString& object : contents) {
      QProcess p;
      p.start("qpdf", {"--show-object=" + object, "--filtered-stream-data", pdf});
      p.waitForFinished(60000);
      page += p.readAllStandardOutput();
    }
    pages << page;
  }
  return pages;
}

QString wordsText(const QList<PdfWord>& words) {
  QStringList out;
  for (const PdfWord& w : words)
    out << QStringLiteral("%1@%2,%3,%4,%5")
               .arg(w.text)
               .arg(w.boxPt.left(), 0, 'f', 2)
               .arg(w.boxPt.top(), 0, 'f', 2)
               .arg(w.boxPt.width(), 0, 'f', 2)
               .arg(w.boxPt.height(), 0, 'f', 2);
  return out.join(' ');
}

// The window's print icon answered as a user does: the PDF entry with the paper entry the
// dialog shows, 印刷開始, then the file's name in the save dialog.
int printFromWindow(Form1& form, const QString& pdf) {
  int saveDialogs = 0;
  setModalHook([&](QWidget* w) {
    if (auto* d = qobject_cast<FormPrt*>(w)) {
      const int index = d->ComboPrt->findText(kPdfPrinterName);
      QVERIFY(index >= 0);
      d->ComboPrt->setCurrentIndex(index);
      QTest::mouseClick(d->CommandPrt[0], Qt::LeftButton);
      return;
    }
    auto* fd = qobject_cast<QFileDialog*>(w);
    QVERIFY(fd);
    ++saveDialogs;
    fd->selectFile(pdf);
    static_cast<QDialog*>(fd)->accept();
  });
  QTest::mousePress(form.CommandOption[4], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[4], Qt::LeftButton);
  setModalHook(nullptr);
  return saveDialogs;
}

}  // namespace

class TestCliWindow : public QObject {
  Q_OBJECT
  QTemporaryDir work_;
 private slots:
  void initTestCase();
  void cleanup() { setModalHook(nullptr); }
  void samePdf_data();
  void samePdf();
};

void TestCliWindow::initTestCase() {
  QVERIFY(work_.isValid());
  // A PDF file asks no print service: neither side finds one where it looks.
  qputenv("CUPS_SERVER", QFile::encodeName(work_.filePath("no-service.sock")));
}

void TestCliWindow::samePdf_data() {
  QTest::addColumn<Authored>("layout");
  QTest::addColumn<QStringList>("options");  // for the program; the window's boxes get the same
  QTest::addColumn<int>("edit");
  // What the window prints, so that two wrong files do not pass as one: pages, page size and
  // the start of the first page's text.
  QTest::addColumn<int>("pages");
  QTest::addColumn<QSizeF>("pageMm");
  QTest::addColumn<QString>("first");
  const QSizeF a4(210, 297), postcard(100, 148);

  QTest::newRow("one number in OCR B on A4") << Authored{} << QStringList{} << int(Edit::None) << 2 << a4 << "No.001";
  QTest::newRow("Japanese prefix on a postcard")
      << Authored{.preset = 2, .font = "IPAGothic", .size = "24", .prefix = "番号", .digits = "4", .x = "20", .y = "60"}
      << QStringList{} << int(Edit::None) << 2 << postcard << "番号0001";
  QTest::newRow("bold italic underlined in colour")
      << Authored{.bold = true, .italic = true, .underline = true, .colour = 0x2080ff, .x = "50", .y = "100"}
      << QStringList{} << int(Edit::None) << 2 << a4 << "No.001";
  QTest::newRow("4 x 5 cut-and-stack with a stub")
      << Authored{.size = "12", .x = "10", .y = "10", .impose = Impose::TicketsWithStub} << QStringList{}
      << int(Edit::None) << 2 << a4 << "No.001";
  QTest::newRow("a barcode") << Authored{.digits = "6", .impose = Impose::Barcode} << QStringList{}
                             << int(Edit::None) << 2 << a4 << "No.000001";
  QTest::newRow("start, sheets and prefix given")
      << Authored{} << QStringList{"--start", "500", "--sheets", "3", "--prefix", "X-"} << int(Edit::None) << 3 << a4
      << "X-500";
  // The window keeps its own start, step and sheets; so must the program.
  QTest::newRow("a file cut after line 12")
      << Authored{.start = "7", .sheets = "4"} << QStringList{} << int(Edit::CutAfterLine12) << 10 << a4
      << "No.001";
  // Saved on a postcard, the paper line then names no preset: the window stays on its A4.
  QTest::newRow("a paper line of no preset")
      << Authored{.preset = 2, .x = "20", .y = "30"} << QStringList{} << int(Edit::PaperOfNoPreset) << 2 << a4
      << "No.001";
  QTest::newRow("full-width digits as the start") << Authored{} << QStringList{} << int(Edit::FullWidthStart) << 2 << a4
      << "No.012";
  QTest::newRow("X past the sheet") << Authored{} << QStringList{} << int(Edit::XPastTheSheet) << 2 << a4 << "No.001";
}

void TestCliWindow::samePdf() {
  QFETCH(Authored, layout);
  QFETCH(QStringList, options);
  QFETCH(int, edit);
  QFETCH(int, pages);
  QFETCH(QSizeF, pageMm);
  QFETCH(QString, first);
  if (layout.impose == Impose::Barcode && !barcodesAvailable()) QSKIP("this build makes no barcodes");
  ProgramOnOwnFs fs;
  if (!fs.ready()) QSKIP("cannot mount a file system of the test's own");
  // The window as the program builds it there: the same layouts folder and user folders.
  StartupEnv env;
  env.programDir = fs.root();
  env.driveRoot = fs.root() + "/";
  env.configDir = fs.home() + "/.config";
  env.dataDir = fs.home() + "/.local/share";
  const QString name = "番号";

  ScriptedMessageBoxes boxes;
  {
    Form1 form(env, makeQtPrinterDevice());
    QCOMPARE(form.LayoutFolder, fs.layouts());
    author(form, layout);
    if (QTest::currentTestFailed()) return;
    form.TextOPEN->setText(name);
    QString error;
    QVERIFY2(writeLayoutFile(form, form.LayoutFolder + name, &error), qPrintable(error));
    ExtensionFile ext;
    ext.values = form.imposePanel().extension();
    if (!ext.values.isOff())
      QVERIFY2(writeCompanionExtension(form.LayoutFolder, name.toUtf8(), ext, &error), qPrintable(error));
  }
  const QString path = fs.layouts() + name;
  if (Edit(edit) != Edit::None) {
    // A companion file records the contents it was saved with: it is written again for them.
    const QByteArray bytes = edited(readBytes(path), Edit(edit));
    QVERIFY(writeBytes(path, bytes));
    QCOMPARE(layout.impose, Impose::None);
  }

  // (a) Opened in a new window from the file panel and printed to a PDF file.
  const QString fromWindow = fs.work("window") + "/番号.pdf";
  {
    Form1 form(env, makeQtPrinterDevice());
    form.show();
    form.TextOPEN->setText(name);
    form.filePanel().OpenLayoutFile();
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
    QCOMPARE(form.imposePanel().extension().isOff(), layout.impose == Impose::None);
    for (qsizetype i = 0; i + 1 < options.size(); i += 2) {
      QLineEdit* box = options[i] == "--start"    ? form.TextStart
                       : options[i] == "--sheets" ? form.TextMai
                       : options[i] == "--prefix" ? form.TextHead
                                                  : nullptr;
      QVERIFY2(box, qPrintable(options[i]));
      box->setText(options[i + 1]);
    }
    QCOMPARE(printFromWindow(form, fromWindow), 1);
    // With no print service the printer dialog says at its first showing that no printer is
    // connected, and the user goes on to the PDF entry; nothing else is said.
    for (const ShownMessage& m : boxes.shown)
      QVERIFY2(m.text.startsWith("プリンタが接続されていないか"), qPrintable(m.text));
  }

  // (b) The real program, by the layout's name.
  const QString fromProgram = fs.work("program") + "/番号.pdf";
  QProcessEnvironment penv = fs.environment();
  penv.insert("CUPS_SERVER", work_.filePath("no-service.sock"));
  const auto r = fs.run(QStringList{"--print", name, "--pdf", fromProgram, "--no-ledger"} + options, penv);
  QVERIFY(r.finished);
  QVERIFY2(r.code == 0, qPrintable(r.err));
  QVERIFY2(r.err.isEmpty(), qPrintable(r.err));

  // The same pages: count, boxes, texts, words where they lie, and the drawing itself.
  const QList<PdfPage> w = readPdfPages(fromWindow), p = readPdfPages(fromProgram);
  QCOMPARE(w.size(), pages);
  constexpr double ptPerMm = 72 / 25.4;
  QVERIFY2(qAbs(w[0].widthPt - pageMm.width() * ptPerMm) < 1 && qAbs(w[0].heightPt - pageMm.height() * ptPerMm) < 1,
           qPrintable(QStringLiteral("%1 x %2 pt").arg(w[0].widthPt).arg(w[0].heightPt)));
  QVERIFY2(w[0].text.startsWith(first), qPrintable(w[0].text));
  QCOMPARE(p.size(), w.size());
  QCOMPARE(pageBoxes(fromProgram), pageBoxes(fromWindow));
  for (int i = 0; i < w.size(); ++i) {
    QCOMPARE(p[i].rotation, w[i].rotation);
    QCOMPARE(p[i].text, w[i].text);
    QCOMPARE(wordsText(pdfWords(fromProgram, i + 1)), wordsText(pdfWords(fromWindow, i + 1)));
  }
  const QList<QByteArray> wc = pageContents(fromWindow), pc = pageContents(fromProgram);
  QCOMPARE(wc.size(), w.size());
  QCOMPARE(pc.size(), wc.size());
  for (int i = 0; i < wc.size(); ++i) {
    QVERIFY(!wc[i].isEmpty());
    QVERIFY2(pc[i] == wc[i], qPrintable(QStringLiteral("page %1 draws differently").arg(i + 1)));
  }
}

QTEST_MAIN(TestCliWindow)
#include "tst_cli_window.moc"

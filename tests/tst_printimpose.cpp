// Several numbers per sheet through the test print service: the main window's print command
// with a 2 x 3 layout, a stub to each number, two sheets cut and stacked. Every text must come
// out where the plan puts it, carrying the number of its place in the cut-and-stack order.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPushButton>

#include "app/commandline.h"
#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "cups/cupstest.h"
#include "files/layoutfile.h"
#include "layout/imposepanel.h"
#include "printing/formprt.h"
#include "printing/qtprinterdevice.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;

struct Word {
  int page = 0;
  QString text;
  QRectF box;  // mm from the page's top-left corner
};

// The words pdftotext -bbox finds, page by page.
QList<Word> readWords(const QString& pdf) {
  QList<Word> words;
  const QString html = runTool("pdftotext", {"-bbox", pdf, "-"});
  static const QRegularExpression pageRx(QStringLiteral("<page "));
  static const QRegularExpression wordRx(QStringLiteral(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  const QStringList pages = html.split(pageRx);
  for (int p = 1; p < pages.size(); ++p) {
    for (auto it = wordRx.globalMatch(pages[p]); it.hasNext();) {
      const auto m = it.next();
      words.append({p, m.captured(5),
                    QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) / kPtPerMm,
                           QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()) / kPtPerMm)});
    }
  }
  return words;
}

// Where pdftotext puts a word's box for a text whose line box starts at `at` (mm): across from
// the pen's start by the text's advance; up and down from the baseline by the font's ascent
// and descent as the printed PDF states them, which are those of the box around all the
// glyphs the document uses (`alphabet`), as the PDF device measures them.
QRectF wordBoxMm(const QString& family, double points, const QString& text, QPointF at,
                 const QString& alphabet) {
  QTemporaryDir dir;
  QPdfWriter writer(dir.filePath("metrics.pdf"));
  writer.setResolution(1200);
  QFont font(family);
  font.setPointSizeF(points);
  const QFontMetricsF fm(font, &writer);
  QRectF glyphs;
  for (QChar c : alphabet) glyphs |= fm.tightBoundingRect(QString(c));
  const double mm = 25.4 / 1200;
  const double baseline = at.y() + fm.ascent() * mm;
  return QRectF(QPointF(at.x(), baseline + glyphs.top() * mm),
                QPointF(at.x() + fm.horizontalAdvance(text) * mm, baseline + glyphs.bottom() * mm));
}

QString rectText(const QRectF& r) {
  return QStringLiteral("(%1, %2)-(%3, %4)")
      .arg(r.left(), 0, 'f', 2).arg(r.top(), 0, 'f', 2).arg(r.right(), 0, 'f', 2)
      .arg(r.bottom(), 0, 'f', 2);
}

}  // namespace

class TestPrintImpose : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void ticketsCutAndStacked();
  void commandLineReadsTheCompanion();
};

void TestPrintImpose::initTestCase() {
  if (!haveTestPrintService()) QSKIP("the test print service is not running (run through ctest)");
}

void TestPrintImpose::ticketsCutAndStacked() {
  const QString queue = QStringLiteral("jxtest-a");
  const QString title = uniqueJobTitle("printimpose");
  QtPrinterOptions options;
  options.documentName = title;
  TempEnv env;
  Form1 form(env.env, makeQtPrinterDevice(options));
  form.show();

  // A4 portrait; No. and three digits at 29 pt; 1 up by 1 on two sheets.
  form.ComboP->setCurrentIndex(0);
  form.TextHead->setText("No.");
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("3"));
  form.TextStart->setText("1");
  form.TextStep->setText("1");
  form.TextMai->setText("2");
  form.TextLIchi[0]->setText("20");
  form.TextLIchi[1]->setText("30");
  const QString family = form.ComboFont->currentText();
  ImposePanel& p = form.imposePanel();
  p.TextCols->setText("2");
  p.TextRows->setText("3");
  p.TextPitch[0]->setText("95");
  p.TextPitch[1]->setText("85.5");
  p.ComboOrder->setCurrentIndex(1);
  p.CheckStub[0]->setChecked(true);
  p.TextStubX[0]->setText("4.5");
  p.TextStubY[0]->setText("22");
  p.TextStubSize[0]->setText("14");
  QCOMPARE(p.itemsOffSheet(), 0);

  setModalHook([&](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    dialog->ComboPrt->setCurrentIndex(dialog->ComboPrt->findText(queue));
    dialog->ComboPSL->setCurrentIndex(0);  // Auto-1: A4 ends with OffsetX = OffsetY = -3
    QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
  });
  ScriptedMessageBoxes boxes;
  QTest::mousePress(form.CommandOption[4], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[4], Qt::LeftButton);
  setModalHook(nullptr);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));

  const QString pdf = waitForCupsPdf(queue, title);
  QVERIFY2(!pdf.isEmpty(), qPrintable(title));
  if (qEnvironmentVariableIsSet("JX_KEEP_PDF_DIR"))
    QFile::copy(pdf, qEnvironmentVariable("JX_KEEP_PDF_DIR") + "/" + QFileInfo(pdf).fileName());
  QCOMPARE(runTool("pdfinfo", {pdf}).contains(QRegularExpression(R"(Pages:\s+2\b)")), true);

  // The plan: the printable corner of jxtest-a's A4 lies 12 pt, 18 pt in; each number's line
  // box at OffsetX + X + column × 95, OffsetY + Y + row × 85.5; its stub 4.5 mm right and
  // 22 mm down, in 14 pt. Cut-and-stack over two sheets: place k of sheet i carries 2k + i.
  const QPointF corner(12 / kPtPerMm, 18 / kPtPerMm);
  QList<Word> expected;
  for (int sheet = 1; sheet <= 2; ++sheet) {
    for (int place = 0; place < 6; ++place) {
      const QString text = QStringLiteral("No.%1").arg(2 * place + sheet, 3, 10, QChar(u'0'));
      const QPointF at = corner + QPointF(-3 + 20 + (place % 2) * 95.0, -3 + 30 + (place / 2) * 85.5);
      const QString used = QStringLiteral("No.0123456789");
      expected.append({sheet, text, wordBoxMm(family, 29, text, at, used)});
      expected.append({sheet, text, wordBoxMm(family, 14, text, at + QPointF(4.5, 22), used)});
    }
  }
  QList<Word> words = readWords(pdf);
  QCOMPARE(words.size(), expected.size());
  // Each expected text is found once, on its page, within 0.3 mm of its place.
  double worst = 0;
  for (const Word& e : expected) {
    int found = -1;
    for (int i = 0; i < words.size(); ++i) {
      const Word& w = words[i];
      if (w.page == e.page && w.text == e.text &&
          qAbs(w.box.left() - e.box.left()) <= 0.3 && qAbs(w.box.top() - e.box.top()) <= 0.3 &&
          qAbs(w.box.right() - e.box.right()) <= 0.3 && qAbs(w.box.bottom() - e.box.bottom()) <= 0.3) {
        found = i;
        worst = qMax(worst, qMax(qMax(qAbs(w.box.left() - e.box.left()), qAbs(w.box.top() - e.box.top())),
                                 qMax(qAbs(w.box.right() - e.box.right()), qAbs(w.box.bottom() - e.box.bottom()))));
        break;
      }
    }
    if (found < 0) {
      QString near;
      for (const Word& w : words)
        if (w.page == e.page && w.text == e.text) near += " " + rectText(w.box);
      QFAIL(qPrintable(QStringLiteral("page %1 %2 expected at %3; found at%4")
                           .arg(e.page).arg(e.text, rectText(e.box), near.isEmpty() ? " none" : near)));
    }
    words.removeAt(found);
  }
  QVERIFY(words.isEmpty());
  qInfo("24 texts on 2 pages, largest distance from the plan %.3f mm", worst);
}

// The command line reads a layout into the window's controls, its companion folder's
// extension with it: to a PDF file, 2 x 1 cut and stacked; a damaged extension file prints one
// number per sheet and says so. (The default layout stands at X 100: the second column,
// 80 mm to the left, at 20.)
void TestPrintImpose::commandLineReadsTheCompanion() {
  TempEnv t;
  QString folder;
  {
    Form1 form(t.env);
    form.TextHead->setText("No.");
    form.ComboKeta->setCurrentText("3");
    folder = form.LayoutFolder;
    QString error;
    QVERIFY2(writeLayoutFile(form, folder + "tix", &error), qPrintable(error));
    QVERIFY2(writeLayoutFile(form, folder + "worn", &error), qPrintable(error));
  }
  QVERIFY(QDir(folder).mkdir("tix.files"));
  QVERIFY(QDir(folder).mkdir("worn.files"));
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  QVERIFY(write(folder + "tix.files/extension.txt",
                "columns = 2\npitch_x = -80\norder = cut-and-stack\nstub1 = on\nstub1_y = 20\n"));
  QVERIFY(write(folder + "worn.files/extension.txt", "columns = many\n"));
  QDir().mkpath(t.path("out"));

  for (const QString& name : {QStringLiteral("tix"), QStringLiteral("worn")}) {
    const QString pdf = t.path("out/" + name + ".pdf");
    QStringList out, err;
    CommandOutput o;
    o.out = [&](const QString& text) { out << text; };
    o.err = [&](const QString& text) { err << text; };
    QString why;
    const std::optional<CommandLine> cl =
        parseCommandLine({"--print", name, "--sheets", "3", "--pdf", pdf}, &why);
    QVERIFY2(cl, qPrintable(why));
    if (name == "worn") {
      // Unattended, a damaged companion file would print another layout than the one saved:
      // the warning is given and nothing is printed.
      QCOMPARE(runCommandLine(*cl, t.env, o), kExitFailed);
      QVERIFY(out.isEmpty());
      QCOMPARE(err.size(), 1);
      QVERIFY2(err[0].contains("worn.files/extension.txt"), qPrintable(err[0]));
      QVERIFY2(err[0].endsWith("印刷しませんでした。"), qPrintable(err[0]));
      QVERIFY(!QFileInfo::exists(pdf));
      continue;
    }
    QCOMPARE(runCommandLine(*cl, t.env, o), kExitOk);
    QStringList pages;
    for (int i = 1; i <= 3; ++i) {
      const QString n = QString::number(i);
      QStringList words = runTool("pdftotext", {"-f", n, "-l", n, pdf, "-"}).simplified().split(' ');
      words.sort();
      pages << words.join(' ');
    }
    // Place 0 carries 1 2 3 down the pile, place 1 carries 4 5 6; each with its stub.
    QCOMPARE(pages, (QStringList{"No.001 No.001 No.004 No.004", "No.002 No.002 No.005 No.005",
                                 "No.003 No.003 No.006 No.006"}));
    QVERIFY(err.isEmpty());
    // The summary names the run's first and last numbers: six of them on three sheets.
    QCOMPARE(out.size(), 1);
    QVERIFY2(out[0].contains(QStringLiteral("番号 No.001～No.006")), qPrintable(out[0]));
  }
}

QTEST_MAIN(TestPrintImpose)
#include "tst_printimpose.moc"

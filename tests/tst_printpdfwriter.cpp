// The program's own PDF writer: every file valid and readable (qpdf, poppler, Ghostscript),
// fonts embedded once as subsets with the characters they print, the marks where Qt's PDF
// engine put them, the fallback glyphs Qt chose, and page sizes exact to the print service.
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "cups/cupstest.h"
#include "printing/printerdevice.h"
#include "printing/pdfwriter/pdfdocument.h"
#include "printing/qtprinterdevice.h"
#include "support/pdfpages.h"

using namespace jx;
using namespace jx::test;

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;

struct Tool {
  int exitCode = -1;
  QString out, err;
};

Tool run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  Tool t;
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return t;
  t.exitCode = p.exitCode();
  t.out = QString::fromUtf8(p.readAllStandardOutput());
  t.err = QString::fromUtf8(p.readAllStandardError());
  return t;
}

using Marks = std::function<void(PrinterDevice&)>;

// Writes a document through the printer device into `path`, by our writer or by Qt's engine.
// The page is a custom sheet of `sizeMm`.
QString writePdf(const QString& path, bool own, QSizeF sizeMm, const Marks& marks, int pages = 1,
                 qint16 orientation = 1) {
  QtPrinterOptions options;
  options.outputPdf = path;
  options.ownPdfWriter = own;
  auto dev = makeQtPrinterDevice(options);
  dev->setWidth(qint32(std::lround(sizeMm.width() * 1440 / 25.4)));
  dev->setHeight(qint32(std::lround(sizeMm.height() * 1440 / 25.4)));
  dev->setPaperSize(256);
  dev->setOrientation(orientation);
  dev->setScaleMode(6);
  for (int i = 0; i < pages; ++i) {
    if (i) dev->newPage();
    marks(*dev);
  }
  dev->endDoc();
  return dev->failed() ? dev->errorText() : QString();
}

// qpdf finds nothing wrong, and Ghostscript reads every page without a complaint.
QString validityProblems(const QString& pdf) {
  const Tool check = run("qpdf", {"--check", pdf});
  if (check.exitCode != 0 || check.out.contains("WARNING") || !check.err.isEmpty())
    return "qpdf: " + check.out + check.err;
  const Tool gs = run("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", pdf});
  if (gs.exitCode != 0 || gs.out.contains("rror") || gs.err.contains("rror"))
    return "gs: " + gs.out + gs.err;
  return {};
}

// Rows of pdffonts after its heading: name, type, ..., emb, sub, uni.
QStringList fontRows(const QString& pdf) {
  return run("pdffonts", {pdf}).out.split('\n', Qt::SkipEmptyParts).mid(2);
}

QImage renderGs(const QString& pdf, int dpi, const QString& dir) {
  const QString out = dir + "/gs-" + QString::number(dpi) + ".png";
  QFile::remove(out);
  run("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-dTextAlphaBits=4",
             "-dGraphicsAlphaBits=4", "-r" + QString::number(dpi), "-dFirstPage=1", "-dLastPage=1",
             "-sOutputFile=" + out, pdf});
  return QImage(out);
}

// Pixels inked in one picture and not in the other, against the ink of the first.
double inkDifference(const QImage& a, const QImage& b) {
  const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
  const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
  if (ga.size() != gb.size()) return 1e9;
  qint64 ink = 0, differ = 0;
  for (int y = 0; y < ga.height(); ++y) {
    const uchar* ra = ga.constScanLine(y);
    const uchar* rb = gb.constScanLine(y);
    for (int x = 0; x < ga.width(); ++x) {
      const bool ia = ra[x] < 128, ib = rb[x] < 128;
      ink += ia;
      differ += ia != ib;
    }
  }
  return ink ? double(differ) / double(ink) : (differ ? 1e9 : 0);
}

void drawText(PrinterDevice& d, const QString& font, float size, float x, float y, const QString& t) {
  d.setFontName(font);
  d.setFontSize(size);
  d.setCurrentX(x);
  d.setCurrentY(y);
  d.print(t);
}

// A text of `n` characters drawn from every kind a prefix may hold.
QString randomPrefix(QRandomGenerator& rng, int n) {
  static const struct {
    char32_t from, to;
  } pools[] = {
      {0x20, 0x7e},       {0xa0, 0x24f},      {0x300, 0x36f},     {0x370, 0x3ff},
      {0x400, 0x4ff},     {0x5d0, 0x5ea},     {0x620, 0x64a},     {0xe01, 0xe3a},
      {0x2000, 0x206f},   {0x2190, 0x23ff},   {0x2460, 0x27bf},   {0x3000, 0x30ff},
      {0x4e00, 0x9fff},   {0xff01, 0xff9f},   {0x1f300, 0x1faff}, {0x1, 0x10ffff},
  };
  QString out;
  while (out.size() < n) {
    const auto& p = pools[rng.bounded(int(std::size(pools)))];
    char32_t c = p.from + char32_t(rng.bounded(quint32(p.to - p.from + 1)));
    if ((c >= 0xd800 && c <= 0xdfff) || c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0xfffe ||
        c == 0xffff)
      continue;
    out.append(QString::fromUcs4(&c, 1));
  }
  return out;
}

}  // namespace

class TestPrintPdfWriter : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void filesAreValidAndSearchable_data();
  void filesAreValidAndSearchable();
  void randomPrefixesNeverBreakTheFile_data();
  void randomPrefixesNeverBreakTheFile();
  void inkWhereQtPutIt_data();
  void inkWhereQtPutIt();
  void fallbackGlyphIsQts();
  void fontsEmbeddedOnce();
  void glyphsFirstPrintedLateAreEmbedded();
  void pageSizeExact_data();
  void pageSizeExact();
  void customSheetThroughTheService_data();
  void customSheetThroughTheService();
  void everyQueueTakesTheFile();
  void pageStreamsInflateToWhatWasWritten_data();
  void pageStreamsInflateToWhatWasWritten();

 private:
  QTemporaryDir work_;
};

void TestPrintPdfWriter::initTestCase() {
  QVERIFY(work_.isValid());
  for (const char* tool : {"qpdf", "gs", "pdffonts", "pdftotext", "pdfinfo", "pdftoppm"})
    QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
}

void TestPrintPdfWriter::filesAreValidAndSearchable_data() {
  QTest::addColumn<QString>("font");
  QTest::addColumn<int>("style");  // 1 bold, 2 italic, 4 underline
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("found");  // what pdftotext gives, blanks left out
  QTest::newRow("OCR B number") << "OCRB" << 0 << "No.00012345" << "No.00012345";
  QTest::newRow("OCR B with a Japanese prefix") << "OCRB" << 0 << "番号No.00012345" << "番号No.00012345";
  QTest::newRow("IPAGothic sentence") << "IPAGothic" << 0 << "整理番号　ペルノア、テスト。" << "整理番号ペルノア、テスト。";
  QTest::newRow("bold italic underlined") << "OCRB" << 7 << "No.42 番号" << "No.42番号";
  QTest::newRow("IPAPGothic proportional kana") << "IPAPGothic" << 1 << "ﾊﾝｶｸ ｶﾅ ＡＢＣ" << "ﾊﾝｶｸｶﾅＡＢＣ";
  QTest::newRow("combining marks") << "IPAGothic" << 0 << QString::fromUtf8("e\u0301a\u0308 か\u3099") << QString();
  QTest::newRow("emoji") << "OCRB" << 0 << QString::fromUtf8("No.1 \U0001F600\U0001FAE8") << QString();
  QTest::newRow("control characters") << "OCRB" << 0 << QString::fromUtf16(u"No.\u0000\u0007\u001b#\u00ad1") << QString();
}

// Every file passes qpdf's check and Ghostscript, shows its fonts embedded as subsets with a
// character map, and gives back the printed characters.
void TestPrintPdfWriter::filesAreValidAndSearchable() {
  QFETCH(QString, font);
  QFETCH(int, style);
  QFETCH(QString, text);
  QFETCH(QString, found);
  const QString pdf = work_.filePath("valid.pdf");
  const QString error = writePdf(pdf, true, QSizeF(120, 60), [&](PrinterDevice& d) {
    d.setFontBold(style & 1);
    d.setFontItalic(style & 2);
    d.setFontUnderline(style & 4);
    drawText(d, font, 18, 5, 5, text);
    d.setForeColor(0x2040c0);
    drawText(d, font, 9, 5, 30, text);
  }, 3);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  const QString problems = validityProblems(pdf);
  QVERIFY2(problems.isEmpty(), qPrintable(problems));
  const QStringList fonts = fontRows(pdf);
  QVERIFY(!fonts.isEmpty());
  for (const QString& row : fonts) {
    QVERIFY2(row.contains(QRegularExpression("^[A-Z]{6}\\+")), qPrintable(row));
    QVERIFY2(row.contains(QRegularExpression("\\syes\\s+yes\\s+yes\\s")), qPrintable(row));
  }
  if (!found.isEmpty()) {
    for (int page = 1; page <= 3; ++page) {
      QString got = run("pdftotext", {"-raw", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"}).out;
      got.remove(QRegularExpression("\\s"));
      QCOMPARE(got, found + found);
    }
  }
}

void TestPrintPdfWriter::randomPrefixesNeverBreakTheFile_data() {
  QTest::addColumn<quint32>("seed");
  QTest::addColumn<QString>("font");
  for (quint32 seed = 1; seed <= 12; ++seed)
    QTest::newRow(qPrintable(QString("seed %1").arg(seed)))
        << seed << (seed % 3 == 0 ? "IPAGothic" : seed % 3 == 1 ? "OCRB" : "IPAPGothic");
}

// Prefixes of any characters at all (Japanese, marks, right-to-left scripts, emoji with and
// without a glyph, unassigned code points) always make a valid file.
void TestPrintPdfWriter::randomPrefixesNeverBreakTheFile() {
  QFETCH(quint32, seed);
  QFETCH(QString, font);
  QRandomGenerator rng(seed);
  const QString pdf = work_.filePath(QString("random-%1.pdf").arg(seed));
  QStringList texts;
  const QString error = writePdf(pdf, true, QSizeF(150, 80), [&](PrinterDevice& d) {
    const QString prefix = randomPrefix(rng, 1 + int(rng.bounded(24)));
    texts << prefix;
    d.setFontBold(rng.bounded(2));
    d.setFontItalic(rng.bounded(2));
    d.setFontUnderline(rng.bounded(2));
    drawText(d, font, 8 + float(rng.bounded(30)), 3, 3, prefix + QString("%1").arg(texts.size(), 8, 10, QChar('0')));
    drawText(d, font, 10, 3, 40, prefix);
    d.setFontBold(false);
    d.setFontItalic(false);
    d.setFontUnderline(false);
    drawText(d, "OCRB", 12, 3, 60, QString("%1").arg(texts.size(), 8, 10, QChar('0')));
  }, 6);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  const QString problems = validityProblems(pdf);
  QVERIFY2(problems.isEmpty(), qPrintable(problems + "\n" + texts.join(" | ")));
  for (const QString& row : fontRows(pdf))
    QVERIFY2(row.contains(QRegularExpression("\\syes\\s+yes\\s+yes\\s")), qPrintable(row));
  // The number printed after the prefixes is found on its page.
  for (int page = 1; page <= 6; ++page) {
    const QString got = run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"}).out;
    QVERIFY2(got.contains(QString("%1").arg(page, 8, 10, QChar('0'))), qPrintable(got));
  }
}

void TestPrintPdfWriter::inkWhereQtPutIt_data() {
  QTest::addColumn<int>("kind");
  QTest::newRow("OCR B number 29 pt") << 0;
  QTest::newRow("number with 番号 prefix") << 1;
  QTest::newRow("IPAGothic 12 pt and stub") << 2;
  QTest::newRow("bold, italic and underlined") << 3;
  QTest::newRow("colour, bars, line, ellipse") << 4;
  QTest::newRow("landscape page") << 5;
  QTest::newRow("numbers and stubs in turn, a white bar between") << 6;
}

// The same marks drawn by our writer and by Qt's PDF engine: rendered by poppler and by
// Ghostscript, the ink lies within 0.1 mm and the glyphs are the same.
void TestPrintPdfWriter::inkWhereQtPutIt() {
  QFETCH(int, kind);
  const Marks marks = [kind](PrinterDevice& d) {
    switch (kind) {
      case 0: drawText(d, "OCRB", 29, 10, 10, "No.00012345"); break;
      case 1: drawText(d, "OCRB", 29, 10, 10, "番号No.00012345"); break;
      case 2:
        drawText(d, "IPAGothic", 12, 10, 10, "整理番号 ペルノア No.12");
        drawText(d, "OCRB", 10.5f, 10, 25, "A-0001");
        break;
      case 3:
        d.setFontBold(true);
        drawText(d, "IPAGothic", 14, 10, 5, "太字 Bold");
        d.setFontBold(false);
        d.setFontItalic(true);
        drawText(d, "OCRB", 20, 10, 20, "No.123");
        d.setFontItalic(false);
        d.setFontUnderline(true);
        drawText(d, "OCRB", 20, 10, 35, "No.456");
        d.setFontUnderline(false);
        break;
      case 4:
        d.setForeColor(0x0000c0);
        drawText(d, "OCRB", 16, 10, 5, "No.7");
        for (int i = 0; i < 12; ++i) d.fillRect(10 + i * 1.3f, 25, 0.33f * (1 + i % 3), 12);
        d.drawLine(50, 25, 90, 40, 0.4f);
        d.drawEllipse(70, 15, 12, 6, 0.3f);
        break;
      case 5: drawText(d, "OCRB", 24, 30, 20, "No.98765"); break;
      case 6:
        // Texts of two sizes in turn, then a white bar over part of them and a text over the
        // bar: what was drawn before the bar lies under it, what came after above it.
        for (int i = 0; i < 2; ++i) {
          drawText(d, "OCRB", 20, 10 + i * 45, 5, "No.0000123" + QString::number(i));
          drawText(d, "OCRB", 9, 10 + i * 45, 16, "0000123" + QString::number(i));
        }
        d.setForeColor(0xffffff);
        d.fillRect(20, 3, 50, 16);
        d.setForeColor(0);
        drawText(d, "OCRB", 9, 30, 8, "00009999");
        drawText(d, "OCRB", 20, 10, 30, "No.00001240");
        break;
    }
  };
  const QSizeF size(110, 60);
  const qint16 orientation = kind == 5 ? 2 : 1;
  const QString own = work_.filePath("own.pdf"), qt = work_.filePath("qt.pdf");
  QString error = writePdf(own, true, size, marks, 1, orientation);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  error = writePdf(qt, false, size, marks, 1, orientation);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  QVERIFY(validityProblems(own).isEmpty());

  constexpr int kDpi = 600;
  const double pxPerMm = kDpi / 25.4;
  QTemporaryDir a(work_.filePath("aXXXXXX")), b(work_.filePath("bXXXXXX"));
  const QImage popplerOwn = renderPdfPage(own, 1, kDpi, a.path());
  const QImage popplerQt = renderPdfPage(qt, 1, kDpi, b.path());
  const QImage gsOwn = renderGs(own, kDpi, a.path());
  const QImage gsQt = renderGs(qt, kDpi, b.path());
  QVERIFY(!popplerOwn.isNull() && !popplerQt.isNull() && !gsOwn.isNull() && !gsQt.isNull());
  const struct {
    const char* renderer;
    const QImage& own;
    const QImage& qt;
  } pairs[] = {{"poppler", popplerOwn, popplerQt}, {"Ghostscript", gsOwn, gsQt}};
  for (const auto& p : pairs) {
    // Qt writes the sheet in whole points; ours is exact. Both start at the top-left corner.
    const QSize common = p.own.size().boundedTo(p.qt.size());
    const QImage o = p.own.copy(QRect(QPoint(0, 0), common));
    const QImage q = p.qt.copy(QRect(QPoint(0, 0), common));
    const QRectF inkOwn = inkMm(o, pxPerMm), inkQt = inkMm(q, pxPerMm);
    qInfo("%s: ours %s, Qt's %s, %.1f %% of the ink differs", p.renderer, qPrintable(rectText(inkOwn)),
          qPrintable(rectText(inkQt)), inkDifference(q, o) * 100);
    QVERIFY(!inkOwn.isEmpty());
    QVERIFY2(nearRect(inkOwn, inkQt, 0.1),
             qPrintable(QString("%1: ours %2, Qt's %3").arg(p.renderer, rectText(inkOwn), rectText(inkQt))));
    // The same glyphs: only their edges may fall on other pixels. Ghostscript renders the
    // TrueType outlines Qt converts the fonts to with other edges than the originals.
    const double most = p.renderer == QByteArrayLiteral("poppler") ? 0.05 : 0.25;
    QVERIFY2(inkDifference(q, o) < most, qPrintable(QString::number(inkDifference(q, o))));
  }
}

// A character the chosen font lacks is printed with the font Qt falls back on, glyph for glyph.
void TestPrintPdfWriter::fallbackGlyphIsQts() {
  const Marks marks = [](PrinterDevice& d) { drawText(d, "OCRB", 36, 5, 5, "番号"); };
  const QString own = work_.filePath("fb-own.pdf"), qt = work_.filePath("fb-qt.pdf");
  QVERIFY(writePdf(own, true, QSizeF(60, 30), marks).isEmpty());
  QVERIFY(writePdf(qt, false, QSizeF(60, 30), marks).isEmpty());
  const auto family = [](const QStringList& rows) {
    QStringList names;
    for (const QString& r : rows) names << r.section(' ', 0, 0).section('+', -1);
    return names;
  };
  const QStringList ownFonts = family(fontRows(own)), qtFonts = family(fontRows(qt));
  QCOMPARE(ownFonts.size(), 1);
  QCOMPARE(ownFonts, qtFonts);
  QVERIFY2(!ownFonts.first().startsWith("OCRB"), qPrintable(ownFonts.first()));
  QTemporaryDir a(work_.filePath("aXXXXXX")), b(work_.filePath("bXXXXXX"));
  const QImage o = renderPdfPage(own, 1, 600, a.path()), q = renderPdfPage(qt, 1, 600, b.path());
  const QSize common = o.size().boundedTo(q.size());
  const double differ = inkDifference(q.copy(QRect(QPoint(), common)), o.copy(QRect(QPoint(), common)));
  QVERIFY2(differ < 0.08, qPrintable(QString::number(differ)));
  // A glyph of another font in its place would differ in most of its ink.
  const QString mincho = work_.filePath("fb-other.pdf");
  QVERIFY(writePdf(mincho, true, QSizeF(60, 30), [](PrinterDevice& d) {
    drawText(d, "IPAMincho", 36, 5, 5, "番号");
  }).isEmpty());
  QTemporaryDir c(work_.filePath("cXXXXXX"));
  const QImage m = renderPdfPage(mincho, 1, 600, c.path());
  QVERIFY(inkDifference(q.copy(QRect(QPoint(), common)), m.copy(QRect(QPoint(), common))) > 0.3);
}

// A long run embeds each font program once, and only the glyphs it printed.
void TestPrintPdfWriter::fontsEmbeddedOnce() {
  const QString pdf = work_.filePath("many.pdf");
  int n = 0;
  QVERIFY(writePdf(pdf, true, QSizeF(210, 297), [&](PrinterDevice& d) {
    ++n;
    drawText(d, "OCRB", 29, 97, 97, QString("番号No.%1").arg(n, 8, 10, QChar('0')));
    drawText(d, "OCRB", 12, 97, 130, QString("%1").arg(n, 6, 10, QChar('0')));
  }, 2000).isEmpty());
  QVERIFY(validityProblems(pdf).isEmpty());
  const QStringList fonts = fontRows(pdf);
  QCOMPARE(fonts.size(), 2);  // OCR B and its fallback for 番号, at both sizes
  QCOMPARE(readPdfPages(pdf).size(), 2000);
  // The OCR B subset holds the dozen glyphs printed, not the whole program.
  const Tool show = run("qpdf", {"--show-npages", pdf});
  QCOMPARE(show.out.trimmed(), QString("2000"));
  const qint64 bytes = QFileInfo(pdf).size();
  qInfo("%lld bytes, %.0f a page", bytes, double(bytes) / 2000);
  QVERIFY(bytes < 2000 * 600 + 100000);
}

// The fonts' subsets are begun while the pages go on; a glyph first printed after that, on
// the second page, on the 11th just after the 10th began them again, or near the end, is in
// them all the same: each such page is inked as Qt inks it.
void TestPrintPdfWriter::glyphsFirstPrintedLateAreEmbedded() {
  const auto textOf = [](int page) {
    QString t = "No." + QString::number(page);
    if (page == 2) t += " B";
    if (page == 11) t += " 漢";
    if (page == 150) t += " Q字";
    if (page == 160) t += " Wか";
    return t;
  };
  int n = 0;
  const Marks marks = [&](PrinterDevice& d) { drawText(d, "OCRB", 20, 5, 5, textOf(++n)); };
  const QString own = work_.filePath("late-own.pdf"), qt = work_.filePath("late-qt.pdf");
  QVERIFY(writePdf(own, true, QSizeF(80, 30), marks, 160).isEmpty());
  n = 0;
  QVERIFY(writePdf(qt, false, QSizeF(80, 30), marks, 160).isEmpty());
  QVERIFY(validityProblems(own).isEmpty());
  for (int page : {2, 11, 150, 160}) {
    QTemporaryDir a(work_.filePath("aXXXXXX")), b(work_.filePath("bXXXXXX"));
    const QImage o = renderPdfPage(own, page, 600, a.path());
    const QImage q = renderPdfPage(qt, page, 600, b.path());
    QVERIFY(!o.isNull() && !q.isNull());
    const QSize common = o.size().boundedTo(q.size());
    const QImage oc = o.copy(QRect(QPoint(), common)), qc = q.copy(QRect(QPoint(), common));
    const double pxPerMm = 600 / 25.4;
    QVERIFY2(nearRect(inkMm(oc, pxPerMm), inkMm(qc, pxPerMm), 0.1),
             qPrintable(QString("page %1: ours %2, Qt's %3")
                            .arg(page)
                            .arg(rectText(inkMm(oc, pxPerMm)), rectText(inkMm(qc, pxPerMm)))));
    const double differ = inkDifference(qc, oc);
    QVERIFY2(differ < 0.05, qPrintable(QString("page %1: %2").arg(page).arg(differ)));
  }
}

void TestPrintPdfWriter::pageSizeExact_data() {
  QTest::addColumn<QSizeF>("mm");
  QTest::addColumn<int>("orientation");
  QTest::newRow("custom 120 x 235 mm") << QSizeF(120, 235) << 1;
  QTest::newRow("postcard 100 x 148 mm") << QSizeF(100, 148) << 1;
  QTest::newRow("long envelope 90 x 205 mm, landscape") << QSizeF(90, 205) << 2;
  QTest::newRow("odd tenths 123.4 x 56.7 mm") << QSizeF(123.4, 56.7) << 1;
}

// The page is written in fractional points: exact to far better than 0.05 mm.
void TestPrintPdfWriter::pageSizeExact() {
  QFETCH(QSizeF, mm);
  QFETCH(int, orientation);
  const QString pdf = work_.filePath("size.pdf");
  QVERIFY(writePdf(pdf, true, mm, [](PrinterDevice& d) { drawText(d, "OCRB", 12, 5, 5, "1"); }, 1,
                   qint16(orientation)).isEmpty());
  const QString box = run("pdfinfo", {"-box", pdf}).out;
  const QRegularExpressionMatch m =
      QRegularExpression("MediaBox:\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)").match(box);
  QVERIFY2(m.hasMatch(), qPrintable(box));
  const double w = (m.captured(3).toDouble() - m.captured(1).toDouble()) / kPtPerMm;
  const double h = (m.captured(4).toDouble() - m.captured(2).toDouble()) / kPtPerMm;
  const QSizeF want = orientation == 2 ? mm.transposed() : mm;
  QVERIFY2(qAbs(w - want.width()) < 0.05 && qAbs(h - want.height()) < 0.05,
           qPrintable(QString("%1 x %2 mm").arg(w).arg(h)));
}

void TestPrintPdfWriter::customSheetThroughTheService_data() {
  QTest::addColumn<int>("code");      // 256: custom
  QTest::addColumn<QSizeF>("mm");     // the custom size, or the driver's paper
  QTest::addColumn<QString>("media");  // as the page log records it
  // The service's filters take a custom medium in whole points, rounded down.
  QTest::newRow("custom 120 x 235 mm") << 256 << QSizeF(120, 235) << "Custom.119.95x234.95mm";
  QTest::newRow("the driver's whole-point postcard") << 43 << QSizeF(283 / kPtPerMm, 420 / kPtPerMm)
                                                    << "Postcard";
}

// Through the private print service: the medium the page log names, the page cups-pdf
// writes and the sheet asked for agree within 0.05 mm, and the number lands on it.
void TestPrintPdfWriter::customSheetThroughTheService() {
  if (!haveTestPrintService()) QSKIP("the test print service is not running (run through ctest)");
  QFETCH(int, code);
  QFETCH(QSizeF, mm);
  QFETCH(QString, media);
  const QString title = uniqueJobTitle("exact");
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  QVERIFY(dev->makeCurrent("jxtest-a"));
  if (code == 256) {
    dev->setWidth(qint32(std::lround(mm.width() * 1440 / 25.4)));
    dev->setHeight(qint32(std::lround(mm.height() * 1440 / 25.4)));
  }
  dev->setPaperSize(qint16(code));
  dev->setOrientation(1);
  dev->setScaleMode(6);
  QVERIFY2(dev->confirmPaper(), qPrintable(dev->errorText()));
  const QRectF printable = dev->pageAsSet().printableMm;
  drawText(*dev, "OCRB", 20, 20, 30, "No.00000001");
  dev->endDoc();
  QVERIFY2(!dev->failed(), qPrintable(dev->errorText()));
  const QString pdf = waitForCupsPdf("jxtest-a", title);
  QVERIFY(!pdf.isEmpty());

  // printer user job [time] page copies billing host job-name media sides
  QString logged;
  QFile log(qEnvironmentVariable("JX_CUPS_OUT") + "/../log/page_log");
  for (int i = 0; i < 100 && logged.isEmpty(); ++i, QThread::msleep(100)) {
    if (!log.open(QIODevice::ReadOnly)) continue;
    for (const QString& line : QString::fromUtf8(log.readAll()).split('\n')) {
      const QStringList f = line.split(' ', Qt::SkipEmptyParts);
      if (f.size() >= 4 && f[f.size() - 3] == title) logged = f[f.size() - 2];
    }
    log.close();
  }
  QCOMPARE(logged, media);
  // The medium the page log names, in mm.
  QSizeF loggedMm = mm;
  const QRegularExpressionMatch custom = QRegularExpression("^Custom\\.([\\d.]+)x([\\d.]+)mm$").match(logged);
  if (custom.hasMatch()) loggedMm = QSizeF(custom.captured(1).toDouble(), custom.captured(2).toDouble());
  const QString box = run("pdfinfo", {"-box", pdf}).out;
  const QRegularExpressionMatch m =
      QRegularExpression("MediaBox:\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)").match(box);
  QVERIFY2(m.hasMatch(), qPrintable(box));
  const double w = (m.captured(3).toDouble() - m.captured(1).toDouble()) / kPtPerMm;
  const double h = (m.captured(4).toDouble() - m.captured(2).toDouble()) / kPtPerMm;
  qInfo("page log %s (%.3f x %.3f mm), page %.3f x %.3f mm, asked %.3f x %.3f mm", qPrintable(logged),
        loggedMm.width(), loggedMm.height(), w, h, mm.width(), mm.height());
  QVERIFY2(qAbs(w - loggedMm.width()) < 0.05 && qAbs(h - loggedMm.height()) < 0.05,
           qPrintable(QString("%1 x %2 mm").arg(w).arg(h)));
  // Within a tenth of a millimetre of the sheet asked for (a custom one rounded down).
  QVERIFY2(qAbs(w - mm.width()) < 0.1 && qAbs(h - mm.height()) < 0.1,
           qPrintable(QString("%1 x %2 mm").arg(w).arg(h)));
  // The number starts 20 mm from the printable area's left edge, as asked (the word starts at
  // the pen).
  const QList<PdfWord> words = pdfWords(pdf, 1);
  QCOMPARE(words.size(), 1);
  const double left = words[0].boxPt.left() / kPtPerMm - printable.left();
  QVERIFY2(qAbs(left - 20) < 0.05, qPrintable(QString::number(left)));

  const QList<PdfPage> pages = readPdfPages(pdf);
  QCOMPARE(pages.size(), 1);
  QCOMPARE(pages[0].text, QString("No.00000001"));
}

// The print service's filters take our file on every test queue: the job comes out with its
// pages, its texts and its fonts.
void TestPrintPdfWriter::everyQueueTakesTheFile() {
  if (!haveTestPrintService()) QSKIP("the test print service is not running (run through ctest)");
  QStringList titles;
  for (const QString& queue : cupsQueues()) {
    const QString title = uniqueJobTitle("queue");
    titles << title;
    QtPrinterOptions options;
    options.documentName = title;
    auto dev = makeQtPrinterDevice(options);
    QVERIFY(dev->makeCurrent(queue));
    dev->setPaperSize(9);
    dev->setOrientation(1);
    dev->setScaleMode(6);
    QVERIFY2(dev->confirmPaper(), qPrintable(queue + ": " + dev->errorText()));
    for (int page = 1; page <= 2; ++page) {
      if (page > 1) dev->newPage();
      dev->setForeColor(page == 1 ? 0 : 0x0000ff);
      drawText(*dev, "OCRB", 29, 50, 50, QString("番号No.%1").arg(page, 8, 10, QChar('0')));
      dev->fillRect(50, 80, 20, 5);
    }
    dev->endDoc();
    QVERIFY2(!dev->failed(), qPrintable(queue + ": " + dev->errorText()));
  }
  for (int i = 0; i < titles.size(); ++i) {
    const QString queue = cupsQueues()[i];
    const QString pdf = waitForCupsPdf(queue, titles[i]);
    QVERIFY2(!pdf.isEmpty(), qPrintable(queue));
    const QList<PdfPage> pages = readPdfPages(pdf);
    QCOMPARE(pages.size(), 2);
    for (int page = 1; page <= 2; ++page) {
      QString text = pages[page - 1].text;
      text.remove(' ');
      QVERIFY2(text.contains(QString("No.%1").arg(page, 8, 10, QChar('0'))), qPrintable(queue + ": " + text));
    }
    QVERIFY2(!fontRows(pdf).isEmpty(), qPrintable(queue));
  }
}

QTEST_MAIN(TestPrintPdfWriter)
// The quick deflate used for pages' content, read back by zlib (through qUncompress, which
// takes the expected size before the stream): every length and distance code, matches cut at
// the longest length and the window's end, incompressible bytes and the edges of the input.
void TestPrintPdfWriter::pageStreamsInflateToWhatWasWritten_data() {
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<bool>("shrinks");
  QTest::newRow("empty") << QByteArray() << false;
  QTest::newRow("one byte") << QByteArray("q") << false;
  QTest::newRow("three bytes") << QByteArray("abc") << false;
  QTest::newRow("four same") << QByteArray(4, 'x') << false;
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(char(i));
  QTest::newRow("every byte value twice") << all + all << true;
  QTest::newRow("one byte 1000 times") << QByteArray(1000, '\0') << true;
  QTest::newRow("259 bytes then a change") << QByteArray(259, 'a') + "b" + QByteArray(259, 'a') << true;
  // Every match length from 4 to 258 and distances of every size class.
  QByteArray lengths;
  QRandomGenerator rng(7);
  for (int len = 4; len <= 258; ++len) {
    QByteArray piece;
    for (int k = 0; k < len; ++k) piece.append(char(rng.bounded(256)));
    lengths += piece + QByteArray(int(rng.bounded(1, 40)), '#') + piece;
  }
  QTest::newRow("every length") << lengths << true;
  QByteArray distances;
  for (int d = 1; d <= 32768; d = d * 2 + 1) {
    QByteArray piece;
    for (int k = 0; k < 12; ++k) piece.append(char(rng.bounded(256)));
    QByteArray gap;
    for (int k = 0; k < d; ++k) gap.append(char(rng.bounded(256)));
    distances += piece + gap + piece;
  }
  QTest::newRow("every distance class") << distances << false;
  // A repeat farther back than the window may reach is written again.
  QByteArray far;
  QByteArray piece;
  for (int k = 0; k < 64; ++k) piece.append(char(rng.bounded(256)));
  far += piece;
  for (int k = 0; k < 40000; ++k) far.append(char(rng.bounded(256)));
  far += piece;
  QTest::newRow("beyond the window") << far << false;
  QByteArray noise;
  for (int k = 0; k < 5000; ++k) noise.append(char(rng.bounded(256)));
  QTest::newRow("noise") << noise << false;
  // The check value's sums at their largest: every byte 255, over more than one chunk of
  // sixteen-byte steps, with a tail that is no whole step.
  QTest::newRow("all ones, 11,111 bytes") << QByteArray(11111, char(0xff)) << true;
  QByteArray tails;
  for (int k = 0; k < 5552 * 2 + 15; ++k) tails.append(char(255 - rng.bounded(4)));
  QTest::newRow("high bytes, a chunk's length and more") << tails << false;
  QByteArray page;
  for (int i = 0; i < 40; ++i)
    page += "/F1 " + QByteArray(i % 2 ? "12" : "28.98") + " Tf\n141.74 23.75 Td(" +
            QByteArray::number(i * 7919 % 100000000).rightJustified(16, '0') + ")Tj\n";
  QTest::newRow("a page of numbers") << page << true;
}

void TestPrintPdfWriter::pageStreamsInflateToWhatWasWritten() {
  QFETCH(QByteArray, data);
  QFETCH(bool, shrinks);
  QByteArray packed;
  jx::pdf::quickDeflate(data.constData(), data.size(), packed);
  QVERIFY(packed.size() >= 6);
  const quint32 n = quint32(data.size());
  QByteArray sized;
  sized.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
  sized += packed;
  const QByteArray back = qUncompress(sized);
  QCOMPARE(back.size(), data.size());
  QVERIFY(back == data);
  // Fixed codes: at most 9 bits a byte, plus the header and the check value.
  QVERIFY(packed.size() <= data.size() + data.size() / 8 + 8);
  if (shrinks) QVERIFY2(packed.size() < data.size() * 3 / 4, QByteArray::number(packed.size()));
}

#include "tst_printpdfwriter.moc"

/*
 * Runs poppler's command-line tools, parses their output into page sizes, words and ink boxes, and
 * computes from font metrics where glyphs should lie. Every external call goes through tool(),
 * which reports failure only as an empty string, so readPdfPages and pdfWords then find no matches
 * and return empty lists. inkMm builds on inkPixels, and the remaining helpers turn, print and
 * compare rectangles.
 */
#include "support/pdfpages.h"

#include <QFontMetricsF>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace jx::test {

namespace {

QString tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // waitForFinished also returns false when the program could not be started, so a tool that is
  // not installed ends here too.
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

QList<PdfPage> readPdfPages(const QString& pdf) {
  QList<PdfPage> pages;
  const QString info = tool("pdfinfo", {"-f", "1", "-l", "99999", pdf});
  // The page range makes pdfinfo number its lines, which these patterns need: "Page 1 size: 595.28
  // x 841.89 pts" gives 595.28 and 841.89.
  static const QRegularExpression sizeRx(R"(Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts)");
  static const QRegularExpression rotRx(R"(Page\s+(\d+) rot:\s+(\d+))");
  for (auto it = sizeRx.globalMatch(info); it.hasNext();) {
    const auto m = it.next();
    pages.append({m.captured(2).toDouble(), m.captured(3).toDouble(), 0, {}});
  }
  // Rotations come on lines of their own, so they are matched to the pages by number: page 1 is
  // index 0, and a number outside the list is ignored.
  for (auto it = rotRx.globalMatch(info); it.hasNext();) {
    const auto m = it.next();
    const int i = m.captured(1).toInt() - 1;
    if (i >= 0 && i < pages.size()) pages[i].rotation = m.captured(2).toInt();
  }
  for (int i = 0; i < pages.size(); ++i) {
    const QString n = QString::number(i + 1);
    // The "-" sends the text to standard output. simplified() reduces the runs of spaces made by
    // -layout, the line breaks and the closing form feed to single spaces.
    pages[i].text = tool("pdftotext", {"-f", n, "-l", n, "-layout", pdf, "-"}).simplified();
  }
  return pages;
}

QImage renderPdfPage(const QString& pdf, int page, int dpi, const QString& dir) {
  const QString n = QString::number(page);
  const QString base = dir + "/page" + n + "-" + QString::number(dpi);
  // -singlefile keeps pdftoppm from adding a page number to the name and -gray makes it write a
  // .pgm, so the result is exactly base + ".pgm".
  tool("pdftoppm", {"-r", QString::number(dpi), "-gray", "-f", n, "-l", n, "-singlefile", pdf, base});
  return QImage(base + ".pgm");
}

QRect inkPixels(const QImage& image) {
  // The box starts inside out, so the first dark pixel sets all four edges; r is still -1 at the
  // end only when no pixel was dark.
  int l = image.width(), t = image.height(), r = -1, b = -1;
  // One byte per pixel in this format, which lets row[x] be read as the grey value.
  const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
  for (int y = 0; y < g.height(); ++y) {
    const uchar* row = g.constScanLine(y);
    for (int x = 0; x < g.width(); ++x) {
      if (row[x] < 128) {
        l = qMin(l, x); r = qMax(r, x); t = qMin(t, y); b = qMax(b, y);
      }
    }
  }
  if (r < 0) return {};
  return QRect(QPoint(l, t), QPoint(r, b));
}

QRectF inkMm(const QImage& image, double pxPerMm) {
  const QRect px = inkPixels(image);
  if (px.isNull()) return {};
  // right() and bottom() name the last inked pixel, so 1 is added to reach its far edge: pixels 10
  // to 19 at 10 px/mm give 1.0 to 2.0 mm.
  return QRectF(QPointF(px.left() / pxPerMm, px.top() / pxPerMm),
                QPointF((px.right() + 1) / pxPerMm, (px.bottom() + 1) / pxPerMm));
}

QList<PdfWord> pdfWords(const QString& pdf, int page) {
  const QString n = QString::number(page);
  const QString html = tool("pdftotext", {"-f", n, "-l", n, "-bbox", pdf, "-"});
  // The raw string needs its own delimiter because the pattern itself contains )" several times.
  static const QRegularExpression wordRx(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  QList<PdfWord> words;
  for (auto it = wordRx.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    words.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                        QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
  }
  return words;
}

QRectF glyphBoxMm(const QString& family, double points, const QString& text, QPointF at) {
  QTemporaryDir dir;
  QPdfWriter writer(dir.filePath("metrics.pdf"));
  // Set before the metrics are made, since they take the device's resolution; nothing is painted
  // on the writer.
  writer.setResolution(1200);
  QFont font(family);
  font.setPointSizeF(points);
  const QFontMetricsF fm(font, &writer);
  const QRectF tight = fm.tightBoundingRect(text);  // from the pen on the baseline
  const double mm = 25.4 / 1200;
  // tight.top() is negative above the baseline, and adding the ascent measures it from the top of
  // the line box instead. With ascent 500 and top -400, the glyphs start 100 units, about 2.12 mm,
  // below `at`.
  return QRectF(QPointF(at.x() + tight.left() * mm, at.y() + (fm.ascent() + tight.top()) * mm),
                QPointF(at.x() + tight.right() * mm, at.y() + (fm.ascent() + tight.bottom()) * mm));
}

QRectF turnedOntoSheet(const QRectF& r, double pageWidthMm) {
  // The right edge becomes the top, which keeps width and height positive: (10, 20)-(50, 30) on a
  // page 297 wide becomes (20, 247)-(30, 287).
  return QRectF(QPointF(r.top(), pageWidthMm - r.right()), QPointF(r.bottom(), pageWidthMm - r.left()));
}

QString rectText(const QRectF& r) {
  return QStringLiteral("(%1, %2)-(%3, %4)")
      .arg(r.left(), 0, 'f', 2).arg(r.top(), 0, 'f', 2).arg(r.right(), 0, 'f', 2)
      .arg(r.bottom(), 0, 'f', 2);
}

// Each edge is compared by itself, so the widths may differ by up to twice the tolerance.
bool nearRect(const QRectF& a, const QRectF& b, double tolerance) {
  return qAbs(a.left() - b.left()) <= tolerance && qAbs(a.top() - b.top()) <= tolerance &&
         qAbs(a.right() - b.right()) <= tolerance && qAbs(a.bottom() - b.bottom()) <= tolerance;
}

}  // namespace jx::test

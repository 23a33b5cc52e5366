#pragma once
// Reading printed PDFs back with poppler's tools: page sizes, texts, and where the ink lies.
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace jx::test {

struct PdfPage {
  double widthPt = 0, heightPt = 0;
  int rotation = 0;
  QString text;  // pdftotext -layout, simplified
};

// Pages of a PDF (pdfinfo, pdftotext); empty when poppler cannot read it.
QList<PdfPage> readPdfPages(const QString& pdf);
// Page `page` (from 1) rendered in grey at `dpi` by pdftoppm into `dir`.
QImage renderPdfPage(const QString& pdf, int page, int dpi, const QString& dir);
// Bounding box of the ink (pixels darker than mid grey) in pixels; empty when there is none.
QRect inkPixels(const QImage& image);
// The same in mm from the image's top-left corner, at `pxPerMm`.
QRectF inkMm(const QImage& image, double pxPerMm);
// The words of a page with their boxes in points (pdftotext -bbox).
struct PdfWord {
  QString text;
  QRectF boxPt;
};
QList<PdfWord> pdfWords(const QString& pdf, int page);
// Where the glyphs of `text` lie, in mm, when the top-left corner of its line box is at `at`
// (mm): the tight bounding box of the glyphs on a 1200 dpi PDF device.
QRectF glyphBoxMm(const QString& family, double points, const QString& text, QPointF at);
// A landscape page turned counter-clockwise onto its portrait sheet: (x, y) on the page is
// (y, W - x) on the sheet, W the page's width.
QRectF turnedOntoSheet(const QRectF& r, double pageWidthMm);
QString rectText(const QRectF& r);
bool nearRect(const QRectF& a, const QRectF& b, double tolerance);

}  // namespace jx::test

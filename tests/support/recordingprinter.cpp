/*
 * Stands in for a printer by turning each device operation into a line of `calls`, in order,
 * without drawing anything. Setting and drawing operations go through begin() first, which starts
 * a new document if the last was closed. The position setters feed x_ and y_ to print(), and a
 * simulated failure is kept in error_, which failed() and confirmPaper() read.
 */
#include "support/recordingprinter.h"

#include "common/numtext.h"

namespace jx::test {

RecordingPrinter::RecordingPrinter() = default;

// Filters by prefix, and also drops rectangles, lines and ellipses. "ScaleWidth?", "EndDoc" and
// "AbortDoc" stay in the result.
QStringList RecordingPrinter::settings() const {
  QStringList out;
  for (const QString& c : calls) {
    if (c.startsWith(u"CurrentX ") || c.startsWith(u"CurrentY ") || c.startsWith(u"Print ") ||
        c.startsWith(u"Rect ") || c.startsWith(u"Line ") || c.startsWith(u"Ellipse ") ||
        c == u"NewPage")
      continue;
    out << c;
  }
  return out;
}

// An unknown name leaves the current printer as it was. Neither outcome adds a line to `calls`.
bool RecordingPrinter::makeCurrent(const QString& name) {
  if (!names.contains(name)) return false;
  current = name;
  return true;
}

void RecordingPrinter::setPaperSize(qint16 code) {
  begin();
  calls << QStringLiteral("PaperSize %1").arg(code);
  // The refused code is already recorded by now. The error lasts through later operations until a
  // new document begins.
  if (refusePaper != 0 && code == refusePaper)
    error_ = QStringLiteral("paper %1 is not supported").arg(code);
}
void RecordingPrinter::setWidth(qint32 twips) {
  begin();
  calls << QStringLiteral("Width %1").arg(twips);
}
void RecordingPrinter::setHeight(qint32 twips) {
  begin();
  calls << QStringLiteral("Height %1").arg(twips);
}
void RecordingPrinter::setOrientation(qint16 o) {
  begin();
  calls << QStringLiteral("Orientation %1").arg(o);
}
void RecordingPrinter::setScaleMode(qint16 m) {
  begin();
  calls << QStringLiteral("ScaleMode %1").arg(m);
}
// The question mark sets this query apart from the settings. The answer is the fixed
// reportedScaleWidth, whatever paper or scale mode was set.
float RecordingPrinter::scaleWidth() {
  begin();
  calls << QStringLiteral("ScaleWidth?");
  return reportedScaleWidth;
}
void RecordingPrinter::setForeColor(qint32 c) {
  begin();
  calls << QStringLiteral("ForeColor %1").arg(c);
}
void RecordingPrinter::setFontName(const QString& n) {
  begin();
  calls << QStringLiteral("FontName ") + n;
}
void RecordingPrinter::setFontSize(float p) {
  begin();
  calls << QStringLiteral("FontSize ") + numberText(p);
}
void RecordingPrinter::setFontBold(bool on) {
  begin();
  calls << QStringLiteral("FontBold %1").arg(int(on));
}
void RecordingPrinter::setFontItalic(bool on) {
  begin();
  calls << QStringLiteral("FontItalic %1").arg(int(on));
}
void RecordingPrinter::setFontUnderline(bool on) {
  begin();
  calls << QStringLiteral("FontUnderline %1").arg(int(on));
}
void RecordingPrinter::setCurrentX(float mm) {
  begin();
  x_ = mm;
  calls << QStringLiteral("CurrentX ") + numberText(mm);
}
void RecordingPrinter::setCurrentY(float mm) {
  begin();
  y_ = mm;
  calls << QStringLiteral("CurrentY ") + numberText(mm);
}
void RecordingPrinter::print(const QString& text) {
  begin();
  calls << QStringLiteral("Print ") + text;
  // Printing does not move x_ or y_, so two prints with no new position between them are recorded
  // at the same place.
  printed.append({text, x_, y_});
  // `printed` is not cleared between documents, so failAtPrint counts over all of them. The
  // failing text is still recorded, and the error is set before onPrint, so the callback already
  // sees failed().
  if (failAtPrint != 0 && printed.size() == failAtPrint) error_ = QStringLiteral("printer gone");
  if (onPrint) onPrint(int(printed.size()));
}
void RecordingPrinter::fillRect(float x, float y, float w, float h) {
  begin();
  calls << QStringLiteral("Rect %1 %2 %3 %4")
               .arg(numberText(x), numberText(y), numberText(w), numberText(h));
}
void RecordingPrinter::drawLine(float x1, float y1, float x2, float y2, float pen) {
  begin();
  calls << QStringLiteral("Line %1 %2 %3 %4 %5")
               .arg(numberText(x1), numberText(y1), numberText(x2), numberText(y2), numberText(pen));
}
void RecordingPrinter::drawEllipse(float cx, float cy, float rx, float ry, float pen) {
  begin();
  calls << QStringLiteral("Ellipse %1 %2 %3 %4 %5")
               .arg(numberText(cx), numberText(cy), numberText(rx), numberText(ry), numberText(pen));
}
void RecordingPrinter::newPage() {
  begin();
  calls << QStringLiteral("NewPage");
}
// Does not call begin(), so an error from this document can still be read after it is closed; the
// next setting or drawing operation clears it.
void RecordingPrinter::endDoc() {
  calls << QStringLiteral("EndDoc");
  closed_ = true;
}
void RecordingPrinter::abortDoc() {
  calls << QStringLiteral("AbortDoc");
  closed_ = true;
}
void RecordingPrinter::begin() {
  // Within an open document nothing is reset, which makes a failure stick. A new document clears
  // only the error: calls, printed texts and position carry over.
  if (!closed_) return;
  closed_ = false;
  error_.clear();
}

}  // namespace jx::test

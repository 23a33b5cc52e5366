#include "support/recordingprinter.h"

#include "common/numtext.h"

namespace jx::test {

RecordingPrinter::RecordingPrinter() = default;

QStringList RecordingPrinter::settings() const {
  QStringList out;
  for (const QString& c : calls) {
    if (c.startsWith(u"CurrentX ") || c.startsWith(u"CurrentY ") || c.startsWith(u"Print ") ||
        c == u"NewPage")
      continue;
    out << c;
  }
  return out;
}

bool RecordingPrinter::makeCurrent(const QString& name) {
  if (!names.contains(name)) return false;
  current = name;
  return true;
}

void RecordingPrinter::setPaperSize(qint16 code) {
  calls << QStringLiteral("PaperSize %1").arg(code);
  if (refusePaper != 0 && code == refusePaper)
    error_ = QStringLiteral("paper %1 is not supported").arg(code);
}
void RecordingPrinter::setWidth(qint32 twips) { calls << QStringLiteral("Width %1").arg(twips); }
void RecordingPrinter::setHeight(qint32 twips) { calls << QStringLiteral("Height %1").arg(twips); }
void RecordingPrinter::setOrientation(qint16 o) { calls << QStringLiteral("Orientation %1").arg(o); }
void RecordingPrinter::setScaleMode(qint16 m) { calls << QStringLiteral("ScaleMode %1").arg(m); }
float RecordingPrinter::scaleWidth() {
  calls << QStringLiteral("ScaleWidth?");
  return reportedScaleWidth;
}
void RecordingPrinter::setForeColor(qint32 c) { calls << QStringLiteral("ForeColor %1").arg(c); }
void RecordingPrinter::setFontName(const QString& n) { calls << QStringLiteral("FontName ") + n; }
void RecordingPrinter::setFontSize(float p) { calls << QStringLiteral("FontSize ") + numberText(p); }
void RecordingPrinter::setFontBold(bool on) { calls << QStringLiteral("FontBold %1").arg(int(on)); }
void RecordingPrinter::setFontItalic(bool on) {
  calls << QStringLiteral("FontItalic %1").arg(int(on));
}
void RecordingPrinter::setFontUnderline(bool on) {
  calls << QStringLiteral("FontUnderline %1").arg(int(on));
}
void RecordingPrinter::setCurrentX(float mm) {
  x_ = mm;
  calls << QStringLiteral("CurrentX ") + numberText(mm);
}
void RecordingPrinter::setCurrentY(float mm) {
  y_ = mm;
  calls << QStringLiteral("CurrentY ") + numberText(mm);
}
void RecordingPrinter::print(const QString& text) {
  calls << QStringLiteral("Print ") + text;
  printed.append({text, x_, y_});
  if (failAtPrint != 0 && printed.size() == failAtPrint) error_ = QStringLiteral("printer gone");
  if (onPrint) onPrint(int(printed.size()));
}
void RecordingPrinter::newPage() { calls << QStringLiteral("NewPage"); }
void RecordingPrinter::endDoc() { calls << QStringLiteral("EndDoc"); }
void RecordingPrinter::abortDoc() { calls << QStringLiteral("AbortDoc"); }

}  // namespace jx::test

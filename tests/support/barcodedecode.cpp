/*
 * Lets barcode tests draw a sheet's bars into an image and read an image file back through the
 * zbarimg program. haveZbar tells the cases apart when zbarDecode's list is empty: no program, a
 * failed run or no symbol.
 */
#include "support/barcodedecode.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

namespace jx::test {

bool haveZbar() { return !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(); }

QStringList zbarDecode(const QString& imagePath) {
  QProcess p;
  // --raw: the values alone, one a line; exit status 4 means no symbol was found.
  p.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), imagePath});
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return {};
  QString out = QString::fromUtf8(p.readAllStandardOutput());
  if (out.endsWith(QLatin1Char('\n'))) out.chop(1);
  // Splitting an empty text would give one empty value.
  if (out.isEmpty()) return {};
  return out.split(QLatin1Char('\n'));
}

QImage drawRects(const SheetMarks& marks, double pxPerMm, double marginMm) {
  QRectF box;
  for (const SheetMark& m : marks)
    if (m.kind == SheetMark::Kind::Rect) box |= QRectF(m.x, m.y, m.width, m.height);
  box.adjust(-marginMm, -marginMm, marginMm, marginMm);
  QImage img(qCeil(box.width() * pxPerMm), qCeil(box.height() * pxPerMm), QImage::Format_Grayscale8);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(pxPerMm, pxPerMm);
  // Follows the scale, so the shift is in millimetres.
  p.translate(-box.topLeft());
  for (const SheetMark& m : marks)
    if (m.kind == SheetMark::Kind::Rect) p.fillRect(QRectF(m.x, m.y, m.width, m.height), Qt::black);
  return img;
}

QChar janCheckDigit(const QString& d) {
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (d[i].unicode() - '0') * (i % 2 ? 3 : 1);
  // For 490123456789 the sum is 24 + 3 * 34 = 126, giving 4; the outer % 10 turns 10 into 0.
  return QChar(u'0' + (10 - sum % 10) % 10);
}

}  // namespace jx::test

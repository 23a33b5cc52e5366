/*
 * Draws the sample number on the preview and sizes it to its text. Font setters go through
 * applyFont and setLabelText goes straight to autoSize, which resizes the label and then emits
 * changed(). Position setters go through reposition, which turns the kept millimetres into pixels
 * and emits the same signal. The free functions give the same font, text and pixel size without a
 * widget, so their steps have to stay in line with the constructor and the setters.
 */
#include "layout/numberlabel.h"

#include "common/numtext.h"

#include "common/units.h"
#include "layout/swatch.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <cmath>

namespace jx {

QFont numberLabelFont(const QString& family, const QString& sizeText, bool bold, bool italic, bool underline) {
  // As the label's own font becomes it: OCR B at first, then each control's value.
  QFont f(QStringLiteral("OCRB"));
  f.setPointSizeF(11.25);
  f.setStyleStrategy(QFont::PreferMatch);
  f.setFamily(family);
  // Half the size for the preview: "20" gives 10 points. A size of 0 or less keeps the 11.25 set
  // above, as setSizePoints does on the label.
  if (const double points = valOf(sizeText) / 2.0; points > 0) f.setPointSizeF(points);
  f.setBold(bold);
  f.setItalic(italic);
  f.setUnderline(underline);
  return f;
}

QString numberLabelText(const QString& prefix, const QString& digitsText) {
  const int n = std::max(0, int(clampInt16(valOf(digitsText))));
  return prefix + QString(n, u'0');
}

QSize numberLabelPx(const QFont& font, const QString& text) {
  QFontMetricsF fm(font);
  const double ink = text.isEmpty() ? 0.0 : fm.boundingRect(text).right();
  // The wider of advance and ink, rounded up: 80.2 and 83.4 give 84 pixels. Empty text gives a
  // width of 1 with the font's full line height.
  const int w = std::max(1, int(std::ceil(std::max(fm.horizontalAdvance(text), ink))));
  const int h = std::max(1, int(std::ceil(fm.height())));
  return {w, h};
}

NumberLabel::NumberLabel(QWidget* previewInner) : QLabel(previewInner) {
  setObjectName(QStringLiteral("LabelNo"));
  setAutoFillBackground(true);  // opaque, in the button-face colour
  setBackgroundRole(QPalette::Button);
  setForegroundRole(QPalette::WindowText);  // a Button background would otherwise draw in ButtonText
  setContentsMargins(0, 0, 0, 0);
  setMargin(0);
  setIndent(0);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);  // a prefix such as "<b>" is text, as it is printed
  QFont f(QStringLiteral("OCRB"));
  f.setPointSizeF(11.25);
  f.setStyleStrategy(QFont::PreferMatch);
  applyFont(f);
  setTextColour(0);
  setLabelText(QStringLiteral("00000000"));
}

void NumberLabel::setLeftMm(float mm) {
  left_ = mm;
  reposition();
}

void NumberLabel::setTopMm(float mm) {
  top_ = mm;
  reposition();
}

float NumberLabel::widthMm() const { return float(pxToMm(width())); }
float NumberLabel::heightMm() const { return float(pxToMm(height())); }

void NumberLabel::setLabelText(const QString& t) {
  setText(t);
  autoSize();
}

// Like the other font setters, this changes one property on a copy of the current font, so size
// and styles set earlier are kept.
void NumberLabel::setTypeface(const QString& family) {
  QFont f = font();
  f.setFamily(family);
  applyFont(f);
}

void NumberLabel::setSizePoints(double points) {
  QFont f = font();
  // QFont refuses sizes of 0 or less, so such a value keeps the present size; the label is still
  // measured again and changed() still sent.
  if (points > 0) f.setPointSizeF(points);
  applyFont(f);
}

void NumberLabel::setBold(bool on) {
  QFont f = font();
  f.setBold(on);
  applyFont(f);
}

void NumberLabel::setItalic(bool on) {
  QFont f = font();
  f.setItalic(on);
  applyFont(f);
}

void NumberLabel::setUnderline(bool on) {
  QFont f = font();
  f.setUnderline(on);
  applyFont(f);
}

void NumberLabel::setTextColour(qint32 value) {
  // The value is kept as given, so textColour() returns it without a trip through QColor.
  colour_ = value;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, colourFromValue(value));
  setPalette(p);
  // A colour does not alter the size, so autoSize is not needed and the signal is sent from here.
  emit changed();
}

void NumberLabel::mousePressEvent(QMouseEvent* event) {
  QPointF p = event->position();
  emit mouseDown(event->button(), event->modifiers(), pxToTwips(p.x()), pxToTwips(p.y()));
  // Accepted, so the press does not go on to the preview widget under the label as well.
  event->accept();
}

void NumberLabel::applyFont(const QFont& f) {
  setFont(f);
  autoSize();
}

void NumberLabel::autoSize() {
  resize(numberLabelPx(font(), text()));
  // Sent after the resize, so a listener that reads widthMm() or heightMm() gets the new size; it
  // is sent even when the size came out the same.
  emit changed();
}

void NumberLabel::reposition() {
  // Only the pixel position is rounded. left_ and top_ keep their exact values, so repeated moves
  // do not add up rounding errors. Setting left and then top sends two signals, the first with the
  // old top still in place.
  move(int(std::lround(mmToPx(left_))), int(std::lround(mmToPx(top_))));
  emit changed();
}

}  // namespace jx

/*
 * Packs and unpacks colours, and keeps a swatch's exact value in a dynamic property because the
 * style sheet holds only its low 24 bits.
 */
#include "layout/swatch.h"

#include <QPalette>
#include <QVariant>
#include <QWidget>

namespace jx {

QColor colourFromValue(qint32 value) {
  // Unsigned, so that shifts bring in no sign bits: 0xFF8000 gives red 0, green 128, blue 255.
  quint32 v = quint32(value);
  return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

qint32 valueFromColour(const QColor& c) { return qint32(c.red() | (c.green() << 8) | (c.blue() << 16)); }

// A swatch never given a colour yields 0.
qint32 swatchColour(const QWidget* swatch) { return swatch->property("jxColour").toInt(); }

void setSwatchColour(QWidget* swatch, qint32 value) {
  swatch->setProperty("jxColour", value);
  QColor c = colourFromValue(value);
  swatch->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #808080; }")
                            .arg(c.name()));
}

}  // namespace jx

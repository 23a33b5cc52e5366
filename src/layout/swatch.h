#pragma once
// The colour swatch button CommandCol holds the text colour as its background colour.
#include <QColor>
#include <QtGlobal>

class QWidget;

namespace jx {

// Colours are 24-bit values with red in the low byte, green in the middle, blue in the high byte.
QColor colourFromValue(qint32 value);  // only the low 24 bits count
qint32 valueFromColour(const QColor& colour);

// The swatch keeps the whole 32-bit value it was given (a hand-edited layout file may carry
// bits above the low 24) and paints itself in its low 24 bits.
qint32 swatchColour(const QWidget* swatch);
void setSwatchColour(QWidget* swatch, qint32 value);

}  // namespace jx

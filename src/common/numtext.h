#pragma once
// Numbers read from and written to text, the way the program's boxes and files hold them.
#include <QString>
#include <QStringView>
#include <optional>

namespace jx {

// Text read as a number: blanks, tabs and line feeds anywhere are dropped first; then
// sign, digits, point, digits, exponent (E or D). "&H" and "&O" give hexadecimal and
// octal; four hex digits or fewer (six octal digits up to 177777) are a signed 16-bit value.
// No numeric start gives 0. An exponent beyond the double range gives +-infinity.
double valOf(QStringView text);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double v);

// Rounded to a whole number and checked against the signed 16-bit or 32-bit range.
// Empty when the value lies outside the range (or is not a number): callers decide.
std::optional<qint16> toInt16(double v);
std::optional<qint32> toInt32(double v);

// Rounded and clamped into the range (NaN gives 0). For places that must have a value.
qint16 clampInt16(double v);
qint32 clampInt32(double v);

// Plain decimal, no leading zeros, a point only for a fraction, no trailing zeros.
// A double is written with 15 significant digits, a float with 7, so a single-precision
// result shows no binary noise (133.8, not 133.79999).
QString numberText(double v);
QString numberText(float v);
QString numberText(int v);
QString numberText(qint64 v);

// "0.0": one decimal, rounded, at least one digit before the point.
QString oneDecimalText(double v);

}  // namespace jx

#pragma once
// The text of one number: the prefix, then the value with at least `digits` digits.
#include <QString>
#include <QtGlobal>

namespace jx {

// Zeros on the left up to `digits`; a longer value is written whole; a negative value is a
// minus sign followed by its padded digits; 0 or fewer digits writes the value plainly.
QString NumberText(const QString& prefix, qint32 value, int digits);

}  // namespace jx

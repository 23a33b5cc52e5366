#include "layout/numbertext.h"

namespace jx {

QString NumberText(const QString& prefix, qint32 value, int digits) {
  // Magnitude in 64 bits so that the smallest 32-bit value keeps its digits.
  const qint64 v = value;
  const QString magnitude = QString::number(v < 0 ? -v : v);
  QString out;
  const qsizetype pad = digits > magnitude.size() ? digits - magnitude.size() : 0;
  out.reserve(prefix.size() + 1 + pad + magnitude.size());
  out += prefix;
  if (v < 0) out += u'-';
  out += QString(pad, u'0');
  out += magnitude;
  return out;
}

}  // namespace jx

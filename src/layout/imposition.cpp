#include "layout/imposition.h"

#include <limits>

namespace jx {

QPointF itemOffset(const LayoutExtension& ext, int place) {
  const int columns = qMax(1, ext.columns);
  return QPointF((place % columns) * ext.pitchX, (place / columns) * ext.pitchY);
}

qint64 itemNumberIndex(const LayoutExtension& ext, qint32 sheets, qint32 sheet, int place) {
  if (ext.cutAndStack) return qint64(place) * qint64(sheets) + (qint64(sheet) - 1);
  return (qint64(sheet) - 1) * qint64(ext.items()) + qint64(place);
}

bool runNumbersFit(qint32 start, qint32 inc, qint32 sheets, const LayoutExtension& ext) {
  if (sheets <= 0) return true;
  // sheets × items fits easily in 64 bits; inc times it may not.
  const qint64 last = qint64(sheets) * qint64(qMax(1, ext.items())) - 1;
  qint64 span = 0, end = 0;
  if (__builtin_mul_overflow(qint64(inc), last, &span) ||
      __builtin_add_overflow(qint64(start), span, &end))
    return false;
  return end >= std::numeric_limits<qint32>::min() && end <= std::numeric_limits<qint32>::max();
}

}  // namespace jx

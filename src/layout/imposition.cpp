/*
 * Places the items of a sheet, numbers them across a run and checks the sheet's parts against its
 * edges and each other. Placing and numbering share one place index, counted along the rows.
 * checkLayout takes finished rectangles, flags each part and through it its item, and returns
 * counts that layoutCheckText words for the panel. Nothing is kept between calls.
 */
#include "layout/imposition.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace jx {

// With 3 columns, place 4 is column 1 of row 1: one pitchX across, one pitchY down. A column count
// below 1 is taken as 1, which keeps the division from failing on 0.
QPointF itemOffset(const LayoutExtension& ext, int place) {
  const int columns = qMax(1, ext.columns);
  return QPointF((place % columns) * ext.pitchX, (place / columns) * ext.pitchY);
}

// For 10 sheets of 4 items, place 3 of sheet 2 has index 31 when cut and stacked (3 × 10 + 1) and
// 7 in sheet order (1 × 4 + 3).
qint64 itemNumberIndex(const LayoutExtension& ext, qint32 sheets, qint32 sheet, int place) {
  if (ext.cutAndStack) return qint64(place) * qint64(sheets) + (qint64(sheet) - 1);
  return (qint64(sheet) - 1) * qint64(ext.items()) + qint64(place);
}

bool runNumbersFit(qint32 start, qint32 inc, qint32 sheets, const LayoutExtension& ext) {
  if (sheets <= 0) return true;
  // sheets × items fits easily in 64 bits; inc times it may not.
  const qint64 last = qint64(sheets) * qint64(qMax(1, ext.items())) - 1;
  // The numbers run steadily up or down from start, itself 32 bits, so testing the last one is
  // enough: start 1, inc 1 and 10 sheets of 4 items end at 40.
  qint64 span = 0, end = 0;
  if (__builtin_mul_overflow(qint64(inc), last, &span) ||
      __builtin_add_overflow(qint64(start), span, &end))
    return false;
  return end >= std::numeric_limits<qint32>::min() && end <= std::numeric_limits<qint32>::max();
}

void PartCounts::add(PartKind kind) {
  switch (kind) {
    case PartKind::Number: ++numbers; break;
    case PartKind::Stub: ++stubs; break;
    case PartKind::Barcode: ++barcodes; break;
  }
}

namespace {

constexpr double kHairMm = 0.01;

bool overlaps(const QRectF& a, const QRectF& b) {
  const double w = qMin(a.right(), b.right()) - qMax(a.left(), b.left());
  const double h = qMin(a.bottom(), b.bottom()) - qMax(a.top(), b.top());
  return w > kHairMm && h > kHairMm;
}

QString kinds(const PartCounts& c) {
  QStringList out;
  if (c.numbers) out << QStringLiteral("番号 %1").arg(c.numbers);
  if (c.stubs) out << QStringLiteral("控え %1").arg(c.stubs);
  if (c.barcodes) out << QStringLiteral("バーコード %1").arg(c.barcodes);
  return out.join(QStringLiteral("、"));
}

}  // namespace

LayoutCheck checkLayout(const QList<ItemPart>& parts, int items, const QSizeF& sheetMm) {
  LayoutCheck check;
  check.items = items;
  const QRectF sheet(QPointF(-kHairMm, -kHairMm), sheetMm + QSizeF(2 * kHairMm, 2 * kHairMm));
  QList<bool> off(items, false), over(items, false);
  QList<bool> partOver(parts.size(), false);
  // Sorted by left edge, each part is compared only with those that start before it ends.
  QList<int> order(parts.size());
  for (int i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return parts[a].mm.left() < parts[b].mm.left(); });
  for (int i = 0; i < order.size(); ++i) {
    const QRectF& a = parts[order[i]].mm;
    for (int j = i + 1; j < order.size() && parts[order[j]].mm.left() < a.right() - kHairMm; ++j) {
      // Flags rather than counts, so a part lying on several others is counted once below.
      if (overlaps(a, parts[order[j]].mm)) partOver[order[i]] = partOver[order[j]] = true;
    }
  }
  for (int i = 0; i < parts.size(); ++i) {
    const ItemPart& p = parts[i];
    // A part whose item is outside 0 to items - 1 is still counted by kind, but has no item to
    // mark.
    const bool inItems = p.item >= 0 && p.item < items;
    if (!sheet.contains(p.mm)) {
      check.offSheet.add(p.kind);
      if (inItems) off[p.item] = true;
    }
    if (partOver[i]) {
      check.overlapping.add(p.kind);
      if (inItems) over[p.item] = true;
    }
  }
  check.itemsOffSheet = int(off.count(true));
  check.itemsOverlapping = int(over.count(true));
  return check;
}

QString layoutCheckText(const LayoutCheck& c) {
  if (c.ok()) return QStringLiteral("１枚に %1 個、すべて用紙に収まります").arg(c.items);
  QStringList lines;
  if (c.itemsOffSheet > 0)
    lines << QStringLiteral("１枚に %1 個のうち %2 個が用紙からはみ出します（%3）")
                 .arg(c.items).arg(c.itemsOffSheet).arg(kinds(c.offSheet));
  if (c.itemsOverlapping > 0)
    lines << QStringLiteral("１枚に %1 個のうち %2 個が重なっています（%3）")
                 .arg(c.items).arg(c.itemsOverlapping).arg(kinds(c.overlapping));
  return lines.join(u'\n');
}

// An item without parts gives a size of 0 × 0.
QSizeF itemExtent(const QList<ItemPart>& parts, int item) {
  QRectF box;
  for (const ItemPart& p : parts) {
    if (p.item != item) continue;
    box = box.isNull() ? p.mm : box.united(p.mm);
  }
  return box.size();
}

}  // namespace jx

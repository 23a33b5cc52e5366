#pragma once
// Where the items of a sheet lie and which number each carries, for a layout with several
// numbers per sheet. Places are counted from 0 along the rows (left to right, then the next
// row down); sheets from 1. Plain arithmetic on the extension's values.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtGlobal>

#include "layout/extension.h"

namespace jx {

// Columns and rows offered on the panel.
inline constexpr int kMostColumns = 20;
inline constexpr int kMostRows = 20;

// The place's offset in mm from the first item's number (place 0).
QPointF itemOffset(const LayoutExtension& ext, int place);

// How many numbers after the start the item at `place` of sheet `sheet` carries in a run of
// `sheets` sheets: the number is start + inc × this. Sheet order fills sheet 1 first;
// cut-and-stack numbers each place down the pile, so every pile is consecutive once cut.
qint64 itemNumberIndex(const LayoutExtension& ext, qint32 sheets, qint32 sheet, int place);

// The numbers of a whole run lie between start and start + inc × (sheets × items − 1); false
// when one of them leaves 32 bits. A run of no sheets has no numbers.
bool runNumbersFit(qint32 start, qint32 inc, qint32 sheets, const LayoutExtension& ext);

// A room left between items when 列 or 行 is raised from one with no pitch yet, mm.
inline constexpr double kItemGapMm = 5;

// One printed part of an item: its number, a stub or its barcode, as a rectangle in mm on the
// sheet (its top-left corner at 0, 0).
enum class PartKind { Number, Stub, Barcode };
struct ItemPart {
  PartKind kind = PartKind::Number;
  int item = 0;  // the place, from 0
  QRectF mm;
};

struct PartCounts {
  int numbers = 0, stubs = 0, barcodes = 0;
  int total() const { return numbers + stubs + barcodes; }
  void add(PartKind kind);
  friend bool operator==(const PartCounts&, const PartCounts&) = default;
};

// What the parts of a sheet do wrong: the items with a part that leaves the sheet or lies on
// another part, and those parts by kind.
struct LayoutCheck {
  int items = 0;
  int itemsOffSheet = 0;
  int itemsOverlapping = 0;
  PartCounts offSheet;
  PartCounts overlapping;
  bool ok() const { return itemsOffSheet == 0 && itemsOverlapping == 0; }
};

// Parts overlap when they share more than a hair (0.01 mm each way); a part leaves the sheet
// when any of it lies outside (the same hair allowed).
LayoutCheck checkLayout(const QList<ItemPart>& parts, int items, const QSizeF& sheetMm);

// The panel's line for a check: the fit when all is well, else what leaves the sheet and what
// overlaps, by kind.
QString layoutCheckText(const LayoutCheck& check);

// The size of one item (its number with its stubs and barcode) from its parts: the width and
// height of the rectangle that holds them all and the number's own corner.
QSizeF itemExtent(const QList<ItemPart>& parts, int item);

}  // namespace jx

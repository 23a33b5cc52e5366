#pragma once
// Where the items of a sheet lie and which number each carries, for a layout with several
// numbers per sheet. Places are counted from 0 along the rows (left to right, then the next
// row down); sheets from 1. Plain arithmetic on the extension's values.
#include <QPointF>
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

}  // namespace jx

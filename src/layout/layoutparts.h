#pragma once
// The parts of a sheet's items as the preview lays them out, for the check of overlaps and
// parts off the sheet: from the number label's place and look, the 面付け values and the
// barcodes. The panel checks the window's layout with these, the command line a layout read
// from its file.
#include <QFont>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "layout/barcode.h"
#include "layout/imposition.h"

namespace jx {

// Each item's number and its stubs on the sheet (mm), from the label's place and size on the
// preview (preview mm, half size), its font and text.
QList<ItemPart> numberAndStubParts(const LayoutExtension& ext, QPointF labelMm, QSizeF labelSizeMm,
                                   const QFont& labelFont, const QString& labelText);

// The numbers the preview's barcodes carry: those of sheet 1 of a run of these boxes' texts.
QStringList barcodePreviewTexts(const LayoutExtension& ext, const QString& prefix, const QString& startText,
                                const QString& stepText, const QString& sheetsText, const QString& digitsText);

// Where item `place`'s barcode stands on the preview (preview mm), and its part on the sheet:
// the bars, with the text under them when it is printed.
QPointF barcodePreviewPlace(const LayoutExtension& ext, int place, QPointF labelMm);
ItemPart barcodePart(const BarcodeResult& encoded, const BarcodeStyle& style, int place, QPointF previewPlaceMm);

// The barcode parts of every item whose number encodes (the others are told on the panel).
QList<ItemPart> barcodeParts(const LayoutExtension& ext, const QStringList& texts, QPointF labelMm);

}  // namespace jx

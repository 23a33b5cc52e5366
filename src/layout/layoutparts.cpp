/*
 * Works out the rectangles, in sheet millimetres, that numbers, stubs and barcodes take up. Label
 * positions come in at the preview's half scale and are doubled, while item, stub and barcode
 * offsets are already in sheet millimetres. For barcodes, barcodePreviewTexts makes the numbers
 * and barcodeParts encodes them, using barcodePreviewPlace and barcodePart to place the symbols.
 */
#include "layout/layoutparts.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "common/numtext.h"
#include "common/units.h"
#include "layout/numbertext.h"

namespace jx {

QList<ItemPart> numberAndStubParts(const LayoutExtension& ext, QPointF labelMm, QSizeF labelSizeMm,
                                   const QFont& labelFont, const QString& labelText) {
  // The preview is at half size.
  const double x0 = labelMm.x() * 2.0, y0 = labelMm.y() * 2.0;
  const QSizeF numberMm(labelSizeMm.width() * 2.0, labelSizeMm.height() * 2.0);
  QList<ItemPart> parts;
  for (int k = 0; k < ext.items(); ++k) {
    // Parts come out item by item, the number first and then its stubs that are on; k ties them to
    // their item in the later check.
    const QPointF at = QPointF(x0, y0) + itemOffset(ext, k);
    parts.append({PartKind::Number, k, QRectF(at, numberMm)});
    for (const StubStyle& stub : ext.stubs) {
      if (!stub.on) continue;
      QSizeF size = numberMm;
      // A stub with its own size is measured in the label's font at half that size and doubled: 12
      // points are measured at 6. Width and height are rounded up to whole pixels, at least 1, so
      // an empty text still has a rectangle.
      if (stub.fontSize > 0) {
        QFont f = labelFont;
        f.setPointSizeF(stub.fontSize / 2.0);
        const QFontMetricsF fm(f);
        size = QSizeF(pxToMm(std::max(1.0, std::ceil(fm.horizontalAdvance(labelText)))) * 2.0,
                      pxToMm(std::max(1.0, std::ceil(fm.height()))) * 2.0);
      }
      parts.append({PartKind::Stub, k, QRectF(at + QPointF(stub.dx, stub.dy), size)});
    }
  }
  return parts;
}

QStringList barcodePreviewTexts(const LayoutExtension& ext, const QString& prefix, const QString& startText,
                                const QString& stepText, const QString& sheetsText, const QString& digitsText) {
  const qint32 start = clampInt32(valOf(startText));
  const qint32 step = clampInt32(valOf(stepText));
  // An empty or zero sheet count is taken as one sheet, so the preview still has numbers to show.
  const qint32 sheets = qMax<qint32>(1, clampInt32(valOf(sheetsText)));
  const int digits = qMax<int>(0, clampInt16(valOf(digitsText)));
  QStringList texts;
  for (int place = 0; place < ext.items(); ++place) {
    // Summed in 64 bits and then held to the 32-bit range: start 2147483647 with step 1 gives
    // 2147483648 for index 1, which is shown as 2147483647.
    const qint64 n = qint64(start) + qint64(step) * itemNumberIndex(ext, sheets, 1, place);
    texts.append(NumberText(prefix, qint32(qBound(qint64(INT32_MIN), n, qint64(INT32_MAX))), digits));
  }
  return texts;
}

QPointF barcodePreviewPlace(const LayoutExtension& ext, int place, QPointF labelMm) {
  const QPointF d = itemOffset(ext, place);
  const BarcodeStyle& s = ext.barcode;
  // Only the offsets are halved, as labelMm is in preview mm already. Label at 10, item offset 50
  // and dx 6 give 38 here, which barcodePart doubles to 76 on the sheet.
  return {labelMm.x() + (d.x() + s.dx) / 2, labelMm.y() + (d.y() + s.dy) / 2};
}

ItemPart barcodePart(const BarcodeResult& encoded, const BarcodeStyle& style, int place, QPointF previewPlaceMm) {
  QSizeF size(encoded.symbol.width, encoded.symbol.height);
  if (style.humanText && !encoded.symbol.humanText.isEmpty()) {
    size.setWidth(qMax(size.width(), barcodeTextWidthMm(encoded.symbol.humanText)));
    size.rheight() += kBarcodeTextGapMm + ptToMm(kBarcodeTextPoints) * 1.2;
  }
  // The bars stay at the given place and wider text reaches out equally on both sides: bars of 30
  // mm over text of 36 mm start the rectangle 3 mm further left.
  const double left = previewPlaceMm.x() * 2.0 - (size.width() - encoded.symbol.width) / 2;
  return {PartKind::Barcode, place, QRectF(QPointF(left, previewPlaceMm.y() * 2.0), size)};
}

QList<ItemPart> barcodeParts(const LayoutExtension& ext, const QStringList& texts, QPointF labelMm) {
  QList<ItemPart> parts;
  if (ext.barcode.kind == BarcodeKind::None || !barcodesAvailable()) return parts;
  for (int place = 0; place < texts.size(); ++place) {
    const BarcodeResult r = encodeBarcode(texts[place], ext.barcode);
    // A number that does not encode adds no part, but the place still counts on, so the items
    // after it keep their own positions.
    if (r.ok()) parts.append(barcodePart(r, ext.barcode, place, barcodePreviewPlace(ext, place, labelMm)));
  }
  return parts;
}

}  // namespace jx

#pragma once
// Reading barcodes back with a real decoder (zbar's zbarimg), and finding where they lie.
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "printing/pagedraw.h"

namespace jx::test {

// Whether zbarimg is installed.
bool haveZbar();

// Every symbol zbarimg finds in the image file, one value each, in its order. Empty when it
// finds none.
QStringList zbarDecode(const QString& imagePath);

// The rectangles of `marks` (layout mm) drawn black on white at `pxPerMm`, with `marginMm` of
// white around their bounding box.
QImage drawRects(const SheetMarks& marks, double pxPerMm, double marginMm);

// The JAN check digit of twelve digits.
QChar janCheckDigit(const QString& twelveDigits);

}  // namespace jx::test

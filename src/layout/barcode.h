#pragma once
// A number text as a barcode: the symbol's modules as filled rectangles in millimetres, or the
// reason it cannot be made. The symbols come from libzint; without it only "none" is offered.
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "layout/barcodesizes.h"
#include "layout/extension.h"
#include "printing/pagedraw.h"

namespace jx {

// Whether this build can make barcodes at all.
bool barcodesAvailable();

// The kinds the barcode list offers, in its order, and their names as the user sees them.
QList<BarcodeKind> offeredBarcodeKinds();
QString barcodeKindName(BarcodeKind kind);

enum class BarcodeRefusal {
  None,
  Unavailable,   // this build has no barcode library
  Empty,         // no text
  NotDigits,     // JAN takes digits only
  WrongLength,   // JAN takes exactly 12 digits
  TooLong,       // more than the kind can hold
  BadCharacter,  // a character the kind cannot hold
  Failed,        // the library refused it for another reason
  BadSize,       // a module, bar height or QR side the symbol cannot be printed at
};

// Whether the sizes the style's kind uses lie within those.
bool barcodeSizesPrintable(const BarcodeStyle& style);
// The sizes the panel and the companion file take, as the user reads them.
QString barcodeSizeRangeText();

// The digits a JAN (EAN-13) takes: the library adds the 13th, the check digit.
inline constexpr int kJanDigits = 12;

// One symbol, its top-left corner at 0, 0.
struct BarcodeSymbol {
  QList<QRectF> bars;   // filled modules, mm; runs of modules merged into one rectangle
  double width = 0;     // mm, the bars only (no quiet zone)
  double height = 0;
  QString humanText;    // what is printed under it (JAN: with its check digit)
};

struct BarcodeResult {
  BarcodeRefusal refusal = BarcodeRefusal::None;
  QString detail;       // the library's own words, when it refused
  BarcodeSymbol symbol;
  bool ok() const { return refusal == BarcodeRefusal::None; }
};

// Encodes `text` exactly as given as the style's kind, scaled to the style's sizes. A kind of
// None gives an empty symbol.
BarcodeResult encodeBarcode(const QString& text, const BarcodeStyle& style);

// The message that refuses a run: names the number and the kind.
QString barcodeRefusalText(const QString& text, BarcodeKind kind, BarcodeRefusal refusal);

// The human-readable text's size in points and its gap below the bars in mm.
inline constexpr float kBarcodeTextPoints = 8.0f;
inline constexpr double kBarcodeTextGapMm = 0.5;
inline const QString kBarcodeTextFont = QStringLiteral("OCRB");

// The width in mm of the human-readable text as printed; 0 without a running application.
double barcodeTextWidthMm(const QString& text);

// Appends the marks of `symbol` with its top-left corner at x, y (layout mm): its bars and,
// when the style asks, the human-readable text centred under it.
void appendBarcodeMarks(const BarcodeSymbol& symbol, const BarcodeStyle& style, double x, double y,
                        SheetMarks& out);

// Encodes and appends the barcode of one number placed at numberX, numberY (the number's own
// place). Nothing is appended for a kind of None or a text the kind cannot take (the run
// refuses those before it starts).
void appendNumberBarcode(const BarcodeStyle& style, const QString& text, double numberX,
                         double numberY, SheetMarks& out);

// The numbers of a run, start + step × k for k = 0 … count − 1, that stand for every text
// length the run can print: the first, the last, and the first number of every count of digits
// and sign that occurs. A barcode kind takes every text of the run when it takes these: the
// prefix is the same on every page and the digits differ only in value.
QList<qint32> representativeNumbers(qint32 start, qint32 step, qint64 count);

}  // namespace jx

/*
 * Turns the text of a number into bars and a caption placed on a sheet. encodeBarcode checks the
 * sizes and the text, has libzint encode it and converts the module grid to rectangles in
 * millimetres; appendBarcodeMarks moves these to their place and adds the caption.
 * appendNumberBarcode does both for one number and drops a refused text silently, so a run has to
 * be checked beforehand, for which representativeNumbers picks a few numbers to try. Without
 * libzint the same functions exist, but encoding is refused.
 */
#include "layout/barcode.h"

#include <cmath>

#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <memory>

#ifdef JX_HAVE_ZINT
#include <zint.h>
#endif

namespace jx {

bool barcodesAvailable() {
#ifdef JX_HAVE_ZINT
  return true;
#else
  return false;
#endif
}

QList<BarcodeKind> offeredBarcodeKinds() {
  if (!barcodesAvailable()) return {BarcodeKind::None};
  return {BarcodeKind::None, BarcodeKind::Code128, BarcodeKind::Qr, BarcodeKind::Ean13};
}

QString barcodeKindName(BarcodeKind kind) {
  switch (kind) {
    case BarcodeKind::None: return QStringLiteral("なし");
    case BarcodeKind::Code128: return QStringLiteral("Code 128");
    case BarcodeKind::Qr: return QStringLiteral("QR コード");
    case BarcodeKind::Ean13: return QStringLiteral("JAN (EAN-13)");
  }
  return {};
}

bool barcodeSizesPrintable(const BarcodeStyle& style) {
  const auto within = [](double v, double least, double most) {
    // Both limits are allowed values; NaN and infinity are refused.
    return std::isfinite(v) && v >= least && v <= most;
  };
  // Only the sizes that the kind uses are tested, so a QR style passes whatever its module and bar
  // height hold.
  switch (style.kind) {
    case BarcodeKind::None: return true;
    case BarcodeKind::Qr: return within(style.size, kLeastQrSize, kMostBarcodeSize);
    case BarcodeKind::Code128:
    case BarcodeKind::Ean13:
      return within(style.module, kLeastBarcodeModule, kMostBarcodeModule) &&
             within(style.height, kLeastBarcodeHeight, kMostBarcodeSize);
  }
  return false;
}

QString barcodeSizeRangeText() {
  // Each arg() fills every copy of the lowest marker left, so %4 gives the upper limit of both the
  // bar height and the QR side.
  return QStringLiteral("細バー %1～%2 mm、高さ %3～%4 mm、QR %5～%4 mm")
      .arg(kLeastBarcodeModule)
      .arg(kMostBarcodeModule)
      .arg(kLeastBarcodeHeight)
      .arg(kMostBarcodeSize)
      .arg(kLeastQrSize);
}

QString barcodeRefusalText(const QString& text, BarcodeKind kind, BarcodeRefusal refusal) {
  const QString kind_ = barcodeKindName(kind);
  QString why;
  switch (refusal) {
    case BarcodeRefusal::None: return {};
    case BarcodeRefusal::Unavailable:
      return QStringLiteral("このプログラムはバーコードを作れません（libzint がありません）。");
    case BarcodeRefusal::Empty: why = QStringLiteral("番号の文字がありません。"); break;
    case BarcodeRefusal::NotDigits:
      why = QStringLiteral("JAN にできるのは数字だけです（%1 桁）。").arg(kJanDigits);
      break;
    case BarcodeRefusal::WrongLength:
      why = QStringLiteral("JAN にできるのは %1 桁の数字です（チェックデジットは自動で付きます）。")
                .arg(kJanDigits);
      break;
    case BarcodeRefusal::TooLong: why = QStringLiteral("文字数が多すぎます。"); break;
    case BarcodeRefusal::BadCharacter:
      why = QStringLiteral("%1 にできない文字が含まれています。").arg(kind_);
      break;
    case BarcodeRefusal::Failed: why = QStringLiteral("バーコードを作れませんでした。"); break;
    case BarcodeRefusal::BadSize:
      why = QStringLiteral("この大きさでは印刷できません（%1）。").arg(barcodeSizeRangeText());
      break;
  }
  // One arg() call with three texts fills the markers in a single pass. Chained calls would take a
  // "%2" inside the number's own text for a marker.
  return QStringLiteral("番号「%1」は %2 にできません。\n%3").arg(text, kind_, why);
}

#ifdef JX_HAVE_ZINT
namespace {

struct SymbolDeleter {
  // Lets unique_ptr free the symbol on every return path of encodeBarcode.
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

bool moduleSet(const zint_symbol& s, int row, int col) {
  // Modules are packed eight to a byte, lowest bit first: column 10 is bit 2 of byte 1.
  return (s.encoded_data[row][col >> 3] >> (col & 7)) & 1;
}

// The library's refusal codes as the user is told them.
BarcodeRefusal refusalOf(int code, const char* errtxt) {
  if (code == ZINT_ERROR_TOO_LONG) return BarcodeRefusal::TooLong;
  if (code == ZINT_ERROR_INVALID_DATA) {
    // Too much data for the largest symbol is reported as invalid data by some kinds.
    const QByteArray t(errtxt);
    if (t.contains("too long") || t.contains("Too long")) return BarcodeRefusal::TooLong;
    return BarcodeRefusal::BadCharacter;
  }
  return BarcodeRefusal::Failed;
}

}  // namespace
#endif

BarcodeResult encodeBarcode(const QString& text, const BarcodeStyle& style) {
  BarcodeResult result;
  if (style.kind == BarcodeKind::None) return result;
  // Sizes come before the library and the text, so BadSize is reported even in a build that cannot
  // encode.
  if (!barcodeSizesPrintable(style)) {
    result.refusal = BarcodeRefusal::BadSize;
    return result;
  }
#ifndef JX_HAVE_ZINT
  Q_UNUSED(text);
  result.refusal = BarcodeRefusal::Unavailable;
  return result;
#else
  if (text.isEmpty()) {
    result.refusal = BarcodeRefusal::Empty;
    return result;
  }
  int symbology = BARCODE_CODE128;
  switch (style.kind) {
    case BarcodeKind::None: return result;
    case BarcodeKind::Code128: symbology = BARCODE_CODE128; break;
    case BarcodeKind::Qr: symbology = BARCODE_QRCODE; break;
    case BarcodeKind::Ean13: {
      // The library also takes shorter texts (padded, or as EAN-8) and add-ons after "+":
      // only the exact twelve digits make the JAN that was asked for.
      symbology = BARCODE_EANX;
      for (QChar c : text) {
        // Compared with ASCII digits, so full-width digits are refused too. This runs before the
        // length tests: "12A" gives NotDigits, not WrongLength.
        if (c < u'0' || c > u'9') {
          result.refusal = BarcodeRefusal::NotDigits;
          return result;
        }
      }
      // A 13-digit text that already carries its check digit ends here as well.
      if (text.size() > kJanDigits) {
        result.refusal = BarcodeRefusal::TooLong;
        return result;
      }
      if (text.size() < kJanDigits) {
        result.refusal = BarcodeRefusal::WrongLength;
        return result;
      }
      break;
    }
  }

  std::unique_ptr<zint_symbol, SymbolDeleter> owned(ZBarcode_Create());
  if (!owned) {
    result.refusal = BarcodeRefusal::Failed;
    return result;
  }
  zint_symbol& s = *owned;
  s.symbology = symbology;
  s.input_mode = UNICODE_MODE;  // UTF-8 in; QR takes Japanese as its kanji mode
  s.show_hrt = 0;
  const QByteArray utf8 = text.toUtf8();
  // The length is in UTF-8 bytes, not characters: a kana counts as three.
  const int code = ZBarcode_Encode(&s, reinterpret_cast<const unsigned char*>(utf8.constData()),
                                   int(utf8.size()));
  // Codes below ZINT_ERROR are warnings; the symbol has been made and is used.
  if (code >= ZINT_ERROR) {
    result.refusal = refusalOf(code, s.errtxt);
    result.detail = QString::fromUtf8(s.errtxt);
    return result;
  }
  // The QR scale below divides by s.width, so an empty grid has to stop here.
  if (s.rows <= 0 || s.width <= 0) {
    result.refusal = BarcodeRefusal::Failed;
    return result;
  }

  BarcodeSymbol& sym = result.symbol;
  if (style.kind == BarcodeKind::Qr) {
    // The side is shared out among the modules: 21 modules at 21 mm make each 1 mm.
    const double m = style.size / s.width;
    sym.width = sym.height = style.size;
    // Runs of dark modules along each row; a run that the next rows repeat exactly grows
    // downwards instead of starting a rectangle of its own.
    struct Run { int x0, x1, y0, y1; };
    // open holds runs that reach down to the previous row, next those of the current row, done
    // those that can grow no more. In a QR corner, row 0 has the run 0 to 7 and row 1 the runs 0
    // to 1 and 6 to 7. The first run matches neither and goes to done; the run 0 to 1 then repeats
    // through row 5 and becomes one rectangle from y 1 to 6.
    QList<Run> open, next;
    QList<Run> done;
    for (int row = 0; row < s.rows; ++row) {
      next.clear();
      int col = 0;
      qsizetype k = 0;  // open runs are in rising x order
      while (col < s.width) {
        if (!moduleSet(s, row, col)) { ++col; continue; }
        int end = col;
        while (end < s.width && moduleSet(s, row, end)) ++end;
        while (k < open.size() && open[k].x0 < col) done.append(open[k++]);
        // Both ends must agree. An open run with the same start but another end stays at k until
        // the next dark run, or the end of the row, moves it to done.
        if (k < open.size() && open[k].x0 == col && open[k].x1 == end) {
          Run r = open[k++];
          r.y1 = row + 1;
          next.append(r);
        } else {
          next.append(Run{col, end, row, row + 1});
        }
        col = end;
      }
      while (k < open.size()) done.append(open[k++]);
      std::swap(open, next);
    }
    // Runs that touch the bottom edge have no later row to close them.
    done.append(open);
    sym.bars.reserve(done.size());
    for (const Run& r : done)
      sym.bars.append(QRectF(r.x0 * m, r.y0 * m, (r.x1 - r.x0) * m, (r.y1 - r.y0) * m));
    sym.humanText = text;
  } else {
    // Linear kinds: one row of modules, every bar the full height.
    const double m = style.module;
    // An EAN-13 symbol of 95 modules at 0.33 mm is 31.35 mm wide.
    sym.width = s.width * m;
    sym.height = style.height;
    int col = 0;
    while (col < s.width) {
      if (!moduleSet(s, 0, col)) { ++col; continue; }
      int end = col;
      while (end < s.width && moduleSet(s, 0, end)) ++end;
      sym.bars.append(QRectF(col * m, 0, (end - col) * m, style.height));
      col = end;
    }
    // For JAN the caption comes from the library, which has added the check digit: 490123456789
    // becomes 4901234567894.
    sym.humanText = style.kind == BarcodeKind::Ean13
                        ? QString::fromUtf8(reinterpret_cast<const char*>(s.text))
                        : text;
  }
  return result;
#endif
}

double barcodeTextWidthMm(const QString& text) {
  if (!qGuiApp) return 0;  // no font database without the application
  // Measured on a font of 1000 pixels to the em, whatever the screen: mm from the em in points.
  static const QFontMetricsF fm = [] {
    QFont f(kBarcodeTextFont);
    f.setPixelSize(1000);
    return QFontMetricsF(f);
  }();
  // The advance over 1000 is in ems; an em is 8 points, and 8 × 25.4 / 72 makes about 2.82 mm.
  return fm.horizontalAdvance(text) / 1000.0 * kBarcodeTextPoints * 25.4 / 72.0;
}

void appendBarcodeMarks(const BarcodeSymbol& symbol, const BarcodeStyle& style, double x, double y,
                        SheetMarks& out) {
  for (const QRectF& r : symbol.bars) {
    SheetMark m;
    m.kind = SheetMark::Kind::Rect;
    m.x = x + r.x();
    m.y = y + r.y();
    m.width = r.width();
    m.height = r.height();
    out.append(std::move(m));
  }
  if (style.humanText && !symbol.humanText.isEmpty()) {
    SheetMark t;
    t.kind = SheetMark::Kind::Text;
    // Centred under the bars; a text wider than the symbol starts at its left edge.
    t.x = x + qMax(0.0, (symbol.width - barcodeTextWidthMm(symbol.humanText)) / 2);
    t.y = y + symbol.height + kBarcodeTextGapMm;
    t.text = symbol.humanText;
    t.fontSize = kBarcodeTextPoints;
    t.fontName = kBarcodeTextFont;
    out.append(std::move(t));
  }
}

void appendNumberBarcode(const BarcodeStyle& style, const QString& text, double numberX,
                         double numberY, SheetMarks& out) {
  if (style.kind == BarcodeKind::None) return;
  const BarcodeResult r = encodeBarcode(text, style);
  if (!r.ok()) return;
  // dx and dy are offsets from the number's own position, not places on the sheet.
  appendBarcodeMarks(r.symbol, style, numberX + style.dx, numberY + style.dy, out);
}

QList<qint32> representativeNumbers(qint32 start, qint32 step, qint64 count) {
  QList<qint32> out;
  if (count <= 0) return out;
  // Works in 64 bits but stores 32, so the numbers of the run have to fit qint32. The search for
  // duplicates keeps each number once.
  const auto add = [&](qint64 v) {
    if (!out.contains(qint32(v))) out.append(qint32(v));
  };
  const qint64 first = start;
  const qint64 last = first + qint64(step) * (count - 1);
  add(first);
  add(last);
  // All numbers are equal here, and a step of 0 must not reach the divisions below.
  if (step == 0 || count == 1) return out;
  // Numbers of k digits: [10^(k-1), 10^k - 1] and their negatives (0 counts as one digit).
  const auto firstIn = [&](qint64 lo, qint64 hi) {
    // The first sheet whose number lies in [lo, hi], if any. The numbers run in a line.
    const auto ceilDiv = [](qint64 a, qint64 b) { return a / b + ((a % b != 0) && ((a > 0) == (b > 0))); };
    // i is the first index at or past the edge where the run enters the range: lo when rising, hi
    // when falling. From 12 by -5, the range 0 to 9 gives i = 1, the number 7.
    qint64 i;
    if (step > 0)
      i = first >= lo ? 0 : ceilDiv(lo - first, step);
    else
      i = first <= hi ? 0 : ceilDiv(first - hi, -qint64(step));
    if (i >= count) return;
    const qint64 v = first + qint64(step) * i;
    // A large step can jump over a range: from 95 by 1000, the range 100 to 999 gives i = 1, but
    // 1095 lies beyond it.
    if (v >= lo && v <= hi) add(v);
  };
  qint64 low = 1;
  // Ten digits cover qint32. Start 8, step 3 and count 5 add 8 and 20 first; the range 10 to 99
  // then adds 11, so the result is 8, 11, 20.
  for (int k = 1; k <= 10; ++k) {
    const qint64 high = low * 10 - 1;
    firstIn(k == 1 ? 0 : low, high);
    firstIn(-high, -low);
    low *= 10;
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace jx

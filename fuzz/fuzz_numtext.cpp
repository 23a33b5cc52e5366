// Text read as a number and the whole-number and text helpers, from any bytes (UTF-8 text).
#include "common/numtext.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const double v = jx::valOf(text);
  const double r = jx::roundHalfEven(v);
  if (std::isfinite(v)) {
    if (std::abs(r - v) > 0.5 || r != std::nearbyint(r)) __builtin_trap();
  }
  if (const auto i16 = jx::toInt16(v)) {
    if (double(*i16) != r || jx::clampInt16(v) != *i16) __builtin_trap();
  }
  if (const auto i32 = jx::toInt32(v)) {
    if (double(*i32) != r || jx::clampInt32(v) != *i32) __builtin_trap();
  }
  (void)jx::clampInt16(v);
  (void)jx::clampInt32(v);
  // A number written as text reads back as itself (15 significant digits).
  if (std::isfinite(v)) {
    const QString written = jx::numberText(v);
    const double back = jx::valOf(written);
    if (v == 0 ? back != 0 : std::abs(back - v) > std::abs(v) * 1e-14) __builtin_trap();
    if (written.contains(u'e') || written.contains(u'E')) {
      // Very large or small values: written, at least, as something that reads as a number.
    }
    (void)jx::oneDecimalText(v);
    (void)jx::numberText(float(v));
  }
  return 0;
}

/*
 * Reads numbers from free text, rounds them into integer ranges and writes them as plain decimal,
 * independent of the locale. valOf() collects the usable start of the text in a form
 * std::from_chars accepts and ignores what follows. The 16-bit and 32-bit functions share
 * roundHalfEven() and differ in whether a value out of range gives nothing or the nearest limit.
 * The floating-point numberText() overloads share significantText().
 */
#include "common/numtext.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace jx {

namespace {

bool isDropped(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }

double readRadix(const std::string& s, size_t pos, int radix) {
  // Hex: up to 4 digits is 16-bit signed, up to 8 is 32-bit signed, longer is read as is.
  // Octal: up to 177777 is 16-bit signed, up to 37777777777 is 32-bit signed.
  unsigned long long v = 0;
  int digits = 0;
  bool big = false;
  double bigValue = 0;
  for (; pos < s.size(); ++pos) {
    int d = -1;
    char c = s[pos];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    // The first character that is no digit of the radix ends the number: "&O189" is 1.
    if (d < 0 || d >= radix) break;
    ++digits;
    if (!big) {
      // Tests before multiplying, so v cannot wrap. From the digit that no longer fits, the value
      // goes on as a double, with that digit added below.
      if (v > (std::numeric_limits<unsigned long long>::max() - unsigned(d)) / unsigned(radix)) {
        big = true;
        bigValue = double(v);
      } else {
        v = v * unsigned(radix) + unsigned(d);
      }
    }
    if (big) bigValue = bigValue * radix + d;
  }
  if (digits == 0) return 0;
  if (big) return bigValue;
  // Leading zeros count for hex but not for octal. "&HFFFF" is -1, "&H0FFFF" has five digits and
  // is 65535, while "&O177777" and "&O0177777" are both -1.
  if (v <= 0xFFFF && (radix == 8 || digits <= 4)) return double(qint16(quint16(v)));
  if (v <= 0xFFFFFFFFull) return double(qint32(quint32(v)));
  return double(v);
}

}  // namespace

double valOf(QStringView text) {
  std::string s;
  s.reserve(size_t(text.size()));
  for (QChar c : text) {
    if (isDropped(c)) continue;
    // Only ASCII can take part in a number; anything else ends it.
    s.push_back(c.unicode() < 128 ? char(c.unicode()) : '\x01');
  }
  if (s.size() >= 2 && s[0] == '&') {
    char k = s[1];
    if (k == 'h' || k == 'H') return readRadix(s, 2, 16);
    if (k == 'o' || k == 'O') return readRadix(s, 2, 8);
    return 0;
  }
  size_t i = 0;
  std::string num;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // A plus sign is consumed but not copied, because std::from_chars does not accept one in
    // front.
    if (s[i] == '-') num.push_back('-');
    ++i;
  }
  size_t mantissaDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') { num.push_back(s[i++]); ++mantissaDigits; }
  if (i < s.size() && s[i] == '.') {
    size_t save = num.size();
    num.push_back('.');
    ++i;
    size_t frac = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { num.push_back(s[i++]); ++frac; }
    // A point without digits after it is taken back, so "5." is read as "5"; a lone "." has no
    // digits at all and gives 0 below.
    if (frac == 0) num.resize(save);
    mantissaDigits += frac;
  }
  if (mantissaDigits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    size_t j = i + 1;
    // D is rewritten as "e", the only exponent letter std::from_chars shares with it: "1D3" is
    // 1000.
    std::string ex = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ex.push_back(s[j++]);
    size_t expDigits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') { ex.push_back(s[j++]); ++expDigits; }
    // The exponent counts only with digits: "2E" and "2E+" are both 2.
    if (expDigits > 0) num += ex;
  }
  double v = 0;
  const char* b = num.data();
  const char* e = b + num.size();
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives 0; from_chars leaves v untouched.
    bool neg = num[0] == '-';
    size_t ePos = num.find('e');
    // The sign after "e" tells the two cases apart: "1E999" gives infinity and "-1E-999" gives
    // -0.0.
    bool negExp = ePos != std::string::npos && ePos + 1 < num.size() && num[ePos + 1] == '-';
    if (negExp) return neg ? -0.0 : 0.0;
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (r.ec != std::errc()) return 0;
  return v;
}

double roundHalfEven(double v) {
  if (!std::isfinite(v)) return v;
  double r = std::round(v);
  // An exact half, halved again, ends in .25 or .75 and so is never a tie itself. 2.5 goes through
  // 1.25 and 1 to 2; 3.5 goes through 1.75 and 2 to 4.
  if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
  return r;
}

std::optional<qint16> toInt16(double v) {
  double r = roundHalfEven(v);
  // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
  // Rounding comes first: 32767.4 passes as 32767, 32767.5 becomes 32768 and gives nothing.
  if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
  return qint16(r);
}

std::optional<qint32> toInt32(double v) {
  double r = roundHalfEven(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
  return qint32(r);
}

qint16 clampInt16(double v) {
  // NaN would pass both limit tests below, and converting it to an integer is undefined.
  // Infinities need no such check, as they end at the limits.
  if (std::isnan(v)) return 0;
  double r = roundHalfEven(v);
  if (r < -32768.0) return -32768;
  if (r > 32767.0) return 32767;
  return qint16(r);
}

qint32 clampInt32(double v) {
  if (std::isnan(v)) return 0;
  double r = roundHalfEven(v);
  if (r < -2147483648.0) return std::numeric_limits<qint32>::min();
  if (r > 2147483647.0) return std::numeric_limits<qint32>::max();
  return qint32(r);
}

namespace {

QString stripFraction(std::string s) {
  // Zeros are removed only behind a point, so "100" stays whole while "2.000" shrinks to "2".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Rounded to `digits` significant digits first, then written in plain decimal.
QString significantText(double v, int digits) {
  if (std::isnan(v)) return QStringLiteral("0");
  // These words are for display only: valOf() finds no digits in them and reads them as 0.
  if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  if (v == 0) return QStringLiteral("0");
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1);
  double rounded = 0;
  std::from_chars(buf, r.ptr, rounded);
  // The exponent is taken after rounding, which can raise it. At 7 digits 9.9999999 becomes 10
  // with exponent 1, so 5 decimals are written and then stripped.
  int exp10 = int(std::floor(std::log10(std::fabs(rounded))));
  int decimals = std::clamp(digits - 1 - exp10, 0, 340);
  // Room for the sign, the exp10 + 1 digits before the point, the point and at most 340 decimals,
  // so to_chars cannot run out of space.
  std::string out(size_t(400 + std::max(0, exp10)), '\0');
  auto r2 = std::to_chars(out.data(), out.data() + out.size(), rounded, std::chars_format::fixed, decimals);
  out.resize(size_t(r2.ptr - out.data()));
  return stripFraction(out);
}

}  // namespace

QString numberText(double v) { return significantText(v, 15); }

// Widening is exact and brings out the float's binary error; 7 digits hide it again. 133.8f is
// rounded to 1.338000e+02, written as "133.8000" and stripped to "133.8".
QString numberText(float v) { return significantText(double(v), 7); }

QString numberText(int v) { return QString::number(v); }
QString numberText(qint64 v) { return QString::number(v); }

QString oneDecimalText(double v) {
  // Halves away from zero, as the "0.0" format does.
  double r = std::round(v * 10.0) / 10.0;
  // Negative zero compares equal to 0 and is replaced by plain zero: -0.04 rounds to -0.0 but is
  // shown as "0.0".
  if (r == 0) r = 0;  // no "-0.0"
  return QString::number(r, 'f', 1);
}

}  // namespace jx

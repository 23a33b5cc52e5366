/*
 * Widens text in one pass from left to right: ASCII by a fixed offset, half-width katakana through
 * a table, the rest unchanged. A kana looks one character ahead for a sound mark and joins with it
 * through Unicode composition, so the result can be shorter than the input.
 */
#include "common/fullwidth.h"

namespace jx {

namespace {

// U+FF61 to U+FF9F in order.
constexpr char16_t kKatakana[] = {
    u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ', u'ョ', u'ッ',
    u'ー', u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ', u'サ', u'シ', u'ス', u'セ',
    u'ソ', u'タ', u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ', u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ',
    u'ホ', u'マ', u'ミ', u'ム', u'メ', u'モ', u'ヤ', u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ',
    u'ン', u'゛', u'゜'};
// The table is indexed by c - 0xFF61 without a further check, so it must have exactly 63 entries.
static_assert(sizeof kKatakana / sizeof kKatakana[0] == 0xFF9F - 0xFF61 + 1);

constexpr char16_t kVoiced = 0xFF9E;
constexpr char16_t kSemiVoiced = 0xFF9F;

// Leaves out the punctuation before 0xFF66 and the two marks themselves; whether a kana really
// takes a mark is decided by joined().
bool isHalfWidthKana(char16_t c) { return c >= 0xFF66 && c <= 0xFF9D; }

// The kana with the combining mark joined, or 0 when no single character holds both.
char16_t joined(char16_t kana, char16_t halfMark) {
  // Only the combining marks compose under NFC, not the standalone ones in the table. "カ" with
  // U+3099 becomes the single "ガ", while "ア" stays two characters and gives 0.
  const char16_t combining = halfMark == kVoiced ? char16_t(0x3099) : char16_t(0x309A);
  const QChar pair[2] = {QChar(kana), QChar(combining)};
  const QString composed = QString(pair, 2).normalized(QString::NormalizationForm_C);
  return composed.size() == 1 ? composed[0].unicode() : 0;
}

}  // namespace

QString toFullWidth(const QString& text) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c == u' ') {
      out.append(QChar(0x3000));
    } else if (c >= 0x21 && c <= 0x7E) {
      out.append(QChar(char16_t(c - 0x21 + 0xFF01)));
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      const char16_t full = kKatakana[c - 0xFF61];
      if (isHalfWidthKana(c) && i + 1 < n) {
        const char16_t next = text[i + 1].unicode();
        if (next == kVoiced || next == kSemiVoiced) {
          if (char16_t j = joined(full, next)) {
            out.append(QChar(j));
            // The mark is used up with its kana. Without this step it would be appended again on
            // its own.
            ++i;
            continue;
          }
        }
      }
      out.append(QChar(full));
    } else {
      out.append(text[i]);
    }
  }
  return out;
}

}  // namespace jx

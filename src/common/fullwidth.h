#pragma once
// Full-width forms of half-width characters, as a Japanese system converts a name.
#include <QString>

namespace jx {

// Every half-width character that has a full-width form is replaced by it: ASCII "!" to "~"
// by U+FF01 to U+FF5E, the blank by the ideographic space U+3000, half-width katakana and
// their punctuation by the full-width ones. A voiced or semi-voiced mark that follows a
// half-width kana is joined to it where a joined kana exists (ｶﾞ becomes ガ, ﾊﾟ パ, ｳﾞ ヴ);
// otherwise it becomes the standalone mark. Every other character stays as it is.
QString toFullWidth(const QString& text);

}  // namespace jx

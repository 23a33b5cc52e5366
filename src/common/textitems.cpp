/*
 * Splits text into items with one index that moves forward over blanks, an item and then its
 * delimiter.
 */
#include "common/textitems.h"

namespace jx {

QStringList readItems(const QString& text, int maxItems) {
  QStringList items;
  const qsizetype n = text.size();
  qsizetype i = 0;
  auto isEol = [&](qsizetype k) { return text[k] == u'\r' || text[k] == u'\n'; };
  auto skipEol = [&]() {
    if (i < n && text[i] == u'\r') ++i;
    if (i < n && text[i] == u'\n') ++i;
  };
  while (items.size() < maxItems) {
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    if (i >= n) break;
    QString item;
    // The text "a,b" x, c with its quotes gives a,b and then c: the comma inside the quotes does
    // not split, and x is dropped.
    if (text[i] == u'"') {
      ++i;
      qsizetype start = i;
      while (i < n && text[i] != u'"' && !isEol(i)) ++i;
      item = text.mid(start, i - start);
      if (i < n && text[i] == u'"') ++i;
      // Whatever follows the closing quote up to the delimiter is not part of any item.
      while (i < n && text[i] != u',' && !isEol(i)) ++i;
    } else {
      qsizetype start = i;
      while (i < n && text[i] != u',' && !isEol(i)) ++i;
      // An empty line yields an empty item, but a comma that ends the text adds none after it.
      item = text.mid(start, i - start);
      while (!item.isEmpty() && (item.back() == u' ' || item.back() == u'\t')) item.chop(1);
    }
    items.append(item);
    if (i < n && text[i] == u',') ++i;
    else skipEol();
  }
  return items;
}

}  // namespace jx

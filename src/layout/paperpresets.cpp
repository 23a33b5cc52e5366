/*
 * Holds the preset rows and cuts the numbers out of them by character position. A full-width
 * character counts as one, like a half-width one, so a changed row must keep its columns or
 * paperFields reads the wrong digits.
 */
#include "layout/paperpresets.h"

#include "common/numtext.h"

namespace jx {

const QStringList& paperPresetRows() {
  static const QStringList rows = {
      QStringLiteral("Ａ４　　　　　210 x 297        00  0.3"),
      QStringLiteral("Ｂ５　　　　　182 x 257        00  0.3"),
      QStringLiteral("はがき　　　　100 x 148        00  0.6"),
      QStringLiteral("長型４号封筒　 90 x 205        20  0.4"),
      QStringLiteral("長型４号封筒横205 x  90        00  0.3"),
      QStringLiteral("長型３号封筒　120 x 235        25  0.4"),
      QStringLiteral("長型３号封筒横235 x 120        00  0.3"),
      QStringLiteral("角型８号封筒　119 x 197        25  0.4"),
      QStringLiteral("角型７号封筒　142 x 205        25  0.4"),
      QStringLiteral("角型６号封筒　162 x 229        30  0.3"),
      QStringLiteral("角型５号封筒　190 x 240        30  0.3"),
      QStringLiteral("角型４号封筒　197 x 267        30  0.3"),
      QStringLiteral("洋型２号封筒横162 x 114        00  0.5"),
      QStringLiteral("洋型３号封筒横148 x  98        00  0.5"),
      QStringLiteral("郵便振替用紙　180 x 115        00  0.5"),
      QStringLiteral("Ａ４　　　　横297 x 210        00  0.3"),
      QStringLiteral("Ｂ５　　　　横257 x 182        00  0.3"),
      QStringLiteral("はがき　　　横148 x 100        00  0.6"),
  };
  return rows;
}

// mid counts from 0: position 8 with length 3 starts at index 7 and gives 210 for the first row. A
// row that ends too early gives a shorter or empty text.
QString paperField(const QString& row, int pos, int len) { return row.mid(pos - 1, len); }

PaperFields paperFields(const QString& row) {
  return {valOf(paperField(row, 8, 3)), valOf(paperField(row, 14, 3)), valOf(paperField(row, 25, 2))};
}

// The whole row is searched, though the presets carry the sign at position 7, just before the
// width.
bool isLandscapeRow(const QString& row) { return row.contains(u'横'); }

}  // namespace jx

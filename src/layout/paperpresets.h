#pragma once
// The eighteen built-in paper presets: fixed-column rows from which width, height and flap
// allowance are cut by character position.
#include <QString>
#include <QStringList>

namespace jx {

inline constexpr int kPaperRowLength = 31;

const QStringList& paperPresetRows();

// Characters pos .. pos + len - 1 of a row, counting from 1.
QString paperField(const QString& row, int pos, int len);

struct PaperFields {
  double width = 0;   // mm, positions 8 to 10
  double height = 0;  // mm, positions 14 to 16
  double flap = 0;    // mm, positions 25 and 26
};
PaperFields paperFields(const QString& row);

// A row turned sideways carries "横".
bool isLandscapeRow(const QString& row);

}  // namespace jx

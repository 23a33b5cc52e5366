#pragma once
// What a sheet carries and the one routine that draws a sheet onto a printer. The printer, a
// PDF file, the print preview and the calibration sheet all draw their pages through it.
#include <QList>
#include <QString>
#include <QtGlobal>

namespace jx {

class PrinterDevice;

// One mark on a sheet, placed in millimetres on the layout, as the X and Y boxes measure: the
// page's offsets are added when it is drawn.
struct SheetMark {
  enum class Kind { Text, Rect, Line, Ellipse };
  Kind kind = Kind::Text;
  double x = 0;  // Text: top-left of its line box; Rect: top-left; Line: start; Ellipse: centre
  double y = 0;
  double width = 0;   // Rect: size; Line: end is (x + width, y + height); Ellipse: radii
  double height = 0;
  QString text;        // Text
  float fontSize = 0;  // Text: points; 0 keeps the run's size
  QString fontName;    // Text: empty keeps the run's typeface
  float penWidth = 0;  // Line, Ellipse: mm
  friend bool operator==(const SheetMark&, const SheetMark&) = default;
};

using SheetMarks = QList<SheetMark>;

// Where the page's millimetres begin: the plan's offsets from the printable area's corner.
struct PageOffsets {
  float x = 0;
  float y = 0;
};

// The run's own typeface and size, which a mark with its own changes for itself only.
struct RunFont {
  QString name;
  float size = 0;
};

// Draws the marks of one sheet on the page begun on `printer` (the page must already be set
// up, and a new page begun for every sheet after the first). A text sends exactly CurrentX,
// CurrentY and Print; a mark with its own size or typeface sets it before and the run's back
// after.
void drawSheet(PrinterDevice& printer, const PageOffsets& offsets, const RunFont& font,
               const SheetMarks& marks);

}  // namespace jx

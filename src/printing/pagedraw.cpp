/*
 * Sends the marks of one sheet to a printer in list order, adding the page offsets to their
 * positions. The printer keeps the font between calls, so the run's typeface and size must already
 * be set on it: a mark without its own sends no font call.
 */
#include "printing/pagedraw.h"

#include "printing/printerdevice.h"

namespace jx {

namespace {

// Positions are worked out in double and sent in single precision, as the run has always done.
float at(float offset, double mm) { return float(double(offset) + mm); }

}  // namespace

void drawSheet(PrinterDevice& printer, const PageOffsets& offsets, const RunFont& font,
               const SheetMarks& marks) {
  for (const SheetMark& m : marks) {
    switch (m.kind) {
      case SheetMark::Kind::Text: {
        // A mark that repeats the run's typeface or size counts as having none, which spares the
        // change and the change back.
        const bool ownName = !m.fontName.isEmpty() && m.fontName != font.name;
        const bool ownSize = m.fontSize > 0 && m.fontSize != font.size;
        if (ownName) printer.setFontName(m.fontName);
        if (ownSize) printer.setFontSize(m.fontSize);
        printer.setCurrentX(at(offsets.x, m.x));
        printer.setCurrentY(at(offsets.y, m.y));
        printer.print(m.text);
        if (ownName) printer.setFontName(font.name);
        if (ownSize) printer.setFontSize(font.size);
        break;
      }
      case SheetMark::Kind::Rect:
        printer.fillRect(at(offsets.x, m.x), at(offsets.y, m.y), float(m.width), float(m.height));
        break;
      case SheetMark::Kind::Line:
        // The end point takes the offset too: x 10, width 50 and offset 5 give a line from 15 to
        // 65.
        printer.drawLine(at(offsets.x, m.x), at(offsets.y, m.y), at(offsets.x, m.x + m.width),
                         at(offsets.y, m.y + m.height), m.penWidth);
        break;
      case SheetMark::Kind::Ellipse:
        printer.drawEllipse(at(offsets.x, m.x), at(offsets.y, m.y), float(m.width),
                            float(m.height), m.penWidth);
        break;
    }
    // Checked after each mark, so a failed printer gets no more of them.
    if (printer.failed()) return;
  }
}

}  // namespace jx

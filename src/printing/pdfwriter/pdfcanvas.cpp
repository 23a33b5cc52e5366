/*
 * Turns drawing calls in points, measured from the printable area's corner with y downwards, into
 * PDF page content that is gathered in one string and written out when the page ends. Text is
 * shaped into runs of glyphs and shown in text objects; shapes close such an object first. The
 * last fill colour, stroke colour, line width, font and text position written are remembered, so
 * operators are left out while nothing changes. Those memories must match the content string, so
 * they are reset with each new page. finish() must come last, as it writes the fonts, the page
 * list and the cross references.
 */
#include "printing/pdfwriter/pdfcanvas.h"

#include "printing/pdfwriter/pdfdocument.h"
#include "printing/pdfwriter/pdffonts.h"

#include <QDateTime>
#include <cmath>

namespace jx::pdf {

namespace {

// Bezier handles of a quarter ellipse.
constexpr double kKappa = 0.5522847498307936;

// The first letter of `op` tells filling from stroking. A colour with three equal 8-bit parts is
// written as a grey: 128 in each gives "0.502 g", pure red gives "1 0 0 rg".
void appendColour(std::string& out, const QColor& c, const char* op) {
  if (c.red() == c.green() && c.green() == c.blue()) {
    appendNumber(out, c.redF(), 4);
    out.append(op[0] == 'r' ? " g\n" : " G\n");
    return;
  }
  appendNumber(out, c.redF(), 4);
  out.push_back(' ');
  appendNumber(out, c.greenF(), 4);
  out.push_back(' ');
  appendNumber(out, c.blueF(), 4);
  out.push_back(' ');
  out.append(op);
  out.push_back('\n');
}

// A glyph's two bytes in a literal string; the bytes a string cannot hold as they are are
// escaped (a bare carriage return would be read as a line feed).
void appendByte(std::string& out, char b) {
  switch (b) {
    case '(': out.append("\\("); break;
    case ')': out.append("\\)"); break;
    case '\\': out.append("\\\\"); break;
    case '\r': out.append("\\r"); break;
    default: out.push_back(b);
  }
}

bool plainByte(char b) { return b != '(' && b != ')' && b != '\\' && b != '\r'; }

// Glyph numbers go high byte first, as the fonts' Identity-H encoding reads them. Glyph 0x0128
// ends in the byte of '(' and so takes the escaped way.
void appendGlyph(std::string& out, quint32 g) {
  const char b[2] = {char((g >> 8) & 0xff), char(g & 0xff)};
  if (plainByte(b[0]) && plainByte(b[1])) {
    out.append(b, 2);
    return;
  }
  appendByte(out, b[0]);
  appendByte(out, b[1]);
}

}  // namespace

Canvas::Canvas(QIODevice* out, const QString& title)
    : doc_(std::make_unique<Document>(out)), fonts_(std::make_unique<FontSet>()), title_(title) {
  // Reserved before any page, because each page names its parent and its resources long before
  // those objects are written.
  catalog_ = doc_->reserve();
  pagesRoot_ = doc_->reserve();
  info_ = doc_->reserve();
  resources_ = doc_->reserve();
  runs_ = std::make_unique<ShapedText>();
  content_.reserve(4096);
}

Canvas::~Canvas() = default;

bool Canvas::ok() const { return doc_->ok(); }

void Canvas::beginPage(QSizeF pagePt, QPointF cornerPt) {
  // A page still open is written first, since its size, corner and content are about to be
  // replaced.
  if (inPage_) endPage();
  inPage_ = true;
  page_ = pagePt;
  corner_ = cornerPt;
  content_.clear();
  // Every page's content begins in the default state.
  fill_ = stroke_ = Qt::black;
  lineWidth_ = 1;
  // No font and a size of -1 match no run, so the page's first text selects its font again. The
  // colour from setColour() is kept across pages and is written at its next use unless it is
  // black.
  tfFont_ = nullptr;
  tfSize_ = -1;
  inText_ = false;
}

void Canvas::endPage() {
  if (!inPage_) return;
  inPage_ = false;
  // The text object has to be closed inside the same content stream that opened it.
  endText();
  const int contents = doc_->reserve();
  // The bytes are lent without a copy, so content_ must stay untouched until writeStream()
  // returns.
  doc_->writeStream(contents, {}, QByteArray::fromRawData(content_.data(), qsizetype(content_.size())));
  const int page = doc_->reserve();
  QByteArray d("<</Type/Page/Parent ");
  appendInt(d, pagesRoot_);
  d.append(" 0 R/MediaBox[0 0 ");
  appendNumber(d, page_.width(), 3);
  d.append(' ');
  appendNumber(d, page_.height(), 3);
  d.append("]/Resources ");
  appendInt(d, resources_);
  d.append(" 0 R/Contents ");
  appendInt(d, contents);
  d.append(" 0 R>>");
  doc_->writeObject(page, d);
  // finish() builds the page list from these numbers, in the order the pages ended.
  pageObjects_.push_back(page);
}

void Canvas::setColour(const QColor& colour) {
  if (colour.spec() == QColor::Rgb)
    colour_ = colour;
  else
    colour_ = colour.toRgb();
}

// setColour() only records a wish; the operator is written here, just before something is filled.
// PDF allows colour operators inside a text object, so an open one may stay open.
void Canvas::fillColour() {
  if (fill_ == colour_) return;
  fill_ = colour_;
  appendColour(content_, fill_, "rg");
}

void Canvas::strokeColour() {
  if (stroke_ == colour_) return;
  stroke_ = colour_;
  appendColour(content_, stroke_, "RG");
}

void Canvas::pageX(double x) { appendNumber(content_, corner_.x() + x, 3); }
// PDF counts y upwards from the page's bottom. On a page 842 high with the corner at 20, y = 100
// becomes 842 - 120 = 722.
void Canvas::pageY(double y) { appendNumber(content_, page_.height() - (corner_.y() + y), 3); }

double Canvas::lineHeight(const QFont& font) { return fonts_->typeface(font).heightPt(); }

// Moves the text position to (px, py) on the page: a short move from the last line's start,
// or the whole matrix when the slant changes.
void Canvas::moveText(double px, double py, bool shear) {
  const double x = corner_.x() + px, y = page_.height() - (corner_.y() + py);
  // Td moves within the current matrix and cannot change its slant, so entering, keeping or
  // leaving a slant writes a full Tm. The 0.3 leans a glyph right by 0.3 of its height.
  if (shear || sheared_) {
    content_.append(shear ? "1 0 0.3 1 " : "1 0 0 1 ");
    // Kept at the two places that are written, so that lineX_ and lineY_ equal the position a
    // reader has.
    lineX_ = std::round(x * 100) / 100;
    lineY_ = std::round(y * 100) / 100;
    appendNumber(content_, lineX_, 2);
    content_.push_back(' ');
    appendNumber(content_, lineY_, 2);
    content_.append(" Tm");
    sheared_ = shear;
    return;
  }
  // Each move is rounded from where the last one really went, so nothing adds up.
  const double dx = std::round((x - lineX_) * 100) / 100, dy = std::round((y - lineY_) * 100) / 100;
  // For targets 10.004 and then 20.008 the moves from 0 are 10 and 10.01, which ends at 20.01,
  // still within half a hundredth.
  lineX_ += dx;
  lineY_ += dy;
  appendNumber(content_, dx, 2);
  content_.push_back(' ');
  appendNumber(content_, dy, 2);
  content_.append(" Td");
}

// BT puts the text matrix back to the identity, hence position 0 and no slant. The selected font
// outlives it, so tfFont_ and tfSize_ stay. Texts drawn in a row share one text object.
void Canvas::beginText() {
  if (inText_) return;
  content_.append("BT\n");
  inText_ = true;
  lineX_ = lineY_ = 0;
  sheared_ = false;
}

// Path operators are not allowed between BT and ET, so the shape methods call this before they
// write anything.
void Canvas::endText() {
  if (!inText_) return;
  content_.append("ET\n");
  inText_ = false;
}

void Canvas::showRuns(const ShapedText& runs, double x, double baseline, double size,
                      bool slant, double shift, bool onlyFakeBold, const Typeface& face) {
  // The pen is kept unrounded in points; rounding happens only when moveText() writes a position.
  double pen = x;
  // Where the text position stands after a show whose glyphs all moved by their own widths:
  // a run that goes on from there needs no move.
  double standing = -1e30;
  for (const ShapedRun& run : runs) {
    // Points for one font unit: at size 12 and 2000 units to the em, an advance of 1000 is 6
    // points.
    const double unit = size / run.font->unitsPerEm();
    const bool draw = !onlyFakeBold || face.fakeBold(run.font);
    const bool shear = slant && face.fakeItalic(run.font);
    if (!draw) {
      // A run left out of the second, bolder showing still moves the pen, or the runs after it
      // would land too far left.
      for (const PlacedGlyph& g : run.glyphs) pen += g.advance * unit;
      continue;
    }
    if (tfFont_ != run.font || tfSize_ != size) {
      // Reserves the font's object number on first use; embed() skips a program that has none.
      run.font->object(*doc_);
      content_.append(run.font->resourceName().constData(), size_t(run.font->resourceName().size()));
      content_.push_back(' ');
      appendNumber(content_, size, 4);
      content_.append(" Tf\n");
      tfFont_ = run.font;
      tfSize_ = size;
    }
    // Glyphs without offsets go in one show operator, with the shaper's spacing where it
    // differs from the glyph's own width; a glyph moved off its place gets its own position.
    const double per = 1000.0 / run.font->unitsPerEm();
    const std::vector<PlacedGlyph>& glyphs = run.glyphs;
    size_t i = 0;
    while (i < glyphs.size()) {
      const PlacedGlyph& first = glyphs[i];
      if (first.xOffset != 0 || first.yOffset != 0) {
        // This show leaves the text position off the pen, so the value is set where no pen can be
        // and the next show moves.
        standing = -1e30;
        // Offsets count upwards in font units while y runs downwards here, hence the minus.
        moveText(pen + first.xOffset * unit - shift, baseline - first.yOffset * unit, shear);
        content_.push_back('(');
        appendGlyph(content_, first.glyph);
        content_.append(")Tj\n");
        pen += first.advance * unit;
        ++i;
        continue;
      }
      size_t j = i;
      bool spaced = false;
      while (j < glyphs.size() && glyphs[j].xOffset == 0 && glyphs[j].yOffset == 0) {
        // Runs marked natural are known to use the font's own widths, so the lookup is skipped for
        // them.
        spaced = spaced || (!run.natural && glyphs[j].advance != run.font->advance(glyphs[j].glyph));
        ++j;
      }
      if (spaced || std::abs(standing - pen) > 1e-9 || shear != sheared_) moveText(pen - shift, baseline, shear);
      content_.append(spaced ? "[(" : "(");
      for (size_t k = i; k < j; ++k) {
        const PlacedGlyph& g = glyphs[k];
        appendGlyph(content_, g.glyph);
        const int natural = spaced ? run.font->advance(g.glyph) : g.advance;
        // Spacing after the last glyph is not written; `standing` is voided below, so the next
        // show sets its own position.
        if (g.advance != natural && k + 1 < j) {
          content_.push_back(')');
          // TJ takes thousandths of the em and subtracts them. With 2000 units, a width of 1000
          // and an advance of 900 the number is 100 * 0.5 = 50.
          appendNumber(content_, (natural - g.advance) * per, 3);
          content_.push_back('(');
        }
        pen += g.advance * unit;
      }
      content_.append(spaced ? ")]TJ\n" : ")Tj\n");
      standing = spaced || !run.natural ? -1e30 : pen;
      i = j;
    }
  }
}

double Canvas::text(const QFont& font, double x, double y, const QString& text) {
  Typeface& face = fonts_->typeface(font);
  face.shape(text, *runs_);
  // Nothing is drawn, but the line height is still given, so a caller moving down by it keeps its
  // spacing.
  if (runs_->empty()) return face.heightPt();
  fillColour();
  const double baseline = y + face.ascentPt();
  const double size = face.sizePt();
  const bool slant = font.style() != QFont::StyleNormal;
  beginText();
  showRuns(*runs_, x, baseline, size, slant, 0, false, face);
  // Qt emboldens a face that has no bold of its own by showing it again half a line
  // thickness to the left.
  if (font.weight() >= QFont::Bold) {
    bool any = false;
    // Only some runs may need it, for instance when one came from a fallback font, so showRuns()
    // is told to draw just those.
    for (const ShapedRun& r : *runs_) any = any || face.fakeBold(r.font);
    if (any) {
      // Its characters are those of the first showing only.
      content_.append("/Span<</ActualText()>>BDC\n");
      showRuns(*runs_, x, baseline, size, slant, face.lineWidthPt() / 2, true, face);
      content_.append("EMC\n");
    }
  }
  if (font.underline()) {
    double width = 0;
    // Each run's advances are in its own font's units, so they are scaled run by run.
    for (const ShapedRun& r : *runs_)
      for (const PlacedGlyph& g : r.glyphs) width += g.advance * size / r.font->unitsPerEm();
    const double thickness = face.lineWidthPt();
    // The underline position is the middle of the bar, while fillRect() takes its top edge. This
    // call also ends the text object.
    fillRect(x, baseline + face.underlinePosPt() - thickness / 2, width, thickness);
  }
  return face.heightPt();
}

void Canvas::fillRect(double x, double y, double width, double height) {
  endText();
  fillColour();
  pageX(x);
  content_.push_back(' ');
  // PDF places a rectangle by its lower left corner. With a page height of 800, y = 100 and height
  // 20, it starts at 680 and reaches up to 700.
  pageY(y + height);
  content_.push_back(' ');
  appendNumber(content_, width, 3);
  content_.push_back(' ');
  appendNumber(content_, height, 3);
  content_.append(" re f\n");
}

void Canvas::line(double x1, double y1, double x2, double y2, double width) {
  endText();
  strokeColour();
  // The width stays in force until changed, so line() and ellipse() share lineWidth_ and write it
  // only when it differs.
  if (width != lineWidth_) {
    appendNumber(content_, width, 3);
    content_.append(" w\n");
    lineWidth_ = width;
  }
  pageX(x1);
  content_.push_back(' ');
  pageY(y1);
  content_.append(" m ");
  pageX(x2);
  content_.push_back(' ');
  pageY(y2);
  content_.append(" l S\n");
}

void Canvas::ellipse(double cx, double cy, double rx, double ry, double width) {
  endText();
  strokeColour();
  if (width != lineWidth_) {
    appendNumber(content_, width, 3);
    content_.append(" w\n");
    lineWidth_ = width;
  }
  const double kx = rx * kKappa, ky = ry * kKappa;
  const auto pt = [&](double px, double py) {
    pageX(px);
    content_.push_back(' ');
    pageY(py);
    content_.push_back(' ');
  };
  // Starts at the rightmost point and goes round in four quarter curves, each beginning where the
  // last ended: bottom, left, top and right again.
  pt(cx + rx, cy);
  content_.append("m ");
  pt(cx + rx, cy + ky); pt(cx + kx, cy + ry); pt(cx, cy + ry); content_.append("c ");
  pt(cx - kx, cy + ry); pt(cx - rx, cy + ky); pt(cx - rx, cy); content_.append("c ");
  pt(cx - rx, cy - ky); pt(cx - kx, cy - ry); pt(cx, cy - ry); content_.append("c ");
  pt(cx + kx, cy - ry); pt(cx + rx, cy - ky); pt(cx + rx, cy); content_.append("c h S\n");
}

bool Canvas::finish() {
  // A second call writes nothing more and only repeats the outcome.
  if (finished_) return doc_->ok();
  finished_ = true;
  endPage();
  // Must follow the last page, as only then is the set of glyphs to embed complete. It also writes
  // the resources object that the pages name.
  fonts_->embed(*doc_, resources_);
  // The list of pages goes out in parts, so that it is never held whole.
  QByteArray d("<</Type/Pages/Count ");
  appendInt(d, qint64(pageObjects_.size()));
  d.append("/Kids[");
  doc_->beginLongObject(pagesRoot_);
  for (size_t i = 0; i < pageObjects_.size(); ++i) {
    if (i) d.append(' ');
    appendInt(d, pageObjects_[i]);
    d.append(" 0 R");
    // Passed on in pieces of a little over 8 KB, however many pages there are.
    if (d.size() > 8192) {
      doc_->putPart(d);
      d.clear();
    }
  }
  d.append("]>>");
  doc_->putPart(d);
  doc_->endLongObject();
  d = "<</Type/Catalog/Pages ";
  appendInt(d, pagesRoot_);
  d.append(" 0 R>>");
  doc_->writeObject(catalog_, d);
  d = "<</Title";
  d.append(textString(title_));
  d.append("/Creator");
  d.append(textString(title_));
  d.append("/Producer");
  d.append(textString(title_));
  d.append("/CreationDate(D:");
  d.append(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1());
  d.append("Z)>>");
  doc_->writeObject(info_, d);
  // Comes last because it records the offsets of the objects written before it.
  doc_->finish(catalog_, info_);
  return doc_->ok();
}

}  // namespace jx::pdf

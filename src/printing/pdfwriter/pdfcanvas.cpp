#include "printing/pdfwriter/pdfcanvas.h"

#include "printing/pdfwriter/pdfdocument.h"
#include "printing/pdfwriter/pdffonts.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>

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

bool plainByte(char b) { return b != '(' && b != ')' && b != '\\' && b != '\r'; }

// A glyph's two bytes in a literal string at `at` (room for four); the bytes a string cannot
// hold as they are are escaped (a bare carriage return would be read as a line feed).
inline char* putGlyph(char* at, quint32 g) {
  const char b[2] = {char((g >> 8) & 0xff), char(g & 0xff)};
  if (plainByte(b[0]) && plainByte(b[1])) [[likely]] {
    std::memcpy(at, b, 2);
    return at + 2;
  }
  for (char c : b) {
    if (plainByte(c)) {
      *at++ = c;
      continue;
    }
    *at++ = '\\';
    *at++ = c == '\r' ? 'r' : c;
  }
  return at;
}

// `v` to the nearest whole number, halves away from zero, as std::round gives it; here for
// the text moves, where the library call costs more than the rest of the move.
double roundHalfAway(double v) {
  if (!(std::abs(v) < 4e15)) return std::round(v);
  const long long i = (long long)v;
  const double f = v - double(i);  // exact: the fraction of a double
  // Without branches: which way a move rounds is anyone's guess.
  return double(i + (f >= 0.5) - (f <= -0.5));
}

// A whole number of hundredths at `at` as appendNumber(h / 100, 2) writes it (at most 32
// bytes).
char* putHundredths(char* at, double h) {
  if (!(std::abs(h) <= 1e14)) return at + formatNumber(at, h / 100, 2);
  long long v = (long long)h;
  if (v < 0) {
    *at++ = '-';
    v = -v;
  }
  long long whole = v / 100;
  const int frac = int(v - whole * 100);
  char digits[20];
  int n = 0;
  do {
    digits[n++] = char('0' + whole % 10);
    whole /= 10;
  } while (whole);
  while (n) *at++ = digits[--n];
  if (frac) {
    *at++ = '.';
    *at++ = char('0' + frac / 10);
    if (frac % 10) *at++ = char('0' + frac % 10);
  }
  return at;
}

char* put(char* at, const char* text) {
  while (*text) *at++ = *text++;
  return at;
}

}  // namespace

void OpList::grow(size_t need) {
  const size_t capacity = std::max(need, capacity_ * 2 + 1024);
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
}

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
  if (inPage_) endPage();
  inPage_ = true;
  page_ = pagePt;
  corner_ = cornerPt;
  content_.clear();
  // Every page's content begins in the default state.
  fill_ = stroke_ = Qt::black;
  lineWidth_ = 1;
  inText_ = false;
  segments_ = 0;
  list_ = nullptr;
}

void Canvas::endPage() {
  if (!inPage_) return;
  inPage_ = false;
  endText();
  const int contents = doc_->reserve();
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
  pageObjects_.push_back(page);
  // The fonts' subsets are begun while the pages go on, after the first page and again after
  // the 10th, 100th, ...: by then most runs have used every glyph they will.
  const size_t n = pageObjects_.size();
  if (n == 1 || n == 10 || n == 100 || n == 1000 || n == 10000 || n == 100000)
    fonts_->subsetAhead();
}

void Canvas::setColour(const QColor& colour) { colour_ = colour.toRgb(); }

void Canvas::fillColour() {
  if (fill_ == colour_) return;
  endText();  // the texts held back are of the colour before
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
// or the whole matrix when the slant changes. Writes at `at`, which has room for 96 bytes.
char* Canvas::moveText(char* at, double px, double py, bool shear) {
  const double x = corner_.x() + px, y = page_.height() - (corner_.y() + py);
  Segment& list = *list_;
  if (shear || list.sheared) {
    at = put(at, shear ? "1 0 0.3 1 " : "1 0 0 1 ");
    const double hx = roundHalfAway(x * 100), hy = roundHalfAway(y * 100);
    list.lineX = hx / 100;
    list.lineY = hy / 100;
    at = putHundredths(at, hx);
    *at++ = ' ';
    at = putHundredths(at, hy);
    list.sheared = shear;
    return put(at, " Tm");
  }
  // A list's moves come again on the next page, one for one, from the same places (from one
  // ticket to the next, and the same for a prefix on a list of its own): the k-th move of a
  // list is kept as it was written, and copied when it is asked for again.
  const double wantX = x - list.lineX, wantY = y - list.lineY;
  const size_t k = list.nextMove++;
  if (k < list.moves.size()) {
    const Move& m = list.moves[k];
    if (m.wantX == wantX && m.wantY == wantY) {
      list.lineX += m.dx;
      list.lineY += m.dy;
      std::memcpy(at, m.text, sizeof m.text);
      return at + m.length;
    }
  }
  // Each move is rounded from where the last one really went, so nothing adds up.
  const double hx = roundHalfAway(wantX * 100), hy = roundHalfAway(wantY * 100);
  list.lineX += hx / 100;
  list.lineY += hy / 100;
  char* const from = at;
  at = putHundredths(at, hx);
  *at++ = ' ';
  at = putHundredths(at, hy);
  at = put(at, " Td");
  if (k < kMostMoves) {
    if (k == list.moves.size()) list.moves.emplace_back();
    Move& m = list.moves[k];
    m.wantX = wantX;
    m.wantY = wantY;
    m.dx = hx / 100;
    m.dy = hy / 100;
    m.length = int(at - from);
    std::memcpy(m.text, from, size_t(m.length));
  }
  return at;
}

void Canvas::beginText() { inText_ = true; }

// The texts of a page in one colour are held back, each font and size on a list of its own,
// and go out a list at a time when something else is drawn: the glyphs are all of one colour,
// so the ink is the same in any order, and the page needs no font change between a number
// and its stub.
void Canvas::useFont(const void* font, double size) {
  if (list_ && list_->font == font && list_->size == size) return;
  int at = 0;
  while (at < segments_ && !(segment_[at].font == font && segment_[at].size == size)) ++at;
  if (at == segments_) {
    if (size_t(segments_) == segment_.size()) segment_.emplace_back();
    ++segments_;
    Segment& s = segment_[at];
    s.font = font;
    s.size = size;
    s.ops.clear();
    s.lineX = s.lineY = 0;
    s.sheared = false;
    s.nextMove = 0;
    s.unit = size / static_cast<const FontProgram*>(font)->unitsPerEm();
  }
  list_ = &segment_[at];
}

void Canvas::endText() {
  if (!inText_) return;
  inText_ = false;
  for (int i = 0; i < segments_; ++i) {
    const Segment& s = segment_[i];
    const FontProgram* font = static_cast<const FontProgram*>(s.font);
    content_.append("BT\n");
    content_.append(font->resourceName().constData(), size_t(font->resourceName().size()));
    content_.push_back(' ');
    appendNumber(content_, s.size, 4);
    content_.append(" Tf\n");
    content_.append(s.ops.data(), s.ops.size());
    content_.append("ET\n");
  }
  segments_ = 0;
  list_ = nullptr;
}

void Canvas::showRuns(const ShapedText& runs, double x, double baseline, double size,
                      bool slant, double shift, bool onlyFakeBold, const Typeface& face) {
  double pen = x;
  // Where the text position stands after a show whose glyphs all moved by their own widths:
  // a run that goes on from there needs no move.
  double standing = -1e30;
  for (const ShapedRun& run : runs) {
    const bool draw = !onlyFakeBold || face.fakeBold(run.font);
    const bool shear = slant && face.fakeItalic(run.font);
    if (!draw) {
      const double unit = size / run.font->unitsPerEm();
      for (const PlacedGlyph& g : run.glyphs) pen += g.advance * unit;
      continue;
    }
    if (!list_ || list_->font != run.font || list_->size != size) {
      run.font->object(*doc_);
      useFont(run.font, size);
      standing = -1e30;  // another list's text position
    }
    // A font unit in points at this size.
    const double unit = list_->unit;
    OpList& out = list_->ops;
    // A second showing for emboldening carries no characters.
    if (onlyFakeBold) out.advance(put(out.room(32), "/Span<</ActualText()>>BDC\n"));
    // Glyphs without offsets go in one show operator, with the shaper's spacing where it
    // differs from the glyph's own width; a glyph moved off its place gets its own position.
    const std::vector<PlacedGlyph>& glyphs = run.glyphs;
    size_t i = 0;
    while (i < glyphs.size()) {
      const PlacedGlyph& first = glyphs[i];
      if (first.xOffset != 0 || first.yOffset != 0) {
        standing = -1e30;
        char* at = moveText(out.room(OpList::kRoom), pen + first.xOffset * unit - shift,
                            baseline - first.yOffset * unit, shear);
        *at++ = '(';
        at = putGlyph(at, first.glyph);
        out.advance(put(at, ")Tj\n"));
        pen += first.advance * unit;
        ++i;
        continue;
      }
      size_t j = i;
      bool spaced = false;
      while (j < glyphs.size() && glyphs[j].xOffset == 0 && glyphs[j].yOffset == 0) {
        spaced = spaced || (!run.natural && glyphs[j].advance != run.font->advance(glyphs[j].glyph));
        ++j;
      }
      // Room for the whole show at once: the move, and each glyph with its spacing.
      char* at = out.room(OpList::kRoom + 40 * (j - i));
      if (spaced || std::abs(standing - pen) > 1e-9 || shear != list_->sheared)
        at = moveText(at, pen - shift, baseline, shear);
      at = put(at, spaced ? "[(" : "(");
      if (spaced) {
        const double per = 1000.0 / run.font->unitsPerEm();
        for (size_t k = i; k < j; ++k) {
          const PlacedGlyph& g = glyphs[k];
          at = putGlyph(at, g.glyph);
          const int natural = run.font->advance(g.glyph);
          if (g.advance != natural && k + 1 < j) {
            *at++ = ')';
            at += formatNumber(at, (natural - g.advance) * per, 3);
            *at++ = '(';
          }
          pen += g.advance * unit;
        }
      } else {
        for (size_t k = i; k < j; ++k) {
          at = putGlyph(at, glyphs[k].glyph);
          pen += glyphs[k].advance * unit;
        }
      }
      out.advance(put(at, spaced ? ")]TJ\n" : ")Tj\n"));
      standing = spaced || !run.natural ? -1e30 : pen;
      i = j;
    }
    if (onlyFakeBold) out.advance(put(out.room(8), "EMC\n"));
  }
}

double Canvas::text(const QFont& font, double x, double y, const QString& text) {
  Typeface& face = fonts_->typeface(font);
  face.shape(text, *runs_);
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
    for (const ShapedRun& r : *runs_) any = any || face.fakeBold(r.font);
    if (any) {
      // Its characters are those of the first showing only.
      showRuns(*runs_, x, baseline, size, slant, face.lineWidthPt() / 2, true, face);
    }
  }
  if (font.underline()) {
    double width = 0;
    for (const ShapedRun& r : *runs_)
      for (const PlacedGlyph& g : r.glyphs) width += g.advance * size / r.font->unitsPerEm();
    const double thickness = face.lineWidthPt();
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

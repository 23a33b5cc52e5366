#include "printing/glyphcache.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace jx {

namespace {

bool sameRun(const GlyphCache::Run& a, const GlyphCache::Run& b) {
  if (a.font != b.font || a.glyphs != b.glyphs || a.positions.size() != b.positions.size())
    return false;
  for (qsizetype i = 0; i < a.positions.size(); ++i) {
    if (std::abs(a.positions[i].x() - b.positions[i].x()) > 1e-6 ||
        std::abs(a.positions[i].y() - b.positions[i].y()) > 1e-6)
      return false;
  }
  return true;
}

}  // namespace

bool GlyphCache::shape(const QString& text, const QFont& font, QPaintDevice* device, Run& out) {
  QTextLayout layout(text, font, device);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) return false;
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  if (runs.size() != 1) return false;  // a fallback font, or nothing to draw
  const QGlyphRun& run = runs.first();
  out.font = run.rawFont();
  out.glyphs = run.glyphIndexes();
  out.positions = run.positions();
  const QPointF origin(line.x(), line.ascent());
  for (QPointF& p : out.positions) p -= origin;
  return out.glyphs.size() == out.positions.size();
}

bool GlyphCache::compose(const QString& text, Run& out) const {
  out.font = raw_;
  out.glyphs.clear();
  out.positions.clear();
  out.glyphs.reserve(text.size());
  out.positions.reserve(text.size());
  qreal pen = 0;
  for (QChar c : text) {
    const auto it = glyphs_.constFind(c.unicode());
    if (it == glyphs_.constEnd()) return false;
    out.glyphs.append(it->index);
    out.positions.append(QPointF(pen, 0) + it->offset);
    pen += it->advance;
  }
  return true;
}

void GlyphCache::reset() {
  prepared_ = usable_ = firstChecked_ = false;
  glyphs_.clear();
  raw_ = QRawFont();
  device_ = nullptr;
}

void GlyphCache::prepare(const QFont& font, QPaintDevice* device, const QString& text) {
  prepared_ = true;
  font_ = font;
  device_ = device;
  // Decorations are drawn by drawText's own rules; leave them to it.
  if (font.underline() || font.strikeOut() || font.overline()) return;
  // Every pair is shaped below: a prefix of many different characters would cost far more
  // than drawing the text on every page. Counting stops there, so a long text costs one pass.
  constexpr qsizetype kMostCharacters = 48;
  QString alphabet = QStringLiteral("0123456789-");
  for (QChar c : text) {
    if (alphabet.contains(c)) continue;
    alphabet += c;
    if (alphabet.size() > kMostCharacters) return;
  }
  for (QChar c : alphabet) {
    Run single;
    if (!shape(QString(c), font, device, single) || single.glyphs.size() != 1) continue;
    if (glyphs_.isEmpty()) raw_ = single.font;
    if (single.font != raw_ || single.glyphs[0] == 0) continue;  // another font, or no glyph
    Run two;
    if (!shape(QString(c) + c, font, device, two) || two.glyphs.size() != 2) continue;
    // The pen moves on by the distance between the two glyphs of the doubled character.
    glyphs_.insert(c.unicode(), {single.glyphs[0], single.positions[0],
                                 two.positions[1].x() - two.positions[0].x()});
  }
  // Every pair must come out of shaping as it is put together: no kerning, no ligature.
  for (auto a = glyphs_.cbegin(); a != glyphs_.cend(); ++a) {
    for (auto b = glyphs_.cbegin(); b != glyphs_.cend(); ++b) {
      const QString pair = QString(QChar(a.key())) + QChar(b.key());
      Run shaped, composed;
      if (!shape(pair, font, device, shaped) || !compose(pair, composed) ||
          !sameRun(shaped, composed)) {
        glyphs_.clear();
        return;
      }
    }
  }
  usable_ = !glyphs_.isEmpty();
}

bool GlyphCache::append(QPainter& painter, QPointF baseline, const QString& text, Run& batch) {
  QPaintDevice* device = painter.device();
  if (!prepared_ || device != device_ || painter.font() != font_) {
    reset();
    prepare(painter.font(), device, text);
  }
  Run run;
  if (!usable_ || !compose(text, run)) return false;
  if (!firstChecked_) {
    firstChecked_ = true;
    Run shaped;
    if (!shape(text, painter.font(), device, shaped) || !sameRun(shaped, run)) {
      usable_ = false;
      return false;
    }
  }
  if (batch.glyphs.isEmpty()) batch.font = run.font;
  else if (batch.font != run.font) return false;
  batch.glyphs.append(run.glyphs);
  for (const QPointF& p : run.positions) batch.positions.append(baseline + p);
  return true;
}

void GlyphCache::draw(QPainter& painter, QPointF baseline, const QString& text) {
  QPaintDevice* device = painter.device();
  if (!prepared_ || device != device_ || painter.font() != font_) {
    reset();
    prepare(painter.font(), device, text);
  }
  Run run;
  if (usable_ && compose(text, run)) {
    // The first text is shaped whole as well; any difference and the cache is not used.
    if (!firstChecked_) {
      firstChecked_ = true;
      Run shaped;
      if (!shape(text, painter.font(), device, shaped) || !sameRun(shaped, run)) {
        usable_ = false;
        painter.drawText(baseline, text);
        return;
      }
    }
    QGlyphRun glyphRun;
    glyphRun.setRawFont(run.font);
    glyphRun.setGlyphIndexes(run.glyphs);
    glyphRun.setPositions(run.positions);
    painter.drawGlyphRun(baseline, glyphRun);
    return;
  }
  painter.drawText(baseline, text);
}

}  // namespace jx

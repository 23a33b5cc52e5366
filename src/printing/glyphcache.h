#pragma once
// Number texts drawn as glyph runs put together from glyphs shaped once. Qt shapes every
// drawText again, and on a PDF device it loads each glyph through FreeType every time; a run
// of numbers uses a dozen glyphs over and over.
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QPointF>
#include <QRawFont>
#include <QString>

class QPainter;
class QPaintDevice;

namespace jx {

class GlyphCache {
 public:
  // Forgets the glyphs: the font or the device has changed.
  void reset();
  // Draws `text` with its baseline starting at `baseline`, exactly as painter.drawText would:
  // from the cached glyphs where shaping the text gives the same glyphs at the same places as
  // putting them side by side (checked for every pair of characters), else by drawText; a
  // text of more than a few dozen different characters is always left to drawText.
  void draw(QPainter& painter, QPointF baseline, const QString& text);

  // A text as shaping gives it, and as the cache puts it together (empty when it cannot).
  struct Run {
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> positions;  // from the start of the baseline
  };
  static bool shape(const QString& text, const QFont& font, QPaintDevice* device, Run& out);
  bool compose(const QString& text, Run& out) const;
  // Adds `text` with its baseline starting at `baseline` to `batch` (glyphs and positions of
  // one raw font, drawn later as one glyph run), where draw() would put it together itself.
  // False, and `batch` unchanged, where draw() would leave it to drawText.
  bool append(QPainter& painter, QPointF baseline, const QString& text, Run& batch);
  bool usable() const { return usable_; }
  // Whether draw() puts this text together itself (after a first draw with the font).
  bool drawsItself(const QString& text) const {
    Run run;
    return usable_ && compose(text, run);
  }

 private:
  void prepare(const QFont& font, QPaintDevice* device, const QString& text);

  struct Glyph {
    quint32 index = 0;
    QPointF offset;  // from the pen
    qreal advance = 0;
  };
  bool prepared_ = false;
  bool usable_ = false;
  bool firstChecked_ = false;
  QFont font_;
  QPaintDevice* device_ = nullptr;
  QRawFont raw_;
  QHash<char16_t, Glyph> glyphs_;
};

}  // namespace jx

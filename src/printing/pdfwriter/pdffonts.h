#pragma once
// Fonts of a PDF document: the font programs Qt resolves for a typeface (the chosen one and
// the fallbacks it takes for characters the chosen one lacks), shaped with HarfBuzz, embedded
// once per file as subsets with their glyph widths and the characters each glyph prints.
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <map>
#include <memory>
#include <vector>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;
struct hb_buffer_t;

namespace jx::pdf {

class Document;
class FontSet;

// One font program as the document embeds it.
class FontProgram {
 public:
  FontProgram(const QRawFont& raw, int id);
  ~FontProgram();
  FontProgram(const FontProgram&) = delete;
  FontProgram& operator=(const FontProgram&) = delete;

  bool valid() const { return font_ != nullptr; }
  bool hasGlyphFor(char32_t c) const;
  quint32 glyphFor(char32_t c) const;
  int unitsPerEm() const { return upem_; }
  int advance(quint32 glyph) const;  // font units
  hb_font_t* hbFont() const { return font_; }
  // The face's own style: whether it is a bold or an italic face (else Qt slants or
  // emboldens it when asked).
  bool boldFace() const { return boldFace_; }
  bool italicFace() const { return italicFace_; }

  // The resource name the pages use ("/F1"), and the font's object (reserved on first use).
  const QByteArray& resourceName() const { return name_; }
  int object(Document& doc);
  bool used() const { return object_ != 0; }
  // A glyph shown on a page, with the characters it prints (empty: none of its own).
  void useGlyph(quint32 glyph, const QChar* chars, qsizetype n) {
    if (glyph < seen_.size() && seen_[glyph]) return;
    noteGlyph(glyph, chars, n);
  }
  // Begins the subset of the glyphs used so far on a thread of its own, unless one for them
  // is done or under way: the document's end then waits for it only if it is not done yet,
  // and takes it only if no glyph came after.
  void subsetAhead();
  // Writes the subset, its descriptor, widths and character map.
  void embed(Document& doc) const;

  // Whether `raw` is this program.
  bool matches(const QRawFont& raw, const QByteArray& head) const;

 private:
  QByteArray subset(bool* ok) const;
  struct Ahead;
  mutable std::unique_ptr<Ahead> ahead_;
  void noteGlyph(quint32 glyph, const QChar* chars, qsizetype n);
  std::vector<bool> seen_;  // glyphs used that have their characters
  mutable std::vector<int> advances_;  // by glyph, -1 not known yet

  QString family_, style_;
  int weight_ = 0;
  int qtStyle_ = 0;
  QByteArray head_;
  QByteArray sfnt_;
  std::unique_ptr<class QFile> file_;  // the font file, mapped
  hb_blob_t* blob_ = nullptr;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  int upem_ = 1000;
  bool cff_ = false;
  bool boldFace_ = false, italicFace_ = false;
  QByteArray name_;
  int object_ = 0;
  std::map<quint32, QString> glyphs_;  // used glyph -> characters
};

// One glyph placed by shaping, in font units from the start of its run.
struct PlacedGlyph {
  quint32 glyph = 0;
  int advance = 0;   // as shaped
  int xOffset = 0;
  int yOffset = 0;
};

// A stretch of a text in one font program.
struct ShapedRun {
  FontProgram* font = nullptr;
  bool natural = false;  // every glyph advances by its own width
  std::vector<PlacedGlyph> glyphs;
};

// A text's runs. The runs beyond `count` keep their room for the next text.
struct ShapedText {
  std::vector<ShapedRun> runs;
  size_t count = 0;
  void clear() { count = 0; }
  bool empty() const { return count == 0; }
  ShapedRun& add(FontProgram* font) {
    if (count == runs.size()) runs.emplace_back();
    ShapedRun& r = runs[count++];
    r.font = font;
    r.natural = false;
    r.glyphs.clear();
    return r;
  }
  const ShapedRun* begin() const { return runs.data(); }
  const ShapedRun* end() const { return runs.data() + count; }
};

// A typeface at a size as a document draws it: its metrics as Qt gives them at 1200 dpi, and
// its texts shaped into runs of font programs.
class Typeface {
 public:
  Typeface(const QFont& font, FontSet& set);
  const QFont& font() const { return font_; }
  double sizePt() const { return sizePt_; }
  double ascentPt() const { return ascentPt_; }
  double heightPt() const { return heightPt_; }
  double underlinePosPt() const { return underlinePosPt_; }
  double lineWidthPt() const { return lineWidthPt_; }
  // Whether Qt emboldens or slants this program for this typeface.
  bool fakeBold(const FontProgram* p) const { return font_.weight() >= QFont::Bold && !p->boldFace(); }
  bool fakeItalic(const FontProgram* p) const {
    return font_.style() != QFont::StyleNormal && !p->italicFace();
  }
  // Shapes `text` into runs; each glyph used is recorded with its characters.
  void shape(const QString& text, ShapedText& out);

 private:
  FontProgram* programFor(char32_t c);
  bool composable(char32_t c);
  void shapeRun(FontProgram* font, const QString& text, qsizetype from, qsizetype to,
                ShapedText& out);

  QFont font_;
  FontSet& set_;
  FontProgram* primary_ = nullptr;
  double sizePt_ = 0, ascentPt_ = 0, heightPt_ = 0, underlinePosPt_ = 0, lineWidthPt_ = 0;
  // The fallback program of each character met outside the primary (null: none).
  QHash<char32_t, FontProgram*>* programOf_ = nullptr;
  // Characters whose glyph and advance do not depend on their neighbours (checked against
  // every other such character); a text made of them only is put together without shaping.
  struct Simple {
    quint32 glyph;
    int advance;
    FontProgram* font;
    bool natural;  // its advance is the glyph's own width
    bool noted = false;  // its program has its glyph with this character
  };
  // The simple characters below 128 (digits, Latin letters) without a hash look-up.
  Simple ascii_[128] = {};
  bool asciiKnown_[128] = {};
  // The other simple characters met last (a prefix's), by their code's low bits.
  static constexpr int kRecent = 64;
  struct Recent {
    char16_t c = 0;  // 0: none (every code here is 128 or more)
    Simple s;
  };
  Recent recent_[kRecent] = {};
  QHash<char32_t, Simple> simple_;
  QHash<char32_t, bool> notSimple_;
  hb_buffer_t* buffer_ = nullptr;
  friend class FontSet;
};

// The font programs and typefaces of one document.
class FontSet {
 public:
  FontSet();
  ~FontSet();
  Typeface& typeface(const QFont& font);
  FontProgram* program(const QRawFont& raw);
  // Begins the subsets of the programs used so far (FontProgram::subsetAhead).
  void subsetAhead();
  // Writes every program used, and the resource dictionary naming them as `resources`.
  void embed(Document& doc, int resources) const;
  hb_buffer_t* buffer() const { return buffer_; }
  // The fallback programs of a typeface's characters, one table for all its sizes: Qt falls
  // back on the same fonts at any size, and finding them costs a layout each.
  QHash<char32_t, FontProgram*>& fallbacks(const QFont& font);

 private:
  struct Fallbacks {
    QFont font;  // at a size of its own
    std::unique_ptr<QHash<char32_t, FontProgram*>> programs;
  };
  std::vector<Fallbacks> fallbacks_;
  std::vector<std::unique_ptr<FontProgram>> programs_;
  std::vector<std::unique_ptr<Typeface>> faces_;
  hb_buffer_t* buffer_ = nullptr;
};

}  // namespace jx::pdf

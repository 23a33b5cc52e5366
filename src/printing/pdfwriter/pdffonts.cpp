/*
 * Turns the fonts Qt resolves into PDF fonts and texts into positioned glyphs. A FontSet hands out
 * one Typeface for each QFont and one FontProgram for each distinct font file; a Typeface chooses
 * a program for each character, shapes with HarfBuzz and tells the program which glyphs were shown
 * and for which characters. Those glyph records decide what is written at the end: the subset, the
 * widths and the map back to Unicode. Shaping therefore has to be over before embed() runs, while
 * subsetAhead() may be called between pages to do the subsetting on a thread. The typefaces share
 * one HarfBuzz buffer that belongs to the set.
 */
#include "printing/pdfwriter/pdffonts.h"

#include "printing/pdfwriter/pdfdocument.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <fontconfig/fontconfig.h>

#include <QFile>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QTextLayout>
#include <QTextOption>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace jx::pdf {

namespace {

// The resolution the document's fonts are resolved and measured at, as the printer's pages
// were: Qt takes the font sizes, ascents and line heights at the device's resolution.
constexpr int kDotsPerInch = 1200;

// Nothing is painted on this device; Qt only asks it for its metrics when it resolves a font. The
// page is 14000 dots, about 296 mm at 1200 to the inch, which agrees with the 297 mm given beside
// it.
class Dpi1200 final : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return nullptr; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return kDotsPerInch;
      case PdmWidth:
      case PdmHeight: return 14000;
      case PdmWidthMM:
      case PdmHeightMM: return 297;
      case PdmDepth: return 32;
      case PdmNumColors: return 0x7fffffff;
      case PdmDevicePixelRatio: return 1;
      // Qt divides this metric by the same scale, so the scale itself stands for a ratio of 1.
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return 0;
    }
  }
};

// One device for all typefaces, made at the first call and kept until the program exits, so fonts
// and layouts may go on pointing to it.
QPaintDevice* device() {
  static Dpi1200 d;
  return &d;
}

// One dot is 0.06 pt, so an ascent of 150 dots is 9 pt.
constexpr double kPtPerDot = 72.0 / kDotsPerInch;

// Reading past the end gives 0, so a missing or short table reads as zeros and callers need no
// check of their own. `at` must not be negative.
quint16 be16(const QByteArray& t, int at) {
  return at + 2 <= t.size() ? qFromBigEndian<quint16>(t.constData() + at) : 0;
}
// The same two bytes as a signed value: 0xFF38 is -200.
qint16 s16(const QByteArray& t, int at) { return qint16(be16(t, at)); }

// The tables a font program may carry; Qt hands each one over by its tag.
const char* const kTables[] = {
    "BASE", "CFF ", "CFF2", "COLR", "CPAL", "CBDT", "CBLC", "EBDT", "EBLC", "EBSC", "GDEF",
    "GPOS", "GSUB", "JSTF", "MATH", "OS/2", "STAT", "VORG", "avar", "cmap", "cvar", "cvt ",
    "fpgm", "fvar", "gasp", "glyf", "gvar", "hdmx", "head", "hhea", "hmtx", "kern", "loca",
    "maxp", "meta", "name", "post", "prep", "sbix", "vhea", "vmtx", "HVAR", "MVAR", "VVAR"};

// The font program Qt resolved, put together again from its tables.
QByteArray sfntOf(const QRawFont& raw, bool* cff) {
  struct Table {
    quint32 tag;
    QByteArray data;
  };
  std::vector<Table> tables;
  for (const char* tag : kTables) {
    QByteArray data = raw.fontTable(tag);
    if (data.isEmpty()) continue;
    // The tag is kept as a big-endian number, so that comparing numbers orders tags by their
    // bytes.
    tables.push_back({qFromBigEndian<quint32>(tag), std::move(data)});
  }
  // An sfnt directory lists its tables by ascending tag, since readers may search it by halves;
  // kTables is not in that order.
  std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
  *cff = std::any_of(tables.begin(), tables.end(),
                     [](const Table& t) { return t.tag == qFromBigEndian<quint32>("CFF "); });
  const quint16 n = quint16(tables.size());
  // The largest power of two not above n, for the directory's search fields. With 10 tables power
  // is 8 and log2 is 3, so the fields are 128, 3 and 32.
  quint16 power = 1, log2 = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++log2;
  }
  QByteArray out;
  const auto put16 = [&](quint16 v) {
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
  };
  const auto put32 = [&](quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
  };
  put32(*cff ? 0x4F54544Fu : 0x00010000u);
  put16(n);
  put16(quint16(power * 16));
  put16(log2);
  put16(quint16(n * 16 - power * 16));
  // Offsets count from the start of the program, past the 12-byte header and 16 bytes for each
  // table: with 10 tables the first one lies at 172.
  quint32 offset = 12 + 16u * n;
  for (const Table& t : tables) {
    put32(t.tag);
    put32(0);  // checksums are not read by the shaper or the subsetter
    put32(offset);
    put32(quint32(t.data.size()));
    // The directory tells a table's true length, but the next offset is rounded up to four bytes:
    // a table of 54 bytes takes up 56. The padding written below has to match this, or every later
    // table would be looked for in the wrong place.
    offset += (quint32(t.data.size()) + 3) & ~3u;
  }
  for (const Table& t : tables) {
    out.append(t.data);
    while (out.size() % 4) out.append('\0');
  }
  return out;
}

// Only the low 16 bits are written, as four digits: 0x41 gives 0041.
QByteArray hex4(quint32 v) {
  static const char hex[] = "0123456789ABCDEF";
  char b[4] = {hex[(v >> 12) & 15], hex[(v >> 8) & 15], hex[(v >> 4) & 15], hex[v & 15]};
  return QByteArray(b, 4);
}

// A PDF name's characters: letters, digits and a few marks; others become '-'.
QByteArray nameChars(const QByteArray& in) {
  // Works on bytes, so a character of two UTF-8 bytes becomes two dashes.
  QByteArray out;
  for (char c : in) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    out.append(plain ? c : '-');
  }
  // With the seven characters of the subset's prefix the name stays at 107 bytes, within the 127
  // that PDF 1.7 allows a name.
  return out.left(100);
}

// The font file fontconfig lists for the family and style of `raw` whose header is that of
// `raw`, mapped into memory: the program exactly as Qt loaded it, read only where it is used.
struct MappedFont {
  // Owns the mapping: `data` is valid only as long as this file object lives. A null `data` means
  // no file matched.
  std::unique_ptr<QFile> file;
  const uchar* data = nullptr;
  qint64 size = 0;
  int index = 0;
};

MappedFont mapFontFile(const QRawFont& raw, const QByteArray& head) {
  MappedFont out;
  // A whole 'head' table has 54 bytes; with less there is nothing to recognise the program by.
  if (head.size() < 54) return out;
  // The pattern names the family alone, so its other styles are listed too; the comparison of
  // headers below tells them apart.
  FcPattern* pattern = FcPatternCreate();
  const QByteArray family = raw.familyName().toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  for (int i = 0; fonts && i < fonts->nfont && !out.data; ++i) {
    FcChar8* path = nullptr;
    int index = 0;
    // The path still belongs to the pattern and is gone once the font set is destroyed, hence its
    // use within the loop only.
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch) continue;
    FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
    auto file = std::make_unique<QFile>(QFile::decodeName(reinterpret_cast<const char*>(path)));
    if (!file->open(QIODevice::ReadOnly)) continue;
    const qint64 size = file->size();
    uchar* data = size > 12 ? file->map(0, size) : nullptr;
    if (!data) continue;
    // The blob refers to the mapped bytes without copying them and does not free them. It and the
    // face are released before `file` can go out of scope and take the mapping along.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data), unsigned(size),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    // The index chooses the face within a collection file that holds several.
    hb_face_t* face = hb_face_create(blob, unsigned(index));
    hb_blob_t* h = hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd'));
    unsigned len = 0;
    const char* hd = hb_blob_get_data(h, &len);
    // The same program: the same header, and the same created and modified times in it.
    const bool same = len == unsigned(head.size()) && std::memcmp(hd, head.constData(), len) == 0;
    hb_blob_destroy(h);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    if (!same) continue;
    // Moving the pointer leaves the QFile where it is, so the mapping and `data` remain valid.
    out.file = std::move(file);
    out.data = data;
    out.size = size;
    out.index = index;
  }
  if (fonts) FcFontSetDestroy(fonts);
  return out;
}

// The 'CFF ' table of an OpenType program.
QByteArray cffTable(const QByteArray& sfnt) {
  if (sfnt.size() < 12) return {};
  const int n = be16(sfnt, 4);
  for (int i = 0; i < n; ++i) {
    const int at = 12 + 16 * i;
    // An entry of the directory that runs past the end gives an empty result, as does a program
    // without the table.
    if (at + 16 > sfnt.size()) return {};
    if (sfnt.mid(at, 4) != "CFF ") continue;
    const quint32 offset = qFromBigEndian<quint32>(sfnt.constData() + at + 8);
    const quint32 length = qFromBigEndian<quint32>(sfnt.constData() + at + 12);
    // Added up in 64 bits: in 32 bits an offset of 0xFFFFFFF0 and a length of 0x20 would wrap
    // round to 0x10 and pass.
    if (qint64(offset) + length > sfnt.size()) return {};
    return sfnt.mid(offset, length);
  }
  return {};
}

}  // namespace

// --- a font program ---

FontProgram::FontProgram(const QRawFont& raw, int id)
    : family_(raw.familyName()), style_(raw.styleName()), weight_(raw.weight()),
      qtStyle_(int(raw.style())) {
  // The name under which page content selects the font, such as /F3 for id 3.
  name_ = "/F";
  appendInt(name_, id);
  head_ = raw.fontTable("head");
  MappedFont mapped = mapFontFile(raw, head_);
  if (mapped.data) {
    // Kept for the life of the program, because the blob and the face read straight from the
    // mapping.
    file_ = std::move(mapped.file);
    blob_ = hb_blob_create(reinterpret_cast<const char*>(mapped.data), unsigned(mapped.size),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face_ = hb_face_create(blob_, unsigned(mapped.index));
    hb_blob_t* cff = hb_face_reference_table(face_, HB_TAG('C', 'F', 'F', ' '));
    cff_ = hb_blob_get_length(cff) > 0;
    hb_blob_destroy(cff);
  } else {
    // Not a file fontconfig lists: the program put together from the tables Qt hands over.
    sfnt_ = sfntOf(raw, &cff_);
    // No more than a header and one directory entry. Returning here leaves font_ null, which
    // glyphFor(), advance() and subsetAhead() check for.
    if (sfnt_.size() <= 12 + 16) return;
    // The blob points into sfnt_, so sfnt_ must not change from here on.
    blob_ = hb_blob_create(sfnt_.constData(), unsigned(sfnt_.size()), HB_MEMORY_MODE_READONLY,
                           nullptr, nullptr);
    face_ = hb_face_create(blob_, 0);
  }
  if (hb_face_get_glyph_count(face_) == 0) return;
  upem_ = int(hb_face_get_upem(face_));
  font_ = hb_font_create(face_);
  // With the scale equal to the units per em, advances and offsets come out in the font's own
  // units; embed() relies on this when it converts widths.
  hb_font_set_scale(font_, upem_, upem_);
  hb_ot_font_set_funcs(font_);
  const QByteArray head = raw.fontTable("head");
  const QByteArray os2 = raw.fontTable("OS/2");
  // Either table is enough to call the face bold or italic. In 'head' these are bits 0 and 1; in
  // OS/2, bit 5 is bold, and bit 0 (italic) or bit 9 (oblique) counts as italic. A missing table
  // reads as 0 and decides nothing.
  const quint16 macStyle = be16(head, 44);
  const quint16 selection = be16(os2, 62);
  boldFace_ = (macStyle & 1) || (selection & 0x20);
  italicFace_ = (macStyle & 2) || (selection & 0x201);
}

// A subset begun ahead: the glyphs it keeps, and the program once the thread is done. HarfBuzz
// reads a face from any number of threads; the face here is only read while the pages go on.
struct FontProgram::Ahead {
  // Filled before the thread starts and not changed afterwards; its size also tells later whether
  // the subset is still current.
  std::vector<quint32> glyphs;
  // The thread writes this and `ok`. Others may read them only after seeing `done` or joining the
  // thread.
  QByteArray program;
  bool ok = false;
  std::atomic<bool> done{false};
  std::thread thread;
  ~Ahead() {
    // Joined here, while the members still exist: the thread writes into them, and destroying a
    // std::thread that is still joinable would end the process.
    if (thread.joinable()) thread.join();
  }
};

FontProgram::~FontProgram() {
  ahead_.reset();  // its thread reads the face
  if (font_) hb_font_destroy(font_);
  if (face_) hb_face_destroy(face_);
  if (blob_) hb_blob_destroy(blob_);
}

bool FontProgram::matches(const QRawFont& raw, const QByteArray& head) const {
  // The same program whatever weight or slant Qt adds to it: its header, family and style.
  return head == head_ && raw.familyName() == family_ && raw.styleName() == style_;
}

bool FontProgram::hasGlyphFor(char32_t c) const { return glyphFor(c) != 0; }

// Glyph 0 is the font's missing glyph, so 0 means the character is not there, or that the program
// has no font.
quint32 FontProgram::glyphFor(char32_t c) const {
  hb_codepoint_t g = 0;
  if (!font_ || !hb_font_get_nominal_glyph(font_, c, &g)) return 0;
  return g;
}

// In font units. Advances are remembered by glyph number, with -1 for those not asked for yet;
// numbers from 0x10000 up are asked for each time, which bounds the list at 65536 entries.
int FontProgram::advance(quint32 glyph) const {
  if (!font_) return 0;
  if (glyph < advances_.size() && advances_[glyph] >= 0) return advances_[glyph];
  const int a = int(hb_font_get_glyph_h_advance(font_, glyph));
  if (glyph < 0x10000) {
    if (advances_.size() <= glyph) advances_.resize(glyph + 1, -1);
    advances_[glyph] = a;
  }
  return a;
}

// The number is reserved at the first request and then stays the same. embed() writes nothing for
// a program that never got one.
int FontProgram::object(Document& doc) {
  if (!object_) object_ = doc.reserve();
  return object_;
}

// The first characters that are not empty stay with the glyph. A glyph first met without any, such
// as a later glyph of a cluster, is recorded all the same so that the subset keeps it, and may
// receive characters later.
void FontProgram::noteGlyph(quint32 glyph, const QChar* chars, qsizetype n) {
  auto it = glyphs_.find(glyph);
  if (it == glyphs_.end())
    it = glyphs_.emplace(glyph, QString(chars, n)).first;
  else if (it->second.isEmpty())
    it->second = QString(chars, n);
  // A glyph is marked as seen only once its characters are known.
  if (it->second.isEmpty() || glyph >= 0x110000) return;
  if (seen_.size() <= glyph) seen_.resize(glyph + 1);
  seen_[glyph] = true;
}

namespace {

// The subset of `face` that keeps `glyphs` (and glyph 0) under their own numbers.
QByteArray subsetOf(hb_face_t* face, const std::vector<quint32>& glyphs, bool* ok) {
  *ok = false;
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) return {};
  // The set belongs to the input and goes with it, so it is not destroyed separately.
  hb_set_t* gids = hb_subset_input_glyph_set(input);
  hb_set_add(gids, 0);
  for (quint32 g : glyphs) hb_set_add(gids, g);
  // The pages were written with the program's own glyph numbers.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
  // The program's names stay whole: renderers downstream name the font by them.
  hb_set_add_range(hb_subset_input_set(input, HB_SUBSET_SETS_NAME_ID), 0, 25);
  hb_set_add_range(hb_subset_input_set(input, HB_SUBSET_SETS_NAME_LANG_ID), 0, 0xffff);
  // These tables serve layout, which is already done: the pages hold the shaped glyphs and their
  // positions.
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* tag : {"GSUB", "GPOS", "GDEF", "kern", "BASE", "JSTF", "MATH", "STAT"})
    hb_set_add(drop, hb_tag_from_string(tag, 4));
  hb_face_t* sub = hb_subset_or_fail(face, input);
  hb_subset_input_destroy(input);
  if (!sub) return {};
  hb_blob_t* blob = hb_face_reference_blob(sub);
  unsigned len = 0;
  const char* data = hb_blob_get_data(blob, &len);
  // Copies the bytes, which belong to the blob released next.
  QByteArray out(data, qsizetype(len));
  hb_blob_destroy(blob);
  hb_face_destroy(sub);
  *ok = !out.isEmpty();
  return out;
}

}  // namespace

QByteArray FontProgram::subset(bool* ok) const {
  if (ahead_) {
    // Waits if the thread is still at work; after that its results can be read.
    ahead_->thread.join();
    // Glyphs are only ever added: as many as then, the same ones.
    const bool current = ahead_->glyphs.size() == glyphs_.size();
    // If 120 glyphs were known when the thread began and 121 are known now, its subset lacks one,
    // so it is dropped and made again below.
    if (current) {
      *ok = ahead_->ok;
      // The program is moved out and ahead_ emptied, so another call would make the subset anew.
      QByteArray out = std::move(ahead_->program);
      ahead_.reset();
      return out;
    }
    ahead_.reset();
  }
  std::vector<quint32> glyphs;
  glyphs.reserve(glyphs_.size());
  for (const auto& g : glyphs_) glyphs.push_back(g.first);
  return subsetOf(face_, glyphs, ok);
}

void FontProgram::subsetAhead() {
  if (!font_ || glyphs_.empty()) return;
  if (ahead_) {
    if (!ahead_->done.load(std::memory_order_acquire)) return;  // the one under way goes on
    if (ahead_->glyphs.size() == glyphs_.size()) return;      // done, and still current
    // `done` is already set, so this hardly waits.
    ahead_->thread.join();
  }
  ahead_ = std::make_unique<Ahead>();
  // The thread uses this plain pointer. It stays valid because ahead_ owns the object and its
  // destructor joins the thread first.
  Ahead* a = ahead_.get();
  a->glyphs.reserve(glyphs_.size());
  // A copy, since shaping goes on adding to glyphs_ while the thread reads its own list.
  for (const auto& g : glyphs_) a->glyphs.push_back(g.first);
  hb_face_t* face = face_;
  a->thread = std::thread([a, face] {
    a->program = subsetOf(face, a->glyphs, &a->ok);
    // Stored last: whoever sees `done` as true also sees `program` and `ok` as written above.
    a->done.store(true, std::memory_order_release);
  });
}

void FontProgram::embed(Document& doc) const {
  if (!object_) return;
  bool subsetOk = false;
  QByteArray program = subset(&subsetOk);
  if (!subsetOk) {
    // The whole program rather than none.
    hb_blob_t* whole = hb_face_reference_blob(face_);
    unsigned len = 0;
    const char* data = hb_blob_get_data(whole, &len);
    program = QByteArray(data, qsizetype(len));
    hb_blob_destroy(whole);
  }
  // Numbers are taken before anything is written because the objects refer to each other, some of
  // them to ones that follow later in the file.
  const int cidFont = doc.reserve(), descriptor = doc.reserve(), file = doc.reserve(),
            toUnicode = doc.reserve();
  const QByteArray head = QByteArray::fromRawData(nullptr, 0);
  hb_blob_t* headBlob = hb_face_reference_table(face_, HB_TAG('h', 'e', 'a', 'd'));
  hb_blob_t* hheaBlob = hb_face_reference_table(face_, HB_TAG('h', 'h', 'e', 'a'));
  hb_blob_t* postBlob = hb_face_reference_table(face_, HB_TAG('p', 'o', 's', 't'));
  hb_blob_t* os2Blob = hb_face_reference_table(face_, HB_TAG('O', 'S', '/', '2'));
  const auto bytes = [](hb_blob_t* b) {
    unsigned n = 0;
    const char* d = hb_blob_get_data(b, &n);
    return QByteArray(d, qsizetype(n));
  };
  const QByteArray headT = bytes(headBlob), hheaT = bytes(hheaBlob), postT = bytes(postBlob),
                   os2T = bytes(os2Blob);
  hb_blob_destroy(headBlob);
  hb_blob_destroy(hheaBlob);
  hb_blob_destroy(postBlob);
  hb_blob_destroy(os2Blob);
  // PDF gives glyph widths in thousandths of the em. With 2048 units per em an advance of 1229
  // becomes 600.098.
  const double k = 1000.0 / upem_;

  // A subset's name: six capitals from its glyphs, then the program's PostScript name.
  size_t h = qHash(family_) ^ qHash(style_);
  // Mixes in every glyph number, so that different subsets of one program tend to get different
  // prefixes.
  for (const auto& g : glyphs_) h = h * 131 + g.first;
  QByteArray base;
  for (int i = 0; i < 6; ++i) {
    // The remainders of 26 as letters, lowest first: a value of 27 would give BBAAAA.
    base.append(char('A' + h % 26));
    h /= 26;
  }
  base.append('+');
  char ps[128] = {};
  unsigned psLen = sizeof ps;
  hb_ot_name_get_utf8(face_, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &psLen, ps);
  // Read up to its terminating zero; it stays empty when the program has no such name, and the
  // family and style then take its place.
  QByteArray psName = nameChars(QByteArray(ps));
  if (psName.isEmpty()) psName = nameChars(family_.toUtf8() + '-' + style_.toUtf8());
  if (psName.isEmpty()) psName = "Font" + name_.mid(2);
  base.append(psName);

  QByteArray d("<</Type/Font/Subtype/Type0/BaseFont/");
  d.append(base);
  // With Identity-H each two-byte code in the page content is the CID itself, here a glyph number,
  // which is why the subset has to retain its numbering.
  d.append("/Encoding/Identity-H/DescendantFonts[");
  appendInt(d, cidFont);
  d.append(" 0 R]/ToUnicode ");
  appendInt(d, toUnicode);
  d.append(" 0 R>>");
  doc.writeObject(object_, d);

  // The subtype goes by the kind of outlines: CIDFontType0 for CFF and CIDFontType2 for TrueType.
  // Only the latter takes a CIDToGIDMap.
  d = cff_ ? "<</Type/Font/Subtype/CIDFontType0/BaseFont/" : "<</Type/Font/Subtype/CIDFontType2/BaseFont/";
  d.append(base);
  d.append("/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ");
  appendInt(d, descriptor);
  d.append(" 0 R");
  if (!cff_) d.append("/CIDToGIDMap/Identity");
  d.append("/DW 0/W[");
  // Runs of consecutive glyphs share one array.
  quint32 next = 0xffffffffu;
  bool open = false;
  for (const auto& g : glyphs_) {
    // Glyphs 5, 6 and 9 give 5[w w]9[w]: 6 follows on and only gets a space, while 9 closes the
    // array and opens another. The first glyph always opens one, as `next` starts at a number no
    // glyph has.
    if (g.first != next) {
      if (open) d.append("]");
      appendInt(d, g.first);
      d.append("[");
      open = true;
    } else {
      d.append(' ');
    }
    appendNumber(d, advance(g.first) * k, 3);
    next = g.first + 1;
  }
  if (open) d.append("]");
  d.append("]>>");
  doc.writeObject(cidFont, d);

  // The angle is a signed 16.16 fixed-point number: 0xFFF40000 is -12 degrees. A table too short
  // to hold it gives 0, upright.
  const double italicAngle = postT.size() >= 8 ? qint32(qFromBigEndian<quint32>(postT.constData() + 4)) / 65536.0 : 0;
  const bool fixedPitch = postT.size() >= 16 && qFromBigEndian<quint32>(postT.constData() + 12) != 0;
  const int ascent = s16(hheaT, 4), descent = s16(hheaT, 6);
  // The capital height exists from version 2 of OS/2 and ends at byte 90. Without it the ascent is
  // used.
  const int capHeight = be16(os2T, 0) >= 2 && os2T.size() >= 90 ? s16(os2T, 88) : ascent;
  d = "<</Type/FontDescriptor/FontName/";
  d.append(base);
  d.append("/Flags ");
  // 4 marks the font as symbolic, 1 as fixed in pitch and 64 as italic, so an italic typewriter
  // face gets 69.
  appendInt(d, 4 | (fixedPitch ? 1 : 0) | (italicAngle != 0 ? 64 : 0));
  d.append("/FontBBox[");
  // The four corners of the box in 'head': left, bottom, right and top. The last one closes the
  // array.
  for (int at : {36, 38, 40, 42}) {
    appendNumber(d, s16(headT, at) * k, 0);
    d.append(at == 42 ? "]" : " ");
  }
  d.append("/ItalicAngle ");
  appendNumber(d, italicAngle, 2);
  d.append("/Ascent ");
  appendNumber(d, ascent * k, 0);
  d.append("/Descent ");
  appendNumber(d, descent * k, 0);
  d.append("/CapHeight ");
  appendNumber(d, capHeight * k, 0);
  d.append("/StemV 80");
  // The key has to agree with the kind of stream written below under `file`.
  d.append(cff_ ? "/FontFile3 " : "/FontFile2 ");
  appendInt(d, file);
  d.append(" 0 R>>");
  doc.writeObject(descriptor, d);

  QByteArray fileDict;
  if (cff_) {
    // The bare CFF program: the form every reader downstream takes for a CIDFontType0.
    const QByteArray bare = cffTable(program);
    // When the table cannot be found, the whole OpenType program goes in under the other subtype.
    if (!bare.isEmpty()) {
      program = bare;
      fileDict = "/Subtype/CIDFontType0C";
    } else {
      fileDict = "/Subtype/OpenType";
    }
  } else {
    fileDict = "/Length1 ";
    // The length before compression, which writeStream() may still apply.
    appendInt(fileDict, program.size());
  }
  doc.writeStream(file, fileDict, program);

  QByteArray cmap(
      "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
      "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n");
  std::vector<std::pair<quint32, QString>> mapped;
  // Glyph 0 and glyphs without characters of their own have nothing to map to.
  for (const auto& g : glyphs_)
    if (g.first != 0 && !g.second.isEmpty()) mapped.emplace_back(g.first, g.second);
  // A bfchar block may hold at most 100 entries, so 250 glyphs are written as blocks of 100, 100
  // and 50.
  for (size_t i = 0; i < mapped.size(); i += 100) {
    const size_t n = std::min<size_t>(100, mapped.size() - i);
    appendInt(cmap, qint64(n));
    cmap.append(" beginbfchar\n");
    for (size_t j = i; j < i + n; ++j) {
      cmap.append('<');
      cmap.append(hex4(mapped[j].first));
      cmap.append("><");
      // UTF-16 units of four digits each: a ligature standing for "fi" is written as 00660069, and
      // a surrogate pair comes out as its two units.
      for (QChar c : mapped[j].second.left(32)) cmap.append(hex4(c.unicode()));
      cmap.append(">\n");
    }
    cmap.append("endbfchar\n");
  }
  cmap.append("endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n");
  doc.writeStream(toUnicode, {}, cmap);
  (void)head;
}

// --- a typeface ---

Typeface::Typeface(const QFont& font, FontSet& set) : font_(font), set_(set) {
  const QFont atDevice(font, device());
  const QFontMetricsF metrics(atDevice, device());
  // Qt gives these metrics in dots of the 1200 dpi device; they are kept in points, as the pages
  // are drawn.
  ascentPt_ = metrics.ascent() * kPtPerDot;
  heightPt_ = metrics.height() * kPtPerDot;
  underlinePosPt_ = metrics.underlinePos() * kPtPerDot;
  lineWidthPt_ = metrics.lineWidth() * kPtPerDot;
  const QRawFont raw = QRawFont::fromFont(atDevice);
  primary_ = set_.program(raw);
  // The size Qt's engine draws at, which it takes in whole device dots.
  sizePt_ = (raw.isValid() ? raw.pixelSize() : font.pointSizeF() * kDotsPerInch / 72.0) * kPtPerDot;
  buffer_ = set_.buffer();
  // This pointer stays good as the set grows, because each table is allocated on its own and not
  // inside the list.
  programOf_ = &set_.fallbacks(font);
}

// The typeface's own program comes first, then the remembered answers, and only then a layout by
// Qt, the slowest way. When nothing has the character, primary_ is returned and shows its missing
// glyph; the result is null only if primary_ is null.
FontProgram* Typeface::programFor(char32_t c) {
  if (primary_ && primary_->hasGlyphFor(c)) return primary_;
  const auto it = programOf_->constFind(c);
  // A null entry records that an earlier search found nothing, which spares searching again.
  if (it != programOf_->constEnd()) return *it ? *it : primary_;
  // The font Qt falls back on for this character.
  FontProgram* found = nullptr;
  // Bounds the table. Once it is full, a character not in it goes to primary_ without a search.
  if (programOf_->size() < 4096) {
    const char32_t one[1] = {c};
    QTextLayout layout(QString::fromUcs4(one, 1), QFont(font_, device()), device());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
      // Glyph 0 means this run's font lacks the character as well.
      if (run.glyphIndexes().isEmpty() || run.glyphIndexes().first() == 0) continue;
      if (FontProgram* p = set_.program(run.rawFont()); p && p->hasGlyphFor(c)) {
        found = p;
        break;
      }
    }
    // Failures are stored too, as null.
    programOf_->insert(c, found);
  }
  return found ? found : primary_;
}

// Shapes the UTF-16 units from `from` up to but not including `to`, and appends them to `out` as
// one run. A null or invalid program adds no run at all.
void Typeface::shapeRun(FontProgram* font, const QString& text, qsizetype from, qsizetype to,
                        ShapedText& out) {
  if (!font || !font->valid()) return;
  ShapedRun& run = out.add(font);
  hb_buffer_clear_contents(buffer_);
  // The whole text is handed over so that the letters on either side count as context, but only
  // the stretch itself becomes glyphs. Cluster values are then positions in the whole text.
  hb_buffer_add_utf16(buffer_, reinterpret_cast<const uint16_t*>(text.utf16()), int(text.size()),
                      unsigned(from), int(to - from));
  hb_buffer_guess_segment_properties(buffer_);
  // A run that goes right to left is still laid out left to right on the line: the glyphs come
  // out in visual order.
  hb_shape(font->hbFont(), buffer_, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, nullptr);
  // The characters of each cluster go to its first glyph.
  std::vector<unsigned> starts;
  // Sorted, because the clusters of a right-to-left run come in falling order and a cluster's end
  // is the next higher start.
  starts.reserve(n);
  for (unsigned i = 0; i < n; ++i) starts.push_back(info[i].cluster);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  run.glyphs.reserve(n);
  unsigned lastCluster = ~0u;
  for (unsigned i = 0; i < n; ++i) {
    run.glyphs.push_back({info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset});
    // These hide the outer `from` and `n` within the body; the loop still counts up to the number
    // of glyphs.
    qsizetype from = 0, n = 0;
    if (info[i].cluster != lastCluster) {
      // In "ffi!" with one ligature the clusters start at 0 and 3: the ligature gets units 0 to 3
      // and the mark 3 to 4. Further glyphs of the same cluster get no characters, so that copied
      // text does not repeat them.
      const auto next = std::upper_bound(starts.begin(), starts.end(), info[i].cluster);
      const unsigned end = next == starts.end() ? unsigned(to) : *next;
      from = info[i].cluster;
      n = qsizetype(end) - from;
      lastCluster = info[i].cluster;
    }
    font->useGlyph(info[i].codepoint, text.constData() + from, n);
  }
}

// Tells whether a character can be set by placing its glyph beside others without shaping, and
// remembers the answer either way.
bool Typeface::composable(char32_t c) {
  if (simple_.contains(c)) return true;
  if (notSimple_.contains(c)) return false;
  // Each new character is tried against all the known ones, two shapings apiece, so the 64th costs
  // up to 126. Characters that come once the table is full are refused, and that is remembered as
  // well.
  constexpr qsizetype kMostSimple = 64;
  const QChar::Category cat = QChar::category(c);
  // The trials below build their text from single UTF-16 units, hence the limit of 0x10000. Marks,
  // format characters and Arabic depend on their neighbours by nature and are refused without a
  // trial.
  bool ok = c < 0x10000 && simple_.size() < kMostSimple && cat != QChar::Mark_NonSpacing &&
            cat != QChar::Mark_SpacingCombining && cat != QChar::Mark_Enclosing &&
            cat != QChar::Other_Format && cat != QChar::Other_Surrogate &&
            QChar::script(c) != QChar::Script_Arabic;
  FontProgram* font = ok ? programFor(c) : nullptr;
  Simple self{};
  ShapedText runs;
  if (ok && font && font->valid()) {
    const QString one = QString(QChar(char16_t(c)));
    shapeRun(font, one, 0, 1, runs);
    const auto& r = runs.runs;
    // One glyph, not moved from its place and not the missing glyph.
    ok = runs.count == 1 && r[0].glyphs.size() == 1 && r[0].glyphs[0].xOffset == 0 &&
         r[0].glyphs[0].yOffset == 0 && r[0].glyphs[0].glyph != 0;
    if (ok)
      self = {r[0].glyphs[0].glyph, r[0].glyphs[0].advance, font,
              r[0].glyphs[0].advance == font->advance(r[0].glyphs[0].glyph)};
  } else {
    ok = false;
  }
  // Beside every other simple character of the same program, both ways round, the pair
  // must come out as the two glyphs side by side.
  for (auto it = simple_.cbegin(); ok && it != simple_.cend(); ++it) {
    // Characters of different programs are never shaped in the same run, so they cannot affect
    // each other.
    if (it->font != font) continue;
    // With A known and V new, this tries VA and then AV. If kerning narrows either one, its
    // advance differs and V is refused.
    for (int order = 0; order < 2 && ok; ++order) {
      QString pair;
      pair.append(QChar(char16_t(order ? it.key() : c)));
      pair.append(QChar(char16_t(order ? c : it.key())));
      runs.clear();
      shapeRun(font, pair, 0, 2, runs);
      const Simple& a = order ? *it : self;
      const Simple& b = order ? self : *it;
      const auto& g = runs.runs[0].glyphs;
      ok = runs.count == 1 && g.size() == 2 && g[0].glyph == a.glyph &&
           g[0].advance == a.advance && g[1].glyph == b.glyph && g[1].advance == b.advance &&
           g[0].xOffset == 0 && g[0].yOffset == 0 && g[1].xOffset == 0 && g[1].yOffset == 0;
    }
  }
  if (ok) {
    simple_.insert(c, self);
    if (c < 128) {
      // A copy for shape(), which finds ASCII by index without going through the hash.
      ascii_[c] = self;
      asciiKnown_[c] = true;
    }
  } else
    notSimple_.insert(c, true);
  return ok;
}

void Typeface::shape(const QString& text, ShapedText& out) {
  out.clear();
  if (text.isEmpty()) return;
  // Texts of simple characters (a number and its prefix) are put together from their glyphs.
  bool simple = true;
  ShapedRun* run = nullptr;
  // Goes by UTF-16 units: half of a surrogate pair is never composable, so such a text takes the
  // longer way below.
  for (const QChar& ch : text) {
    const char16_t c = ch.unicode();
    Simple* s = nullptr;
    if (c < 128) {
      if (asciiKnown_[c]) {
        s = &ascii_[c];
      } else if (composable(c)) {
        s = &ascii_[c];
      } else {
        simple = false;
        break;
      }
    } else if (Recent& r = recent_[c % kRecent]; r.c == c) {
      s = &r.s;
    } else {
      auto it = simple_.constFind(c);
      if (it == simple_.constEnd()) {
        if (!composable(c)) {
          simple = false;
          break;
        }
        // The earlier search ended without an entry; composable() has just added one.
        it = simple_.constFind(c);
      }
      // Takes over the slot of whatever character had it. `noted` is set in this copy only, so a
      // character that returns after losing its slot hands its glyph over again.
      r = {c, *it};
      s = &r.s;
    }
    if (!run || run->font != s->font) {
      run = &out.add(s->font);
      run->natural = true;
    }
    // True only as long as every glyph in the run has the advance the program itself gives it.
    run->natural = run->natural && s->natural;
    run->glyphs.push_back({s->glyph, s->advance, 0, 0});
    if (!s->noted) {
      s->font->useGlyph(s->glyph, &ch, 1);
      s->noted = true;
    }
  }
  if (simple) return;
  // Drops the glyphs already put together, as the text is shaped again from its start.
  out.clear();
  // Otherwise each stretch of one program is shaped as a whole, in the text's context. A
  // mark stays with its base where that program has it.
  const char16_t* u = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  qsizetype runStart = 0;
  FontProgram* runFont = nullptr;
  for (qsizetype i = 0; i < n;) {
    char32_t c = u[i];
    qsizetype len = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
      // The units D83D and DE00 together are U+1F600. A half without its partner is kept as it is.
      c = QChar::surrogateToUcs4(u[i], u[i + 1]);
      len = 2;
    }
    const QChar::Category cat = QChar::category(c);
    const bool joins = cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
                       cat == QChar::Mark_Enclosing || c == 0x200d || (c >= 0xfe00 && c <= 0xfe0f);
    // Joiners and variation selectors stay in the run even where its program has no glyph for
    // them, since they act on the character before. Other marks below U+FE00 stay only if the
    // program has them, and one at the very start is looked up on its own.
    FontProgram* f = (joins && runFont && (runFont->hasGlyphFor(c) || c == 0x200d || c >= 0xfe00))
                         ? runFont
                         : programFor(c);
    // A change of program ends the stretch before `i`. A stretch without any program is left out.
    if (f != runFont) {
      if (runFont && i > runStart) shapeRun(runFont, text, runStart, i, out);
      runFont = f;
      runStart = i;
    }
    i += len;
  }
  if (runFont && n > runStart) shapeRun(runFont, text, runStart, n, out);
}

// --- the document's fonts ---

FontSet::FontSet() : buffer_(hb_buffer_create()) {}

FontSet::~FontSet() {
  // Typefaces point to programs and to the buffer, so they go first. Destroying a program also
  // waits for its subset thread.
  faces_.clear();
  programs_.clear();
  hb_buffer_destroy(buffer_);
}

Typeface& FontSet::typeface(const QFont& font) {
  for (auto& f : faces_)
    if (f->font() == font) return *f;
  // Held by pointer, so references given out earlier stay valid when the list grows.
  faces_.push_back(std::make_unique<Typeface>(font, *this));
  return *faces_.back();
}

QHash<char32_t, FontProgram*>& FontSet::fallbacks(const QFont& font) {
  QFont key(font);
  // Which font stands in for a character is taken not to depend on the size, so 9 pt and 14 pt of
  // one face share a table.
  key.setPointSizeF(12);
  for (Fallbacks& f : fallbacks_)
    if (f.font == key) return *f.programs;
  fallbacks_.push_back({key, std::make_unique<QHash<char32_t, FontProgram*>>()});
  return *fallbacks_.back().programs;
}

FontProgram* FontSet::program(const QRawFont& raw) {
  // Qt's stand-in for characters no font has (a box) is no font program: it has no tables,
  // and no family to ask for.
  if (!raw.isValid()) return nullptr;
  const QByteArray head = raw.fontTable("head");
  if (head.size() < 54) return nullptr;
  // An invalid program stays in the list too, so asking for it again gives null without loading it
  // once more.
  for (auto& p : programs_)
    if (p->matches(raw, head)) return p->valid() ? p.get() : nullptr;
  // Programs are not removed before the set ends, so numbering by the list's length gives /F1, /F2
  // and so on without repeats.
  programs_.push_back(std::make_unique<FontProgram>(raw, int(programs_.size() + 1)));
  return programs_.back()->valid() ? programs_.back().get() : nullptr;
}

// Can be called repeatedly at little cost: a program whose subset is under way or still current is
// passed over.
void FontSet::subsetAhead() {
  for (auto& p : programs_)
    if (p->used()) p->subsetAhead();
}

void FontSet::embed(Document& doc, int resources) const {
  QByteArray d("<</Font<<");
  for (const auto& p : programs_) {
    if (!p->used()) continue;
    d.append(p->resourceName());
    d.append(' ');
    // This gives each used program its object number, which embed() below needs in order to write
    // anything, so the two loops must keep their order.
    appendInt(d, p->object(doc));
    d.append(" 0 R");
  }
  d.append(">>>>");
  doc.writeObject(resources, d);
  for (const auto& p : programs_) p->embed(doc);
}

}  // namespace jx::pdf

/*
 * Writes PDF objects straight to a device and remembers the byte offset at which each one began. A
 * number is first taken with reserve(), so other objects can refer to it, and its object is
 * written later in any order. Output goes through put(), which counts the position and stops
 * writing after the first failure, so callers may go on and ask ok() at the end. finish() turns
 * the offsets into the cross-reference stream and must be the last call. The number formatting at
 * the top serves the page content and the dictionaries alike.
 */
#include "printing/pdfwriter/pdfdocument.h"

#include <cmath>
#include <cstring>

namespace jx::pdf {

int formatInt(char* buf, long long value) {
  char tmp[24];
  char* end = tmp + sizeof tmp;
  char* p = end;
  const bool negative = value < 0;
  // Negated as an unsigned value, so the smallest long long, which has no positive counterpart,
  // comes out right too.
  unsigned long long v = negative ? 0ull - (unsigned long long)value : (unsigned long long)value;
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) *--p = '-';
  const int n = int(end - p);
  std::memcpy(buf, p, size_t(n));
  return n;
}

int formatNumber(char* buf, double value, int decimals) {
  static constexpr long long kScale[] = {1, 10, 100, 1000, 10000, 100000};
  if (decimals < 0) decimals = 0;
  if (decimals > 5) decimals = 5;
  // Far beyond any page: written as 0 rather than as an exponent.
  if (!std::isfinite(value) || std::abs(value) > 1e12) value = 0;
  const long long scale = kScale[decimals];
  // Works in whole units of the last decimal: 12.34 at three places is 12340, split into 12 and
  // 340. The limit above keeps this product within a long long. A tiny negative value rounds to 0
  // here and so gets no minus sign.
  long long fixed = std::llround(value * double(scale));
  int at = 0;
  if (fixed < 0) {
    buf[at++] = '-';
    fixed = -fixed;
  }
  at += formatInt(buf + at, fixed / scale);
  long long frac = fixed % scale;
  if (frac == 0) return at;
  int n = decimals;
  // Each trailing zero dropped takes a place off too: 340 at three places becomes 34 at two.
  while (frac % 10 == 0) {
    frac /= 10;
    --n;
  }
  buf[at++] = '.';
  // Filled from the right over n places, which keeps leading zeros: 0.05 has 5 left at two places
  // and is written as "05" after the point.
  for (int i = n - 1; i >= 0; --i) {
    buf[at + i] = char('0' + frac % 10);
    frac /= 10;
  }
  return at + n;
}

void appendInt(QByteArray& out, long long value) {
  char buf[32];
  out.append(buf, formatInt(buf, value));
}
void appendNumber(QByteArray& out, double value, int decimals) {
  char buf[32];
  out.append(buf, formatNumber(buf, value, decimals));
}
void appendInt(std::string& out, long long value) {
  char buf[32];
  out.append(buf, size_t(formatInt(buf, value)));
}
void appendNumber(std::string& out, double value, int decimals) {
  char buf[32];
  out.append(buf, size_t(formatNumber(buf, value, decimals)));
}

QByteArray textString(const QString& text) {
  QByteArray out("<FEFF");
  static const char hex[] = "0123456789ABCDEF";
  for (QChar c : text) {
    const char16_t u = c.unicode();
    const char b[4] = {hex[u >> 12], hex[(u >> 8) & 15], hex[(u >> 4) & 15], hex[u & 15]};
    // Each UTF-16 unit becomes four digits, 'A' giving 0041. A character beyond the first plane
    // goes out as its two surrogates, and hex needs no escaping.
    out.append(b, 4);
  }
  out.append('>');
  return out;
}

Document::Document(QIODevice* out) : out_(out) {
  // The binary marker line tells transfer programs the file is not text.
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", 15);
}

Document::~Document() {
  if (zReady_) deflateEnd(&z_);
  if (smallReady_) deflateEnd(&small_);
}

void Document::put(const char* data, qsizetype size) {
  if (!ok_) return;
  // Offsets beyond four bytes cannot be told in the cross-reference table.
  if (pos_ + size > qint64(0xffffffffLL)) {
    ok_ = false;
    return;
  }
  if (out_->write(data, size) != size) ok_ = false;
  pos_ += size;
}

// The number is the index into offsets_, whose entry 0 is taken from the start, so the first one
// is 1. Its object has to be written at some point, because finish() lists it as in use.
int Document::reserve() {
  offsets_.push_back(0);
  return int(offsets_.size() - 1);
}

void Document::beginObject(int number) {
  // Noted before the header goes out, as a cross reference points at the object's number, not at
  // its body.
  offsets_[size_t(number)] = quint32(pos_);
  head_.clear();
  appendInt(head_, number);
  head_.append(" 0 obj\n");
  put(head_);
}

void Document::writeObject(int number, const QByteArray& body) {
  beginObject(number);
  put(body);
  put("\nendobj\n", 8);
}

// Keeps one deflate state for data up to 8192 bytes and one for larger data, each set up on first
// use and only reset afterwards. On false the caller writes the data as it is.
bool Document::compress(const QByteArray& data, QByteArray& out) {
  constexpr qsizetype kSmall = 8192;
  if (data.size() <= kSmall) {
    if (!smallReady_) {
      // A window of 13 bits is 8192 bytes, just enough to span the largest input that comes this
      // way.
      if (deflateInit2(&small_, 1, Z_DEFLATED, 13, 5, Z_DEFAULT_STRATEGY) != Z_OK) return false;
      smallReady_ = true;
    } else if (deflateReset(&small_) != Z_OK) {
      return false;
    }
    return deflateWith(small_, data, out);
  }
  if (!zReady_) {
    if (deflateInit(&z_, 1) != Z_OK) return false;
    zReady_ = true;
  } else if (deflateReset(&z_) != Z_OK) {
    return false;
  }
  return deflateWith(z_, data, out);
}

bool Document::deflateWith(z_stream& z, const QByteArray& data, QByteArray& out) {
  // With room for the worst case, a single deflate() call can finish the stream; anything but
  // Z_STREAM_END counts as failure.
  out.resize(qsizetype(deflateBound(&z, uLong(data.size()))));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
  out.resize(qsizetype(z.total_out));
  return true;
}

void Document::writeStream(int number, const QByteArray& dict, const QByteArray& data) {
  // Below this a stream cannot shrink by enough to pay for its filter entry.
  constexpr qsizetype kWorthCompressing = 96;
  const QByteArray* body = &data;
  bool filtered = false;
  // The packed form must win by more than 20 bytes, as the filter entry alone takes 19. 100 bytes
  // packed into 85 stay as they are.
  if (data.size() >= kWorthCompressing && compress(data, zbuf_) &&
      zbuf_.size() + 20 < data.size()) {
    body = &zbuf_;
    filtered = true;
  }
  // Begun only now, because the header states the final length and cannot be changed once it is
  // out.
  beginObject(number);
  head_.clear();
  head_.append("<<");
  head_.append(dict);
  head_.append("/Length ");
  appendInt(head_, body->size());
  if (filtered) head_.append("/Filter/FlateDecode");
  head_.append(">>stream\n");
  put(head_);
  put(*body);
  put("\nendstream\nendobj\n", 18);
}

void Document::finish(int catalog, int info) {
  const int xref = reserve();
  // The table lists its own object as well, so its offset is set before the rows are built.
  // Nothing is written in between, so beginObject() below notes the same position.
  offsets_[size_t(xref)] = quint32(pos_);
  // Type 1 entries: one byte of type, four of offset, no generation field.
  QByteArray table;
  table.reserve(qsizetype(offsets_.size() * 5));
  for (size_t i = 0; i < offsets_.size(); ++i) {
    const quint32 v = offsets_[i];
    // Entry 0 is marked free, the others in use. Offsets go high byte first: 0x0001A2B3 gives the
    // row 01 00 01 A2 B3.
    const char row[5] = {char(i == 0 ? 0 : 1), char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    table.append(row, 5);
  }
  QByteArray dict("/Type/XRef/W[1 4 0]/Size ");
  appendInt(dict, qint64(offsets_.size()));
  dict.append("/Root ");
  appendInt(dict, catalog);
  dict.append(" 0 R/Info ");
  appendInt(dict, info);
  dict.append(" 0 R");
  // Compressed whatever its size: the table is written at its offset, so no length is guessed.
  QByteArray packed;
  const bool shrunk = compress(table, packed);
  beginObject(xref);
  head_ = "<<" + dict + "/Length ";
  appendInt(head_, shrunk ? packed.size() : table.size());
  if (shrunk) head_.append("/Filter/FlateDecode");
  head_.append(">>stream\n");
  put(head_);
  put(shrunk ? packed : table);
  put("\nendstream\nendobj\n", 18);
  QByteArray tail("startxref\n");
  appendInt(tail, qint64(offsets_[size_t(xref)]));
  tail.append("\n%%EOF\n");
  put(tail);
}

}  // namespace jx::pdf

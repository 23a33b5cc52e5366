#include "printing/pdfwriter/pdfdocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Deflate's fixed codes, bit-reversed for writing from the low bit up.
struct FixedCodes {
  quint16 litCode[286];
  quint8 litBits[286];
  quint8 distCode[30];
  FixedCodes() {
    const auto reverse = [](unsigned code, int bits) {
      unsigned r = 0;
      for (int i = 0; i < bits; ++i) r |= ((code >> i) & 1u) << (bits - 1 - i);
      return quint16(r);
    };
    for (unsigned s = 0; s < 286; ++s) {
      unsigned code;
      int bits;
      if (s < 144) code = 0x30 + s, bits = 8;
      else if (s < 256) code = 0x190 + (s - 144), bits = 9;
      else if (s < 280) code = s - 256, bits = 7;
      else code = 0xc0 + (s - 280), bits = 8;
      litCode[s] = reverse(code, bits);
      litBits[s] = quint8(bits);
    }
    for (unsigned d = 0; d < 30; ++d) distCode[d] = quint8(reverse(d, 5));
  }
};

const FixedCodes& fixedCodes() {
  static const FixedCodes codes;
  return codes;
}

// Codes go in from the low bit up and out four bytes at a time; no code is longer than 13
// bits, so the 64 bits never overflow.
struct BitWriter {
  unsigned char* at;
  quint64 bits = 0;
  int count = 0;
  void put(quint64 value, int n) {
    bits |= value << count;
    count += n;
    if (count >= 32) {
      const quint32 low = quint32(bits);
      const unsigned char b[4] = {(unsigned char)low, (unsigned char)(low >> 8),
                                  (unsigned char)(low >> 16), (unsigned char)(low >> 24)};
      std::memcpy(at, b, 4);
      at += 4;
      bits >>= 32;
      count -= 32;
    }
  }
  void flush() {
    while (count > 0) {
      *at++ = (unsigned char)(bits);
      bits >>= 8;
      count -= 8;
    }
    bits = 0;
    count = 0;
  }
};

inline int highBit(unsigned v) { return 31 - __builtin_clz(v); }

inline quint32 load32(const unsigned char* p) {
  quint32 v;
  std::memcpy(&v, p, 4);
  return v;
}

constexpr int kQuickHashBits = 12;

// zlib's check value of `n` bytes. zlib's own goes a byte at a time; here sixteen bytes at a
// time with SSE2 (every x86-64 has it), in chunks short enough that no sum overflows.
quint32 adler32Of(const unsigned char* p, size_t n) {
#if defined(__SSE2__)
  constexpr quint32 kMod = 65521;
  constexpr size_t kChunk = 5552 / 16;  // vectors in a chunk
  quint64 s1 = 1, s2 = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstHalf = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i secondHalf = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  const auto sum = [](__m128i v) {
    alignas(16) quint32 lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
    return quint64(lane[0]) + lane[1] + lane[2] + lane[3];
  };
  while (n >= 16) {
    size_t vectors = std::min(n / 16, kChunk);
    n -= vectors * 16;
    s2 += s1 * (vectors * 16);
    // bytes: the bytes' sum; before: the sums before each vector; weighted: each byte by its
    // distance from its vector's end.
    __m128i bytes = zero, before = zero, weighted = zero;
    do {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      before = _mm_add_epi32(before, bytes);
      bytes = _mm_add_epi32(bytes, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), firstHalf));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), secondHalf));
      p += 16;
    } while (--vectors);
    s1 = (s1 + sum(bytes)) % kMod;
    s2 = (s2 + 16 * sum(before) + sum(weighted)) % kMod;
  }
  while (n--) {
    s1 += *p++;
    s2 += s1;
  }
  return quint32(((s2 % kMod) << 16) | (s1 % kMod));
#else
  return quint32(adler32(1, p, uInt(n)));
#endif
}

void quickDeflateWith(const unsigned char* in, qsizetype n, QByteArray& out,
                      std::vector<quint32>& table, quint32& base) {
  const FixedCodes& fc = fixedCodes();
  // Fixed codes take at most 9 bits a byte; header, block end and check value besides.
  out.resize(n + n / 8 + 16);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  o[0] = 0x78;
  o[1] = 0x01;
  BitWriter w{o + 2};
  w.put(1, 1);  // the last block
  w.put(1, 2);  // fixed codes
  // Positions are kept as base + position, so the table need not be cleared for each stream:
  // an entry below base is from an earlier one.
  if (table.empty() || quint64(base) + quint64(n) + 2 > 0xffffffffull) {
    table.assign(size_t(1) << kQuickHashBits, 0);
    base = 1;
  }
  quint32* head = table.data();
  const auto hash = [](quint32 v) { return (v * 2654435761u) >> (32 - kQuickHashBits); };
  const auto literal = [&](unsigned char c) { w.put(fc.litCode[c], fc.litBits[c]); };
  qsizetype i = 0;
  while (i + 4 <= n) {
    const quint32 v = load32(in + i);
    const quint32 h = hash(v);
    const quint32 cand = head[h];
    head[h] = base + quint32(i);
    if (cand >= base && qsizetype(base) + i - qsizetype(cand) <= 32768 &&
        load32(in + (cand - base)) == v) {
      const qsizetype from = qsizetype(cand - base);
      qsizetype len = 4;
      const qsizetype most = std::min<qsizetype>(258, n - i);
      while (len + 8 <= most) {
        quint64 a, b;
        std::memcpy(&a, in + from + len, 8);
        std::memcpy(&b, in + i + len, 8);
        if (a != b) {
          len += __builtin_ctzll(a ^ b) / 8;
          break;
        }
        len += 8;
      }
      if (len + 8 > most)
        while (len < most && in[from + len] == in[i + len]) ++len;
      // Length: its symbol, then its extra bits.
      const unsigned l = unsigned(len - 3);
      if (len == 258) {
        w.put(fc.litCode[285], fc.litBits[285]);
      } else if (l < 8) {
        w.put(fc.litCode[257 + l], fc.litBits[257 + l]);
      } else {
        const int nb = highBit(l);
        const unsigned sym = 257 + 4 * unsigned(nb - 1) + ((l >> (nb - 2)) & 3u);
        w.put(fc.litCode[sym], fc.litBits[sym]);
        w.put(l & ((1u << (nb - 2)) - 1), nb - 2);
      }
      // Distance likewise.
      const unsigned d = unsigned(i - from - 1);
      if (d < 4) {
        w.put(fc.distCode[d], 5);
      } else {
        const int nb = highBit(d);
        const unsigned sym = 2 * unsigned(nb) + ((d >> (nb - 1)) & 1u);
        w.put(fc.distCode[sym], 5);
        w.put(d & ((1u << (nb - 1)) - 1), nb - 1);
      }
      // The match's last two places are remembered too: what follows a repeat is often the
      // next repeat (the start of a line). Every place inside it would cost time and find less,
      // newer places pushing out the start of the next line.
      const qsizetype end = i + len;
      for (qsizetype k = std::max(i + 1, end - 2); k + 4 <= n && k < end; ++k)
        head[hash(load32(in + k))] = base + quint32(k);
      i = end;
    } else {
      literal(in[i]);
      ++i;
    }
  }
  for (; i < n; ++i) literal(in[i]);
  w.put(fc.litCode[256], fc.litBits[256]);
  w.flush();
  const quint32 check = adler32Of(in, size_t(n));
  unsigned char* e = w.at;
  e[0] = (unsigned char)(check >> 24);
  e[1] = (unsigned char)(check >> 16);
  e[2] = (unsigned char)(check >> 8);
  e[3] = (unsigned char)(check);
  out.resize(qsizetype(e + 4 - o));
  base += quint32(n) + 1;
}

}  // namespace

void quickDeflate(const char* data, qsizetype size, QByteArray& out) {
  std::vector<quint32> table;
  quint32 base = 0;
  quickDeflateWith(reinterpret_cast<const unsigned char*>(data), size, out, table, base);
}

Document::Document(QIODevice* out) : out_(out) {
  // The binary marker line tells transfer programs the file is not text.
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", 15);
}

Document::~Document() {
  if (zReady_) deflateEnd(&z_);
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

bool Document::compress(const QByteArray& data, QByteArray& out) {
  // A page's content: zlib's setting up and tree building would cost more than the page.
  constexpr qsizetype kSmall = 8192;
  if (data.size() <= kSmall) {
    quickDeflateWith(reinterpret_cast<const unsigned char*>(data.constData()), data.size(), out,
                     quickTable_, quickBase_);
    return true;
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

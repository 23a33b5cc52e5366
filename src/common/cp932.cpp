/*
 * Converts between QString and CP932 with iconv, and splits, reads and builds the text of
 * line-based files. Both directions go one character at a time, so a character that fails costs
 * one "?" and not the rest of the text. Both writeCp932Lines() overloads build all bytes in memory
 * first and hand them to writeOwnFile() in one piece.
 */
#include "common/cp932.h"

#include "common/ownfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <iconv.h>

namespace jx {

namespace {

// Owns one iconv descriptor. Copying is barred because two owners would close it twice.
// iconv_open() reports failure as -1, so ok() has to be true before convert() is called.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts in; returns false on a character or byte that cannot be converted.
  bool convert(const char* in, size_t inLen, QByteArray& out, size_t* consumed) {
    char buf[64];
    char* ip = const_cast<char*>(in);
    size_t il = inLen;
    bool good = true;
    while (il > 0) {
      char* op = buf;
      size_t ol = sizeof buf;
      size_t r = iconv(cd_, &ip, &il, &op, &ol);
      out.append(buf, qsizetype(op - buf));
      if (r == size_t(-1)) {
        // E2BIG only means that the 64-byte buffer is full. Its contents are already in out and ip
        // and il have moved on, so the loop carries on with the rest; any other error ends the
        // conversion.
        if (errno == E2BIG) continue;
        good = false;
        break;
      }
    }
    // Puts the descriptor back in its initial state, since the same one is used for the next
    // character even after a failure.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    *consumed = inLen - il;
    return good;
  }

 private:
  iconv_t cd_;
};

}  // namespace

QByteArray encodeCp932(const QString& text) {
  QByteArray out;
  Iconv cv("CP932", "UTF-32LE");
  const QList<uint> ucs = text.toUcs4();
  for (uint cp : ucs) {
    // ASCII is copied without iconv, so it survives even when the descriptor could not be opened;
    // other characters then become "?".
    if (cp < 0x80) {
      out.append(char(cp));
      continue;
    }
    // The low byte goes first whatever the machine's byte order, to match UTF-32LE: U+3042 is 42
    // 30 00 00.
    char in[4] = {char(cp & 0xFF), char((cp >> 8) & 0xFF), char((cp >> 16) & 0xFF), char(cp >> 24)};
    size_t used = 0;
    QByteArray one;
    if (cv.ok() && cv.convert(in, 4, one, &used) && !one.isEmpty()) out.append(one);
    else out.append('?');
  }
  return out;
}

QString decodeCp932(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  Iconv cv("UTF-16LE", "CP932");
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out.append(QChar(c));
      ++p;
      --left;
      continue;
    }
    // One character is one byte or a lead byte with its trail byte.
    QByteArray u16;
    size_t used = 0;
    bool converted = false;
    if (cv.ok()) {
      // One byte is tried before two. B1 converts alone to a half-width kana; 82 is incomplete
      // alone, so 82 A0 is tried and gives "あ".
      for (size_t len = 1; len <= 2 && qsizetype(len) <= left; ++len) {
        u16.clear();
        if (cv.convert(p, len, u16, &used) && used == len && !u16.isEmpty()) {
          converted = true;
          break;
        }
      }
    }
    if (converted) {
      out.append(QString::fromUtf16(reinterpret_cast<const char16_t*>(u16.constData()), u16.size() / 2));
      p += used;
      left -= qsizetype(used);
    } else {
      // Only the first byte is given up, so the next one is read afresh: 82 31 becomes "?1" and
      // the digit is kept.
      out.append(u'?');
      ++p;
      --left;
    }
  }
  return out;
}

QStringList splitCrLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (text[i] != u'\r') continue;
    lines.append(text.mid(start, i - start));
    // Skips the LF of a CR LF pair, which would otherwise start the next line. "a\r\n\rb" gives
    // "a", an empty line and "b".
    if (i + 1 < n && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // Text ending in a line end adds no empty last line, and empty text gives an empty list.
  if (start < n) lines.append(text.mid(start));
  return lines;
}

std::optional<QByteArray> readFileBytes(const QString& path, qint64 maxBytes) {
  QFileInfo fi(path);
  if (!fi.isFile()) return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray data = f.read(maxBytes);
  // No data alone is not a failure, as an empty file has none; the device must also report an
  // error.
  if (data.isNull() && f.error() != QFile::NoError) return std::nullopt;
  return data;
}

QByteArray cp932LinesBytes(const QStringList& lines) {
  QByteArray data;
  for (const QString& line : lines) {
    data += encodeCp932(line);
    // The last line gets its CR LF too, so splitCrLines() finds the same number of lines again,
    // trailing empty ones included, provided no line holds a CR itself.
    data += "\r\n";
  }
  return data;
}

bool writeCp932Lines(const QString& path, const QStringList& lines, QString* errorText) {
  return writeOwnFile(path, cp932LinesBytes(lines), errorText);
}

bool writeCp932Lines(const QString& path, const QStringList& lines, OwnFileError* error) {
  return writeOwnFile(path, cp932LinesBytes(lines), error);
}

}  // namespace jx

#pragma once
// A PDF 1.7 file written as it goes: objects are written out the moment they are finished, so
// a document of any number of pages holds one page in memory. Cross references go into a
// compressed cross-reference stream at the end.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <string>
#include <vector>

#include <zlib.h>

namespace jx::pdf {

// Numbers as PDF writes them: at most `decimals` places, no exponent, no trailing zeros.
void appendNumber(QByteArray& out, double value, int decimals = 3);
void appendInt(QByteArray& out, long long value);
void appendNumber(std::string& out, double value, int decimals = 3);
void appendInt(std::string& out, long long value);
// The same into `buf` (at least 32 bytes); gives the length.
int formatNumber(char* buf, double value, int decimals);
int formatInt(char* buf, long long value);
// A text string (title, creator) as UTF-16BE hex with its byte order mark.
QByteArray textString(const QString& text);

class Document {
 public:
  explicit Document(QIODevice* out);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // A number for an object written later.
  int reserve();
  // Writes object `number` (reserved) with the dictionary or value `body`.
  void writeObject(int number, const QByteArray& body);
  // Writes a stream object: `dict` holds the entries other than /Length and /Filter. Streams
  // that shrink by compression are compressed at zlib's level 1; tiny ones stay as they are.
  void writeStream(int number, const QByteArray& dict, const QByteArray& data);
  // Writes an object in parts, for a long one (the page tree's list of pages).
  void beginLongObject(int number) { beginObject(number); }
  void putPart(const QByteArray& part) { put(part); }
  void endLongObject() { put("\nendobj\n", 8); }
  // Ends the file: the cross-reference stream naming `catalog` and `info` as its roots.
  void finish(int catalog, int info);
  // Whether every write reached the device.
  bool ok() const { return ok_; }
  qint64 written() const { return pos_; }

 private:
  void put(const char* data, qsizetype size);
  void put(const QByteArray& data) { put(data.constData(), data.size()); }
  void beginObject(int number);
  bool compress(const QByteArray& data, QByteArray& out);
  bool deflateWith(z_stream& z, const QByteArray& data, QByteArray& out);

  QIODevice* out_;
  qint64 pos_ = 0;
  bool ok_ = true;
  std::vector<quint32> offsets_{0};  // by object number; 0 unused
  QByteArray head_;
  QByteArray zbuf_;
  // Pages' streams are small: a small window and hash, set up again cheaply for each.
  z_stream z_{}, small_{};
  bool zReady_ = false, smallReady_ = false;
};

}  // namespace jx::pdf

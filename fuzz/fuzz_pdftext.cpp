// The PDF writer from any text a prefix box may hold: the bytes, read as UTF-8, are the texts
// of a few pages (one text a line) in OCR B, IPAGothic or IPAPGothic, bold, italic or
// underlined as the first byte says. The file must always be finished whole, begin and end as
// a PDF does, and hold every page.
#include "fuzzsupport.h"
#include "printing/pdfwriter/pdfcanvas.h"

#include <QBuffer>
#include <QFont>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  jx::fuzz::startApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const uint8_t style = data[0];
  const QStringList lines =
      QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)).split('\n');
  static const char* const families[] = {"OCRB", "IPAGothic", "IPAPGothic", "OCRB"};
  QFont font(QString::fromLatin1(families[style & 3]));
  font.setPointSizeF(6 + (style >> 4) * 3);
  font.setBold(style & 4);
  font.setItalic(style & 8);
  font.setUnderline(style & 0x80);

  QBuffer out;
  out.open(QIODevice::WriteOnly);
  int pages = 0;
  {
    jx::pdf::Canvas canvas(&out, QStringLiteral("fuzz"));
    for (int page = 0; page < 2; ++page) {
      canvas.beginPage(QSizeF(200 + page, 300.5), QPointF(10, 12));
      ++pages;
      double y = 0;
      for (const QString& line : lines) {
        canvas.setColour(QColor::fromRgb(style, 0, 255 - style));
        y += canvas.text(font, 5, y, line);
        canvas.text(font, 5, y, line + QStringLiteral("00001234"));
      }
    }
    if (!canvas.finish() || canvas.pages() != pages) __builtin_trap();
  }
  const QByteArray& pdf = out.data();
  if (!pdf.startsWith("%PDF-1.7\n") || !pdf.endsWith("%%EOF\n")) __builtin_trap();
  return 0;
}

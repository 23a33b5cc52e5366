// CP932 decoding and the line rule, from any bytes.
#include "common/cp932.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString text = jx::decodeCp932(bytes);
  // Every byte is read as something: never more characters than bytes.
  if (text.size() > bytes.size()) __builtin_trap();
  const QStringList lines = jx::splitCrLines(text);
  for (const QString& line : lines)
    if (line.contains(QChar(u'\r'))) __builtin_trap();
  // What was decoded encodes again to valid CP932 that decodes to the same text.
  const QString again = jx::decodeCp932(jx::encodeCp932(text));
  if (again != text) __builtin_trap();
  return 0;
}

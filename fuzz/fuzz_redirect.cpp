// The redirect file's first item, from any bytes.
#include "app/startup.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  std::optional<QString> item = jx::redirectItem(bytes);
  if (item && item->contains(QChar(u'\r'))) __builtin_trap();  // an item never spans a line end
  return 0;
}

// The layout file reader, from any bytes.
#include "files/layoutfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const jx::LayoutRead read = jx::parseLayoutFile(bytes);
  if (read.lines < 0 || read.lines > jx::kLayoutReadLines) __builtin_trap();
  (void)jx::toggleFromLine(read.values.bold);
  (void)jx::colourFromLine(read.values.colour);
  return 0;
}

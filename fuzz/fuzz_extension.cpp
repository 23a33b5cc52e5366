// The extension file of a layout's companion folder, from any bytes: what reads is written
// back and reads again the same, every value within what the panel offers.
#include "files/extensionfile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const std::optional<jx::ExtensionFile> file = jx::parseExtensionFile(bytes);
  if (!file) return 0;
  const jx::LayoutExtension& e = file->values;
  if (e.columns < 1 || e.columns > 20 || e.rows < 1 || e.rows > 20) __builtin_trap();
  if (!std::isfinite(e.pitchX) || !std::isfinite(e.pitchY)) __builtin_trap();
  for (const jx::StubStyle& s : e.stubs)
    if (!std::isfinite(s.dx) || !std::isfinite(s.dy) || !(s.fontSize >= 0)) __builtin_trap();
  const std::optional<jx::ExtensionFile> again = jx::parseExtensionFile(jx::extensionFileBytes(*file));
  if (!again || !(*again == *file)) __builtin_trap();
  return 0;
}

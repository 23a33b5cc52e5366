// A relayed key block, from any bytes: decoded from CP932 and read by the relay rule.
#include "app/keyrelay.h"
#include "common/cp932.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  (void)jx::relayedKey(jx::decodeCp932(bytes));
  return 0;
}

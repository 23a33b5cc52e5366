// The ledger's readers of typed and stored text: a connection line, a list of sheets or
// numbers, a companion file's sequence name; and the overlap arithmetic on spans from the bytes.
#include "ledger/ledger.h"
#include "ledger/numberspans.h"

#include <QSet>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const QString text = QString::fromUtf8(bytes);
  switch (data[0] % 4) {
    case 0: {
      const std::optional<jx::LedgerPlace> place = jx::parseLedgerConnection(text);
      // A password never shows in what is shown of the line.
      if (place && place->password.size() >= 6 && place->shown().contains(place->password)) __builtin_trap();
      (void)jx::connectionWithoutPassword(text);
      break;
    }
    case 1: {
      const std::optional<QList<jx::ListRange>> list = jx::parseNumberList(text, -1000000, 1000000);
      if (!list) break;
      for (const jx::ListRange& r : *list)
        if (r.from > r.to || r.from < -1000000 || r.to > 1000000) __builtin_trap();
      // Written back, it reads the same.
      if (jx::parseNumberList(jx::numberListText(*list), -1000000, 1000000) != list) __builtin_trap();
      break;
    }
    case 2: (void)jx::companionSequence(bytes); break;
    case 3: {
      // Two spans of small numbers: the shared numbers against the sets themselves.
      if (bytes.size() < 6) break;
      const auto span = [&](int at) {
        return jx::NumberSpan{qint8(bytes[at]), qint8(bytes[at + 1]) % 9, 1 + quint8(bytes[at + 2]) % 40};
      };
      const jx::NumberSpan a = span(0), b = span(3);
      QSet<qint64> inB;
      for (qint64 k = 0; k < b.count; ++k) inB.insert(b.first + b.step * k);
      std::optional<jx::ListRange> want;
      for (qint64 k = 0; k < a.count; ++k) {
        const qint64 v = a.first + a.step * k;
        if (!inB.contains(v)) continue;
        if (!want) want = jx::ListRange{v, v};
        want->from = qMin(want->from, v);
        want->to = qMax(want->to, v);
      }
      if (jx::commonNumbers(a, b) != want) __builtin_trap();
      break;
    }
  }
  return 0;
}

#pragma once
// Which numbers two runs share: exact for any steps, piles and lists.
#include <QList>
#include <optional>

#include "ledger/ledger.h"

namespace jx {

// The lowest and highest number two spans share; empty when they share none.
std::optional<ListRange> commonNumbers(const NumberSpan& a, const NumberSpan& b);
// The same over two lists of spans: the lowest and highest number any pair shares.
std::optional<ListRange> commonNumbers(const QList<NumberSpan>& a, const QList<NumberSpan>& b);

}  // namespace jx

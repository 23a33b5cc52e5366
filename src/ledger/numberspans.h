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

// The union of the spans as ranges of whole numbers, lowest first, joined where they touch;
// empty when some span skips numbers (a step other than 1 or -1 over more than one number).
std::optional<QList<ListRange>> wholeRanges(const QList<NumberSpan>& spans);

}  // namespace jx

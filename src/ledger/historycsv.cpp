/*
 * Turns runs of the ledger into the history's texts and into CSV bytes. historyColumns and
 * historyCells match by position alone, so a column added, moved or removed in one needs the same
 * change in the other. The command line also relies on the first eight being the ones it lists.
 */
#include "ledger/historycsv.h"

namespace jx {

QStringList historyColumns() {
  return {QStringLiteral("記録番号"), QStringLiteral("日時"),   QStringLiteral("レイアウト"),
          QStringLiteral("番号（最初～最後）"), QStringLiteral("枚数"), QStringLiteral("プリンタ"),
          QStringLiteral("結果"),     QStringLiteral("ユーザー"), QStringLiteral("コンピュータ"),
          QStringLiteral("連番"),     QStringLiteral("用紙指定"), QStringLiteral("ジョブ"),
          QStringLiteral("再印刷元")};
}

QString historyWhenText(const LedgerRun& run) {
  return run.when.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString historyNumbersText(const LedgerRun& run) {
  const auto span = [&](qint64 from, qint64 to) {
    return from == to ? runNumberText(run, from)
                      : runNumberText(run, from) + QStringLiteral("～") + runNumberText(run, to);
  };
  if (run.numberList.isEmpty() && run.sheetList.isEmpty()) {
    // The cast makes sheets times items a 64-bit product, and 0 items count as 1. With 10 sheets
    // of 2 items, first 1 and step 1, count is 20 and the span runs from 1 to 20.
    const qint64 count = qint64(run.sheets) * qMax(1, run.items);
    return count > 0 ? span(run.first, run.first + run.step * (count - 1)) : QString();
  }
  // A reprint of a list: the numbers it printed, as few spans as their order allows.
  constexpr int kMostSpans = 8;
  const QList<NumberSpan> spans = runNumberSpans(run, runSheetCount(run));
  QStringList parts;
  for (const NumberSpan& s : spans) {
    // Tested before a span is added, so exactly eight spans stand complete and a ninth becomes the
    // ellipsis.
    if (parts.size() == kMostSpans) {
      parts << QStringLiteral("…");
      break;
    }
    parts << span(s.first, s.last());
  }
  QString text = parts.join(QStringLiteral(", "));
  if (!run.sheetList.isEmpty()) text += QStringLiteral("（%1 枚目）").arg(numberListText(run.sheetList));
  return text;
}

// A run without a job number leaves that cell empty; a reprint whose source is not known says only
// that it is a reprint.
QStringList historyCells(const LedgerRun& run) {
  return {QString::number(run.id),
          historyWhenText(run),
          run.layout,
          historyNumbersText(run),
          QString::number(runSheetCount(run)),
          runTargetText(run),
          runResultText(run),
          run.user,
          run.host,
          run.sequence,
          run.paperEntry,
          run.job > 0 ? QString::number(run.job) : QString(),
          run.reprint ? (run.reprintOf > 0 ? QString::number(run.reprintOf) : QStringLiteral("再印刷"))
                      : QString()};
}

QString csvField(const QString& text) {
  const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
                     text.contains(u'\r') || (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
  if (!quote) return text;
  QString t = text;
  // Inner quotes are doubled before the outer pair goes on, which must stay single: a"b becomes
  // "a""b".
  t.replace(u'"', QStringLiteral("\"\""));
  return u'"' + t + u'"';
}

QByteArray historyCsv(const QList<LedgerRun>& runs) {
  const auto line = [](const QStringList& cells) {
    QStringList fields;
    for (const QString& c : cells) fields << csvField(c);
    return fields.join(u',').toUtf8() + "\r\n";
  };
  QByteArray out("\xEF\xBB\xBF");
  out += line(historyColumns());
  for (const LedgerRun& run : runs) out += line(historyCells(run));
  return out;
}

}  // namespace jx

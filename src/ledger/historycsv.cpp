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
  if (!run.numberList.isEmpty()) {
    QStringList parts;
    for (const ListRange& r : run.numberList)
      parts << (r.from == r.to ? runNumberText(run, r.from)
                               : runNumberText(run, r.from) + QStringLiteral("～") + runNumberText(run, r.to));
    return parts.join(QStringLiteral(", "));
  }
  const qint64 count = qint64(run.sheets) * qMax(1, run.items);
  if (count <= 0) return {};
  const qint64 last = run.first + run.step * (count - 1);
  QString text = count == 1 ? runNumberText(run, run.first)
                            : runNumberText(run, run.first) + QStringLiteral("～") + runNumberText(run, last);
  if (!run.sheetList.isEmpty())
    text += QStringLiteral("（%1 枚目）").arg(numberListText(run.sheetList));
  return text;
}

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

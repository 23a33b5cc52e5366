#pragma once
// The history as a CSV file: UTF-8 with a byte order mark, so that spreadsheet programs open
// the Japanese texts as they are; fields quoted where they need it, lines ending CR LF.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "ledger/ledger.h"

namespace jx {

// The columns of the history, as the window shows them and the file holds them.
QStringList historyColumns();
// The cells of a run in those columns.
QStringList historyCells(const LedgerRun& run);
// 番号（最初～最後）: "No.001～No.100"; a reprint of a list gives the numbers it printed ("No.105,
// No.233, No.871～No.875"), of sheets with the sheets after them.
QString historyNumbersText(const LedgerRun& run);
// 日時 in local time.
QString historyWhenText(const LedgerRun& run);

// The file's bytes: the header line, then one line per run in the order given.
QByteArray historyCsv(const QList<LedgerRun>& runs);
// One CSV field, quoted when it holds a comma, a quote, a line end or surrounding blanks.
QString csvField(const QString& text);

}  // namespace jx

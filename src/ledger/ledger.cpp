/*
 * Holds the ledger's rules that need no database: where the ledger lives, which numbers a run
 * carries, and whether two runs share numbers. A connection line is parsed into a LedgerPlace,
 * read from or written to a settings file in the layout folder, and shown with its password
 * hidden. A run's numbering is turned into NumberSpans, arithmetic rows of first, step and count,
 * so that large runs need not be listed number by number. Reserved ranges, the next free number
 * and the overlap test all work on those spans. Texts for the history and the parser for typed
 * lists complete it.
 */
#include "ledger/ledger.h"
#include "ledger/numberspans.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <numeric>

#include "common/japanesereason.h"
#include "layout/numbertext.h"
#include "printing/pdffile.h"

namespace jx {

namespace {

// The length is fixed, so the mask does not tell how long the password is.
const QString kHidden = QStringLiteral("********");

QString pgScheme(const QString& s) { return s.toLower(); }
bool isPgScheme(const QString& s) {
  return pgScheme(s) == u"postgresql" || pgScheme(s) == u"postgres";
}

}  // namespace

// --- where the ledger lives ---

QString LedgerPlace::shown() const {
  switch (kind) {
    case Kind::Off: return QStringLiteral("（記録しない）");
    case Kind::Sqlite: return sqliteFile;
    case Kind::Postgres: break;
  }
  QString text = QStringLiteral("postgresql://");
  if (!user.isEmpty()) {
    text += user;
    if (!password.isEmpty()) text += u':' + kHidden;
    text += u'@';
  }
  if (!host.startsWith(u'/')) text += host;
  if (port > 0) text += u':' + QString::number(port);
  text += u'/' + database;
  if (host.startsWith(u'/')) text += QStringLiteral("?host=") + host;
  // The password's text is hidden wherever it stands, also inside another part of the line.
  if (!password.isEmpty()) text.replace(password, kHidden);
  return text;
}

// Accepts off, sqlite: with an absolute path, or a PostgreSQL URL. For the URL, the authority and
// path are read first and the query after them, so host, port, user, password or dbname in the
// query replaces what stood before.
std::optional<LedgerPlace> parseLedgerConnection(const QString& lineIn, QString* why) {
  const QString line = lineIn.trimmed();
  const auto wrong = [&](const QString& text) -> std::optional<LedgerPlace> {
    // The line is quoted in the reason, so it goes through connectionWithoutPassword first.
    if (why) *why = QStringLiteral("接続の指定「%1」が読めません：%2").arg(connectionWithoutPassword(line), text);
    return std::nullopt;
  };
  if (line.isEmpty()) return wrong(QStringLiteral("空です"));
  LedgerPlace place;
  if (line.compare(u"off", Qt::CaseInsensitive) == 0) {
    place.kind = LedgerPlace::Kind::Off;
    return place;
  }
  if (line.startsWith(u"sqlite:", Qt::CaseInsensitive)) {
    QString path = line.mid(7);
    if (path.startsWith(u"//")) path = path.mid(2);  // sqlite:///abs/file
    if (!path.startsWith(u'/')) return wrong(QStringLiteral("SQLite のファイルは「/」で始まるパスで指定してください"));
    place.kind = LedgerPlace::Kind::Sqlite;
    place.sqliteFile = QDir::cleanPath(path);
    return place;
  }
  const qsizetype colon = line.indexOf(u':');
  if (colon <= 0 || !isPgScheme(line.left(colon)))
    return wrong(QStringLiteral("postgresql://… か sqlite:/… で始めてください"));
  // A socket folder written percent-encoded in the host's place ("%2Frun%2Fpostgresql") is no
  // host to QUrl: it is taken out first.
  QString forUrl = line;
  QString socketHost;
  static const QRegularExpression encodedSocket(QStringLiteral("^([A-Za-z]+://(?:[^@/]*@)?)(%2[Ff][^/:?]*)"));
  if (const QRegularExpressionMatch m = encodedSocket.match(line); m.hasMatch()) {
    socketHost = QUrl::fromPercentEncoding(m.captured(2).toUtf8());
    forUrl = m.captured(1) + QStringLiteral("localhost") + line.mid(m.capturedEnd(2));
  }
  const QUrl url(forUrl, QUrl::StrictMode);
  if (!url.isValid()) return wrong(QStringLiteral("形式が正しくありません"));
  place.kind = LedgerPlace::Kind::Postgres;
  place.user = url.userName(QUrl::FullyDecoded);
  place.password = url.password(QUrl::FullyDecoded);
  place.host = socketHost.isEmpty() ? url.host(QUrl::FullyDecoded) : socketHost;
  // 0 stands for a port that was not given; shown() then leaves it out.
  place.port = url.port(0);
  if (place.port < 0 || place.port > 65535) return wrong(QStringLiteral("ポート番号が正しくありません"));
  QString path = url.path(QUrl::FullyDecoded);
  if (path.startsWith(u'/')) path = path.mid(1);
  place.database = path;
  if (place.database.isEmpty() || place.database.contains(u'/'))
    return wrong(QStringLiteral("データベースの名前がありません"));
  QStringList options;
  const QUrlQuery query(url);
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
    if (key == u"host") place.host = value;
    else if (key == u"port") {
      bool ok = false;
      place.port = value.toInt(&ok);
      if (!ok || place.port <= 0 || place.port > 65535) return wrong(QStringLiteral("ポート番号が正しくありません"));
    } else if (key == u"user") place.user = value;
    else if (key == u"password") place.password = value;
    else if (key == u"dbname") place.database = value;
    else {
      static const QRegularExpression plain(QStringLiteral("^[A-Za-z_]+$"));
      // The options are joined with semicolons below, so a value that holds one would read as two
      // options.
      if (!plain.match(key).hasMatch() || value.contains(u';'))
        return wrong(QStringLiteral("指定「%1」は使えません").arg(key));
      options << key + u'=' + value;
    }
  }
  place.options = options.join(u';');
  return place;
}

QString connectionWithoutPassword(const QString& line) {
  QString text = line;
  // user:password@ in the authority, and password=... among the options
  static const QRegularExpression auth(QStringLiteral("^([A-Za-z]+://[^:@/]*:)([^@/]*)@"));
  static const QRegularExpression option(QStringLiteral("([?&;]password=)([^&;]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
  QStringList passwords;
  // The passwords are collected from the untouched line, before the two replacements below remove
  // them from the text.
  for (const QRegularExpression* re : {&auth, &option}) {
    QRegularExpressionMatchIterator it = re->globalMatch(line);
    while (it.hasNext())
      if (const QString p = it.next().captured(2); !p.isEmpty()) passwords << p;
  }
  text.replace(auth, QStringLiteral("\\1") + kHidden + u'@');
  text.replace(option, QStringLiteral("\\1") + kHidden);
  // The same text anywhere else in the line is hidden too.
  for (const QString& p : passwords) text.replace(p, kHidden);
  return text;
}

namespace {

QString settingsPath(const QString& layoutFolder) {
  QString folder = layoutFolder;
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder + kLedgerSettingsFileName;
}

}  // namespace

// A settings file in the layout folder decides, and the SQLite file in dataDir is used only when
// there is none. A file that exists but is unreadable, malformed or without a connection line
// gives an error and not the local ledger, so runs do not slip into a different ledger unnoticed.
std::optional<LedgerPlace> configuredLedgerPlace(const QString& layoutFolder,
                                                 const QString& dataDir, QString* why) {
  const QString path = settingsPath(layoutFolder);
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // An empty folder name is tested first, since settingsPath would make a path at the root from
  // it. lstat looks at a symbolic link itself, which is then refused as not being a regular file.
  if (!layoutFolder.isEmpty() && ::lstat(native.constData(), &st) == 0) {
    const QString name = QStringLiteral("記録の設定ファイル %1").arg(path);
    if (!S_ISREG(st.st_mode)) {
      if (why) *why = name + QStringLiteral(" が普通のファイルではありません");
      return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      if (why) *why = name + QStringLiteral(" を読めません：") + japaneseReason(file.error(), errno);
      return std::nullopt;
    }
    // At most 64 KiB are read, however large the file is.
    const QString text = QString::fromUtf8(file.read(64 * 1024));
    for (QString line : text.split(u'\n')) {
      line = line.trimmed();
      if (line.isEmpty() || line.startsWith(u'#')) continue;
      const qsizetype eq = line.indexOf(u'=');
      // Other keys are skipped and the first connection line decides, even when it turns out to be
      // wrong.
      if (eq <= 0 || line.left(eq).trimmed() != u"connection") continue;
      QString reason;
      // The split is at the first equals sign, so those inside the URL's query stay in the value.
      std::optional<LedgerPlace> place = parseLedgerConnection(line.mid(eq + 1), &reason);
      if (!place && why) *why = name + QStringLiteral("：") + reason;
      if (place) place->sharedFile = true;
      return place;
    }
    if (why) *why = name + QStringLiteral(" に「connection = …」の行がありません");
    return std::nullopt;
  }
  LedgerPlace place;
  place.kind = LedgerPlace::Kind::Sqlite;
  QString folder = dataDir;
  if (!folder.endsWith(u'/')) folder += u'/';
  place.sqliteFile = folder + kLedgerSqliteFileName;
  return place;
}

// Writes a new file beside the old one and renames it into place, so a reader finds either the old
// settings or the complete new ones. Every failure after the temporary file is opened removes it
// again.
bool writeLedgerSettings(const QString& layoutFolder, const QString& line, QString* why) {
  const QString path = settingsPath(layoutFolder);
  const QByteArray native = QFile::encodeName(path);
  const auto fail = [&](int code) {
    if (why) *why = QStringLiteral("記録の設定ファイル %1 を書けません：%2").arg(path, japaneseReason(code));
    return false;
  };
  struct stat st {};
  if (::lstat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(EEXIST);
  // It lies in the same folder because rename cannot cross file systems. A leftover of that name
  // is unlinked first, or O_EXCL would refuse to create the file.
  const QByteArray temp = native + ".jxtally-ledger-new";
  ::unlink(temp.constData());
  // A line that holds a password makes a file its owner alone can read, from the first byte.
  // One without (each user's password in ~/.pgpass) is readable by everyone who uses the
  // folder, as the umask allows, so they all share the ledger.
  const std::optional<LedgerPlace> place = parseLedgerConnection(line);
  const bool secret = place && !place->password.isEmpty();
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        secret ? 0600 : 0644);
  if (fd < 0) return fail(errno);
  const QByteArray bytes =
      "# ペルノア: 印刷の記録（共有の記録）の接続\n"
      "connection = " + line.trimmed().toUtf8() + "\n";
  // The order matters: the whole text, then the exact mode for a secret line, then fsync, all
  // before the rename makes the file visible under its real name.
  const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() &&
                       (!secret || ::fchmod(fd, 0600) == 0) && ::fsync(fd) == 0;
  // Saved at once, because close may overwrite errno.
  const int code = errno;
  ::close(fd);
  if (!written || ::rename(temp.constData(), native.constData()) != 0) {
    // If the writing succeeded, the rename failed and errno is its own; otherwise the code saved
    // before close counts.
    const int c = written ? errno : code;
    ::unlink(temp.constData());
    return fail(c);
  }
  return true;
}

// --- the numbers of a run ---

QString sequenceName(const QString& layout, const QString& prefix, const QString& ownName) {
  // The name given by the user goes first. Without it, layout Ticket with prefix A- is the
  // sequence Ticket［A-］, so each prefix of a layout counts by itself.
  if (!ownName.trimmed().isEmpty()) return ownName.trimmed();
  if (prefix.isEmpty()) return layout;
  return layout + QStringLiteral("［") + prefix + QStringLiteral("］");
}

// Same line form as the settings file: blank lines and # lines are skipped, and the first matching
// key decides, even if its value is empty.
QString companionSequence(const QByteArray& companion) {
  for (const QByteArray& raw : companion.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq > 0 && line.left(eq).trimmed() == kSequenceKey) return line.mid(eq + 1).trimmed();
  }
  return {};
}

namespace {

qint64 listCount(const QList<ListRange>& list) {
  qint64 n = 0;
  // Both ends belong to a range: 17-19 counts 3.
  for (const ListRange& r : list) n += r.to - r.from + 1;
  return n;
}

// The entry at position i (from 0) of a list.
qint64 listAt(const QList<ListRange>& list, qint64 i) {
  // Each range passed over takes its length off i. In 3, 17-19, position 2 becomes position 1 of
  // the second range, which is 18. The 0 at the end means that i lies past the list.
  for (const ListRange& r : list) {
    const qint64 n = r.to - r.from + 1;
    if (i < n) return r.from + i;
    i -= n;
  }
  return 0;
}

// A record with 0 items counts as one item per sheet, so the formulas below still give every sheet
// a number.
int itemsOf(const LedgerRun& run) { return qMax(1, run.items); }

// The spans of sheets a..b (from 1) of the run's own numbers.
void appendSheetSpans(const LedgerRun& run, qint64 a, qint64 b, QList<NumberSpan>& out) {
  if (b < a) return;
  const qint64 items = itemsOf(run);
  // In plain order, a block of sheets is one unbroken row of numbers. Cut and stack breaks it into
  // one row per place: with 10 sheets of 4 items from number 1, sheets 3 to 5 give 3-5, 13-15,
  // 23-25 and 33-35.
  if (!run.cutAndStack || items == 1) {
    // With 4 items and numbers from 1, sheets 3 to 5 start at 1 + 2 * 4 = 9 and hold 12 numbers, 9
    // to 20.
    NumberSpan s{run.first + run.step * (a - 1) * items, run.step, (b - a + 1) * items};
    // Joined to the span before when it continues it.
    if (!out.isEmpty() && out.last().step == s.step &&
        out.last().first + out.last().step * out.last().count == s.first)
      out.last().count += s.count;
    else
      out.append(s);
    return;
  }
  // Each place's pile: place p of sheet s carries number p * sheets + (s - 1).
  for (qint64 p = 0; p < items; ++p)
    out.append(NumberSpan{run.first + run.step * (p * qint64(run.sheets) + (a - 1)), run.step,
                          b - a + 1});
}

}  // namespace

// The lists go before the sheets field: a typed number takes a sheet of its own, and a sheet list
// counts its entries. The count is capped before it is narrowed to 32 bits.
qint32 runSheetCount(const LedgerRun& run) {
  if (!run.numberList.isEmpty()) return qint32(qMin<qint64>(listCount(run.numberList), INT32_MAX));
  if (!run.sheetList.isEmpty()) return qint32(qMin<qint64>(listCount(run.sheetList), INT32_MAX));
  return qMax(0, run.sheets);
}

// Turns the i-th printed sheet into its sheet in the original numbering: for the list 3, 17-19,
// the second printed sheet is 17.
qint64 baseSheetOf(const LedgerRun& run, qint32 i) {
  if (!run.sheetList.isEmpty()) return listAt(run.sheetList, qint64(i) - 1);
  return i;
}

// Gives the numbers in the order of the places on the sheet, or an empty list when i is outside
// the run.
QList<qint64> sheetNumbers(const LedgerRun& run, qint32 i) {
  QList<qint64> out;
  if (i < 1 || i > runSheetCount(run)) return out;
  if (!run.numberList.isEmpty()) {
    out.append(listAt(run.numberList, qint64(i) - 1));
    return out;
  }
  const qint64 sheet = baseSheetOf(run, i);
  const qint64 items = itemsOf(run);
  for (qint64 p = 0; p < items; ++p) {
    // With 10 sheets of 4 items from number 1, sheet 3 carries 3, 13, 23, 33 when cut and stacked,
    // else 9 to 12. run.sheets is the pile height of the original numbering, so a reprint of
    // listed sheets must keep the original count there.
    const qint64 index = run.cutAndStack ? p * qint64(run.sheets) + (sheet - 1)
                                         : (sheet - 1) * items + p;
    out.append(run.first + run.step * index);
  }
  return out;
}

// Covers the first upTo sheets in the order they were printed, so a list is cut off in its middle
// when needed: 105, 233, 871-875 with upTo 4 gives 105, 233 and 871-872.
QList<NumberSpan> runNumberSpans(const LedgerRun& run, qint32 upTo) {
  QList<NumberSpan> out;
  qint64 left = qMin<qint64>(upTo, runSheetCount(run));
  if (left <= 0) return out;
  if (!run.numberList.isEmpty()) {
    for (const ListRange& r : run.numberList) {
      const qint64 n = qMin(left, r.to - r.from + 1);
      out.append(NumberSpan{r.from, 1, n});
      left -= n;
      if (left <= 0) break;
    }
    return out;
  }
  if (!run.sheetList.isEmpty()) {
    for (const ListRange& r : run.sheetList) {
      const qint64 n = qMin(left, r.to - r.from + 1);
      appendSheetSpans(run, r.from, r.from + n - 1, out);
      left -= n;
      if (left <= 0) break;
    }
    return out;
  }
  appendSheetSpans(run, 1, left, out);
  return out;
}

// Decides which numbers count as used. A run still open counts in full, since its end is not
// known; a stopped or failed one counts up to the sheets it sent.
QList<NumberSpan> printedNumbers(const LedgerRun& run) {
  switch (run.end) {
    case RunEnd::Open:
    case RunEnd::Saved: return runNumberSpans(run, runSheetCount(run));
    case RunEnd::Sent:
      // Only a cancelled job with exactly 0 sheets done frees its numbers; with another count the
      // whole run stays used.
      if (run.jobState == JobState::Cancelled && run.jobSheetsDone == 0) return {};
      return runNumberSpans(run, runSheetCount(run));
    case RunEnd::Stopped:
    case RunEnd::Failed: return runNumberSpans(run, run.sheetsSent);
  }
  return {};
}

// Spans the lowest to the highest number the full run would carry, whatever its end was. Numbers
// between them need not belong to the run, as with a step of 5 or a typed list.
std::optional<ListRange> reservedRange(const LedgerRun& run) {
  const QList<NumberSpan> spans = runNumberSpans(run, runSheetCount(run));
  if (spans.isEmpty()) return std::nullopt;
  ListRange r{spans.first().low(), spans.first().high()};
  for (const NumberSpan& s : spans) {
    r.from = qMin(r.from, s.low());
    r.to = qMax(r.to, s.high());
  }
  return r;
}

qint64 numberAfter(const LedgerRun& run) {
  const QList<NumberSpan> printed = printedNumbers(run);
  // A run that used no number has no successor, and the caller must test for this value before
  // counting on.
  if (printed.isEmpty()) return kNoNumberAfter;
  std::optional<ListRange> r;
  for (const NumberSpan& s : printed) {
    if (!r) r = ListRange{s.low(), s.high()};
    r->from = qMin(r->from, s.low());
    r->to = qMax(r->to, s.high());
  }
  // Rising runs go on in their own steps; any other goes on above every number it used.
  const bool ownSteps = run.numberList.isEmpty() && run.step > 0;
  // A run 10, 15 ... 50 goes on at 55. A falling run from 100 to 91 goes on at 101, and the typed
  // list 105, 233 at 234.
  return r->to + (ownSteps ? run.step : 1);
}

QString runNumberText(const LedgerRun& run, qint64 number) {
  // NumberText takes 32 bits, so a number beyond them is written bare, without prefix or padding.
  if (number < INT32_MIN || number > INT32_MAX) return QString::number(number);
  return NumberText(run.prefix, qint32(number), run.digits);
}

QString runTargetText(const LedgerRun& run) {
  if (run.printer == kPdfPrinterName || !run.pdfFile.isEmpty())
    return QStringLiteral("PDFファイル ") + QFileInfo(run.pdfFile).fileName();
  return run.printer;
}

// The job's state is looked at only for a run that was sent; until an end is recorded it reads as
// 送信済み. An open run shows the sheets sent, a stopped or failed one the sheet at which it ended.
QString runResultText(const LedgerRun& run) {
  const qint32 n = runSheetCount(run);
  switch (run.end) {
    case RunEnd::Open: return QStringLiteral("不明（%1 / %2 枚送信）").arg(run.sheetsSent).arg(n);
    case RunEnd::Sent:
      switch (run.jobState) {
        case JobState::Completed: return QStringLiteral("完了");
        case JobState::Aborted: return QStringLiteral("中断");
        case JobState::Cancelled: return QStringLiteral("取消");
        case JobState::Unknown: break;
      }
      return QStringLiteral("送信済み");
    case RunEnd::Saved: return QStringLiteral("保存済み");
    case RunEnd::Stopped: return QStringLiteral("中止（%1 / %2 枚目）").arg(run.stoppedAt).arg(n);
    case RunEnd::Failed: {
      QString text = QStringLiteral("失敗（%1 / %2 枚目）").arg(run.stoppedAt).arg(n);
      if (!run.reason.isEmpty()) text += QStringLiteral("：") + run.reason;
      return text;
    }
  }
  return {};
}

// Reads a typed list into inclusive ranges and gives up at the first wrong part with its reason.
// Order and repeats are kept: 5, 3, 5 yields three entries, and a caller that prints them gets 5
// twice.
std::optional<QList<ListRange>> parseNumberList(const QString& textIn, qint64 min, qint64 max,
                                                QString* why) {
  // Full-width digits and marks read as their plain forms.
  QString text;
  for (const QChar c : textIn) {
    const char16_t u = c.unicode();
    if (u >= 0xFF10 && u <= 0xFF19) text += QChar(u'0' + (u - 0xFF10));
    else if (u == 0xFF0C || u == 0x3001 || u == 0xFF64) text += u',';
    else if (u == 0xFF5E || u == 0x301C || u == 0xFF0D || u == 0x2212 || u == 0x2010 ||
             u == 0x2013 || u == 0x2014 || u == 0x2015)
      text += u'-';
    else if (u == 0x3000) text += u' ';
    else text += c;
  }
  const auto wrong = [&](const QString& reason) -> std::optional<QList<ListRange>> {
    if (why) *why = reason;
    return std::nullopt;
  };
  QList<ListRange> out;
  // At most 18 digits fit the pattern, so the conversions below cannot overflow 64 bits. Either
  // end may carry its own minus: -5--3 runs from -5 to -3.
  static const QRegularExpression item(QStringLiteral(R"(^\s*(-?\d{1,18})\s*(?:-\s*(-?\d{1,18})\s*)?$)"));
  const QStringList parts = text.split(u',');
  for (const QString& part : parts) {
    if (part.trimmed().isEmpty()) {
      // A single empty part means nothing was typed; with more parts, a comma has nothing on one
      // side, as in 3,,5.
      if (parts.size() == 1) return wrong(QStringLiteral("番号を入力してください"));
      return wrong(QStringLiteral("「,」の間が空です"));
    }
    const QRegularExpressionMatch m = item.match(part);
    if (!m.hasMatch()) return wrong(QStringLiteral("「%1」は「3」や「17-19」の形で入力してください").arg(part.trimmed()));
    const qint64 from = m.captured(1).toLongLong();
    const qint64 to = m.captured(2).isEmpty() ? from : m.captured(2).toLongLong();
    if (to < from) return wrong(QStringLiteral("「%1」は小さい番号から大きい番号の順に入力してください").arg(part.trimmed()));
    // As from is not above to here, testing one end against each limit covers the whole range.
    if (from < min || to > max)
      return wrong(QStringLiteral("「%1」は %2～%3 の範囲で入力してください").arg(part.trimmed()).arg(min).arg(max));
    out.append(ListRange{from, to});
  }
  return out;
}

// Uses the plain marks that parseNumberList accepts, so a list such as 3, 17-19 can be read back.
QString numberListText(const QList<ListRange>& list) {
  QStringList parts;
  for (const ListRange& r : list)
    parts << (r.from == r.to ? QString::number(r.from)
                             : QString::number(r.from) + u'-' + QString::number(r.to));
  return parts.join(QStringLiteral(", "));
}

QString overlapQuestion(const Overlap& o) {
  const LedgerRun& e = o.earlier;
  const QString when = e.when.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
  const QString where = (e.printer == kPdfPrinterName || !e.pdfFile.isEmpty())
                            ? QStringLiteral("（PDFファイル %1 に）").arg(QFileInfo(e.pdfFile).fileName())
                            : QStringLiteral("（プリンタ %1 で）").arg(e.printer);
  // The numbers are written with the earlier run's prefix and digits, as they stand on its sheets.
  const QString range = o.from == o.to ? runNumberText(e, o.from)
                                       : runNumberText(e, o.from) + QStringLiteral("～") +
                                             runNumberText(e, o.to);
  return QStringLiteral("番号 %1 は %2 に%3印刷済みです。もう一度印刷しますか？").arg(range, when, where);
}

// --- overlap of spans ---

namespace {

using i128 = __int128;

// Integer division in C++ cuts towards zero: -7 / 2 is -3, while the floor is -4. The rounding in
// commonNumbers needs the floor for negative values too.
i128 floorDiv(i128 a, i128 b) {
  i128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// x, y with a x + b y = g.
i128 extendedGcd(i128 a, i128 b, i128& x, i128& y) {
  if (b == 0) {
    x = 1;
    y = 0;
    return a;
  }
  i128 x1 = 0, y1 = 0;
  const i128 g = extendedGcd(b, a % b, x1, y1);
  // The inner call solved b * x1 + (a % b) * y1 = g. Putting a - (a / b) * b for a % b and sorting
  // by a and b gives these two factors. For 4 and 6 the result is x = -1, y = 1, g = 2.
  x = y1;
  y = x1 - (a / b) * y1;
  return g;
}

}  // namespace

// Gives the lowest and highest number found in both spans, or nothing when they share none. Both
// ends are true common numbers, but those between them need not be. It solves for the meeting
// point of the two rows without walking through them, so the cost does not grow with their length.
std::optional<ListRange> commonNumbers(const NumberSpan& a, const NumberSpan& b) {
  if (a.count <= 0 || b.count <= 0) return std::nullopt;
  // 128 bits keep the differences and products of 64-bit values below from overflowing.
  const i128 lo = std::max<i128>(a.low(), b.low());
  const i128 hi = std::min<i128>(a.high(), b.high());
  if (lo > hi) return std::nullopt;
  // Each as low + k * s, s >= 1 (a span of one number, or of step 0, is one number).
  const auto norm = [](const NumberSpan& s) -> std::pair<i128, i128> {
    // A lone number gets step 1, so the remainders below never divide by 0. The step is widened
    // before its sign is turned, because the smallest 64-bit value has no positive counterpart.
    const i128 step = (s.count == 1 || s.step == 0) ? 1 : (s.step < 0 ? -i128(s.step) : i128(s.step));
    return {i128(s.low()), step};
  };
  auto [a0, s] = norm(a);
  auto [b0, t] = norm(b);
  if (a.count == 1 || a.step == 0) {
    // One number: in b?
    if (a0 < lo || a0 > hi || ((a0 - b0) % t) != 0) return std::nullopt;
    return ListRange{qint64(a0), qint64(a0)};
  }
  if (b.count == 1 || b.step == 0) {
    if (b0 < lo || b0 > hi || ((b0 - a0) % s) != 0) return std::nullopt;
    return ListRange{qint64(b0), qint64(b0)};
  }
  i128 x = 0, y = 0;
  const i128 g = extendedGcd(s, t, x, y);
  const i128 diff = b0 - a0;
  // Two rows meet only if their starts differ by a multiple of g: 2, 4, 6 and 1, 3, 5 have g = 2
  // and difference 1, so they never do.
  if (diff % g != 0) return std::nullopt;
  const i128 l = s / g * t;
  // a0 + s * k ≡ b0 (mod t): k ≡ (diff / g) * x (mod t / g)
  const i128 tg = t / g;
  // Rows 3, 7 ... 43 and 5, 11 ... 41 have steps 4 and 6, g = 2, x = -1, and tg = 3. k is -1, made
  // 2 below, so x0 = 3 + 4 * 2 = 11. Reducing each factor first keeps the product small.
  i128 k = ((diff / g) % tg * (x % tg)) % tg;
  if (k < 0) k += tg;
  const i128 x0 = a0 + s * k;  // a common number
  // Rounds up to the first common number not below lo; x0 may lie on either side of it. In the
  // rows above l is 12 and lo is 5, so first stays 11, and last becomes 11 + 2 * 12 = 35, within
  // hi = 41.
  const i128 first = x0 + (floorDiv(lo - x0 + l - 1, l)) * l;
  if (first > hi) return std::nullopt;
  const i128 last = first + floorDiv(hi - first, l) * l;
  return ListRange{qint64(first), qint64(last)};
}

// Turns spans into sorted ranges without overlaps, or gives nothing when a span has gaps and a
// range would claim numbers it does not hold.
std::optional<QList<ListRange>> wholeRanges(const QList<NumberSpan>& spans) {
  QList<ListRange> ranges;
  for (const NumberSpan& s : spans) {
    if (s.count <= 0) continue;
    if (s.count > 1 && s.step != 1 && s.step != -1) return std::nullopt;
    ranges.append(ListRange{s.low(), s.high()});
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const ListRange& a, const ListRange& b) { return a.from < b.from; });
  QList<ListRange> out;
  for (const ListRange& r : ranges) {
    // Ranges that touch are joined as well: 1-5 and 6-9 become 1-9. The sort above is needed,
    // since only the last range written is compared.
    if (!out.isEmpty() && r.from <= out.last().to + 1) out.last().to = qMax(out.last().to, r.to);
    else out.append(r);
  }
  return out;
}

// Compares every pair and keeps the outermost ends. 1-10 against 3-4 and 9-12 gives 3 to 10,
// though 5 to 8 are in the first list only.
std::optional<ListRange> commonNumbers(const QList<NumberSpan>& a, const QList<NumberSpan>& b) {
  std::optional<ListRange> out;
  for (const NumberSpan& x : a) {
    for (const NumberSpan& y : b) {
      const std::optional<ListRange> c = commonNumbers(x, y);
      if (!c) continue;
      if (!out) out = c;
      else {
        out->from = qMin(out->from, c->from);
        out->to = qMax(out->to, c->to);
      }
    }
  }
  return out;
}

}  // namespace jx

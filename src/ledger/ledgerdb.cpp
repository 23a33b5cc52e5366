// The ledger's tables, through Qt SQL: SQLite (QSQLITE) or PostgreSQL (QPSQL).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <QVariant>
#include <QtEndian>
#include <climits>
#include <functional>
#include <limits>

#include "ledger/ledger.h"
#include "ledger/numberspans.h"

namespace jx {

namespace {

const QString kRuns = QStringLiteral("jxtally_runs");
const QString kMeta = QStringLiteral("jxtally_ledger_meta");
// How long a locked SQLite file is waited for, and a statement on the server.
constexpr int kWaitMs = 10000;
// How often a lock SQLite will not wait for is tried again.
constexpr int kBusyRetryMs = 20;
constexpr int kConnectTimeoutS = 5;

// The key of a sequence's lock on the server: the first 8 bytes of its SHA-256.
qint64 sequenceLockKey(const QString& sequence) {
  // Clients exclude each other only if they compute the same key, so the prefix and the hash must
  // stay as they are wherever ledgers share a server.
  const QByteArray h =
      QCryptographicHash::hash("jxtally-sequence:" + sequence.toUtf8(), QCryptographicHash::Sha256);
  // Reading the bytes as big-endian gives the same number on every machine, whatever its own byte
  // order.
  return qFromBigEndian<qint64>(h.constData());
}
// Taken by check() while it creates the tables. It has to be the same value in every client, or
// two of them could create the tables at the same time.
constexpr qint64 kSchemaLockKey = 0x6a78746c6c647231;  // "jxtlldr1"

// These words are the stored form of the outcome column, and the SQL below compares with 'open'
// and 'sent' literally, so a changed spelling has to be changed there too. The return after the
// switch covers a value outside the enum.
QString endName(RunEnd e) {
  switch (e) {
    case RunEnd::Open: return QStringLiteral("open");
    case RunEnd::Sent: return QStringLiteral("sent");
    case RunEnd::Saved: return QStringLiteral("saved");
    case RunEnd::Stopped: return QStringLiteral("stopped");
    case RunEnd::Failed: return QStringLiteral("failed");
  }
  return QStringLiteral("open");
}
// The reverse of endName. Text it doesn't know reads as Open, the same as "open" itself.
RunEnd endFromName(const QString& s) {
  if (s == u"sent") return RunEnd::Sent;
  if (s == u"saved") return RunEnd::Saved;
  if (s == u"stopped") return RunEnd::Stopped;
  if (s == u"failed") return RunEnd::Failed;
  return RunEnd::Open;
}
// Unknown is stored as empty text, which is what runsAwaitingJob() looks for with job_state = ''.
QString jobName(JobState j) {
  switch (j) {
    case JobState::Unknown: return QStringLiteral("");
    case JobState::Completed: return QStringLiteral("completed");
    case JobState::Aborted: return QStringLiteral("aborted");
    case JobState::Cancelled: return QStringLiteral("cancelled");
  }
  return {};
}
JobState jobFromName(const QString& s) {
  if (s == u"completed") return JobState::Completed;
  if (s == u"aborted") return JobState::Aborted;
  if (s == u"cancelled") return JobState::Cancelled;
  return JobState::Unknown;
}

// Stored in UTC, so records from computers in different time zones compare directly. An invalid
// time gives a null string, which storable() turns into the empty text that the NOT NULL columns
// accept.
QString timeText(const QDateTime& t) {
  return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}
// Tries the form with milliseconds that timeText writes, then the one without. Empty text gives an
// invalid time, which is how a run that hasn't ended comes back.
QDateTime timeFrom(const QString& s) {
  QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
  if (!t.isValid()) t = QDateTime::fromString(s, Qt::ISODate);
  return t;
}

// JSON rather than a plain join, because a line may itself hold commas, quotes or line breaks. The
// lines a and b become ["a","b"].
QString linesText(const QStringList& lines) {
  QJsonArray a;
  for (const QString& l : lines) a.append(l);
  return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}
// Text that isn't a JSON array gives an empty list, not an error.
QStringList linesFrom(const QString& s) {
  QStringList out;
  for (const QJsonValue& v : QJsonDocument::fromJson(s.toUtf8()).array()) out << v.toString();
  return out;
}

// The ranges 1 to 5 and 8 to 8 become "1-5,8-8"; an empty list becomes empty text. listFrom reads
// this form back.
QString listText(const QList<ListRange>& list) {
  QStringList parts;
  for (const ListRange& r : list) parts << QString::number(r.from) + u'-' + QString::number(r.to);
  return parts.join(u',');
}
// For "-5--2" the search for the dash starts at index 1 and finds the one at 2, so the halves are
// "-5" and "-2". For "8-8" it finds index 1.
QList<ListRange> listFrom(const QString& s) {
  QList<ListRange> out;
  if (s.isEmpty()) return out;
  for (const QString& part : s.split(u',')) {
    // "from-to"; a negative number has its own "-" first
    const qsizetype dash = part.indexOf(u'-', 1);
    // A part without a separating dash is dropped and the rest of the list is still read.
    if (dash < 0) continue;
    out.append(ListRange{part.left(dash).toLongLong(), part.mid(dash + 1).toLongLong()});
  }
  return out;
}

QString loginName() {
  // Goes by the effective user id and falls back to the environment only when the system has no
  // entry. getpwuid returns static storage that a later call may overwrite, so the name is copied
  // at once.
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
  return qEnvironmentVariable("USER");
}

// Text the server keeps: no NUL.
QString storable(const QString& s) {
  // PostgreSQL text can't hold a NUL character, and Qt binds a null QString as SQL NULL, which the
  // NOT NULL columns reject. Text bound for an INSERT or UPDATE therefore passes through here.
  QString out = s;
  out.remove(QChar(u'\0'));
  // Never NULL: a null text is the empty one.
  return out.isNull() ? QStringLiteral("") : out;
}

// runFrom reads these by position, so a column added, removed or moved here needs the same change
// there. low_number, high_number, simple and after_number are left out: they serve searches and
// are not part of a LedgerRun.
const char* kColumns =
    "id, recorded_at, user_name, host_name, layout, sequence, layout_lines, companion, printer, "
    "pdf_file, paper_index, paper_entry, first_number, step, sheets, items, cut_and_stack, "
    "prefix, digits, reprint, reprint_of, sheet_list, number_list, outcome, sheets_sent, "
    "stopped_at, reason, ended_at, job, job_state, job_sheets_done";

// Expects a query already standing on a row, with exactly the columns of kColumns in that order.
// The running index means one misplaced line shifts every field after it.
LedgerRun runFrom(const QSqlQuery& q) {
  LedgerRun r;
  int i = 0;
  r.id = q.value(i++).toLongLong();
  r.when = timeFrom(q.value(i++).toString());
  r.user = q.value(i++).toString();
  r.host = q.value(i++).toString();
  r.layout = q.value(i++).toString();
  r.sequence = q.value(i++).toString();
  r.layoutLines = linesFrom(q.value(i++).toString());
  r.companion = q.value(i++).toString().toUtf8();
  r.printer = q.value(i++).toString();
  r.pdfFile = q.value(i++).toString();
  r.paperIndex = q.value(i++).toInt();
  r.paperEntry = q.value(i++).toString();
  r.first = q.value(i++).toLongLong();
  r.step = q.value(i++).toLongLong();
  r.sheets = q.value(i++).toInt();
  r.items = q.value(i++).toInt();
  r.cutAndStack = q.value(i++).toInt() != 0;
  r.prefix = q.value(i++).toString();
  r.digits = q.value(i++).toInt();
  r.reprint = q.value(i++).toInt() != 0;
  r.reprintOf = q.value(i++).toLongLong();
  r.sheetList = listFrom(q.value(i++).toString());
  r.numberList = listFrom(q.value(i++).toString());
  r.end = endFromName(q.value(i++).toString());
  r.sheetsSent = q.value(i++).toInt();
  r.stoppedAt = q.value(i++).toInt();
  r.reason = q.value(i++).toString();
  r.ended = timeFrom(q.value(i++).toString());
  r.job = q.value(i++).toInt();
  r.jobState = jobFromName(q.value(i++).toString());
  r.jobSheetsDone = q.value(i++).toInt();
  return r;
}

// Shared by all Ledger objects in the process, because Qt's connection names are process-wide too.
QAtomicInteger<quint64> connectionCounter;

// What the guard finds a run by: the lowest and highest number it counts as printed (none:
// bounds no range meets), and whether those are all whole numbers between them.
struct PrintedBounds {
  // The defaults are the wrong way round on purpose: the first span replaces both through qMin and
  // qMax, and if there is no span the row fails the test "high_number >= lo and low_number <= hi"
  // for ordinary numbers.
  qint64 low = std::numeric_limits<qint64>::max();
  qint64 high = std::numeric_limits<qint64>::min();
  bool simple = false;
};
// The simple flag lets findOverlap judge a run by its two bounds alone. If wholeRanges gives 1-5
// and 9-12, the bounds are 1 and 12 but simple stays false, since 6 to 8 were not printed and a
// match on them must not count.
PrintedBounds printedBounds(const LedgerRun& run) {
  PrintedBounds b;
  const QList<NumberSpan> spans = printedNumbers(run);
  if (spans.isEmpty()) return b;
  for (const NumberSpan& s : spans) {
    b.low = qMin(b.low, s.low());
    b.high = qMax(b.high, s.high());
  }
  const std::optional<QList<ListRange>> whole = wholeRanges(spans);
  b.simple = whole && whole->size() == 1;
  return b;
}

}  // namespace

struct Ledger::Impl {
  QString name;        // of the Qt SQL connection
  bool ready = false;  // open, schema checked
  QString lastError;

  // The false keeps Qt from opening the connection as a side effect; opening belongs to check(),
  // which sets the options first.
  QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
};

Ledger::Ledger(const LedgerPlace& place) : place_(place), d_(std::make_unique<Impl>()) {
  // A name of its own keeps two Ledger objects from sharing, and closing, each other's connection.
  // The connection itself is added later, by the first check() that gets that far.
  d_->name = QStringLiteral("jxtally-ledger-%1").arg(connectionCounter.fetchAndAddOrdered(1));
}

Ledger::~Ledger() {
  const QString name = d_->name;
  // A ledger that was never used, or whose driver was missing, has no connection to remove.
  if (QSqlDatabase::contains(name)) {
    {
      // The inner block ends the life of this handle before removeDatabase runs; Qt warns that the
      // connection is still in use if a handle to it is alive then.
      QSqlDatabase db = QSqlDatabase::database(name, false);
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
  }
}

namespace {

bool postgres(const LedgerPlace& p) { return p.kind == LedgerPlace::Kind::Postgres; }

// SQLite's primary result code of a failure (extended codes carry it in their low byte).
int sqliteCode(const QSqlError& error) {
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
  return ok ? code : -1;
}

bool sqliteBusy(const QSqlError& error) {
  const int code = sqliteCode(error);
  return code == 5 || code == 6;  // SQLITE_BUSY, SQLITE_LOCKED
}

// The reason of a failure, in Japanese: never the driver's English text, never a password.
QString reasonOf(const LedgerPlace& place, const QSqlError& error) {
  const QString native = error.nativeErrorCode();
  const QString text = error.driverText() + u' ' + error.databaseText();
  if (!postgres(place)) {
    if (const int code = sqliteCode(error); code >= 0) {
      switch (code) {
        case 5:  // SQLITE_BUSY
        case 6:  // SQLITE_LOCKED
          return QStringLiteral("ほかのプログラムが使っていて、%1 秒待っても使えませんでした（ロックされています）").arg(kWaitMs / 1000);
        case 11: return QStringLiteral("ファイルが壊れています");
        case 26: return QStringLiteral("データベースのファイルではありません");
        case 14: return QStringLiteral("ファイルを開けません（フォルダがないか、権限がありません）");
        case 8: return QStringLiteral("ファイルに書き込めません（読み取り専用です）");
        case 13: return QStringLiteral("空き容量が足りません");
        case 10: return QStringLiteral("ファイルの読み書きに失敗しました");
        case 3:
        case 23: return QStringLiteral("アクセスする権限がありません");
        default: break;
      }
    }
    if (text.contains(QLatin1String("not a database"), Qt::CaseInsensitive))
      return QStringLiteral("データベースのファイルではありません");
    if (text.contains(QLatin1String("malformed"), Qt::CaseInsensitive))
      return QStringLiteral("ファイルが壊れています");
    if (text.contains(QLatin1String("locked"), Qt::CaseInsensitive))
      return QStringLiteral("ほかのプログラムが使っていて、%1 秒待っても使えませんでした（ロックされています）").arg(kWaitMs / 1000);
    if (text.contains(QLatin1String("unable to open"), Qt::CaseInsensitive))
      return QStringLiteral("ファイルを開けません（フォルダがないか、権限がありません）");
    return QStringLiteral("データベースのエラーです（コード %1）").arg(native.isEmpty() ? QStringLiteral("不明") : native);
  }
  // PostgreSQL: the SQLSTATE where the server gave one, else what the client library says.
  if (native == u"28P01" || native == u"28000" ||
      text.contains(QLatin1String("password authentication failed")) ||
      text.contains(QLatin1String("no password supplied")))
    return QStringLiteral("ユーザー名かパスワードが違います");
  if (text.contains(QLatin1String("could not translate host name")))
    return QStringLiteral("サーバー「%1」が見つかりません").arg(place.host);
  if (text.contains(QLatin1String("SSL"), Qt::CaseSensitive))
    return QStringLiteral("サーバーと暗号化した接続（SSL）ができません");
  if (native == u"3D000" || (text.contains(QLatin1String("database")) && text.contains(QLatin1String("does not exist"))))
    return QStringLiteral("データベース「%1」がありません").arg(place.database);
  if (text.contains(QLatin1String("role")) && text.contains(QLatin1String("does not exist")))
    return QStringLiteral("ユーザー「%1」がありません").arg(place.user);
  if (native == u"42501" || text.contains(QLatin1String("permission denied")))
    return QStringLiteral("データベースの権限が足りません（表を作る権限、または書き込む権限がありません）");
  if (native == u"57014" || text.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
      text.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
    return QStringLiteral("サーバーが時間内に応答しませんでした");
  if (native.startsWith(u"57P") || native.startsWith(u"08") ||
      text.contains(QLatin1String("No such file or directory")) ||
      text.contains(QLatin1String("Connection refused")) ||
      text.contains(QLatin1String("could not connect")) ||
      text.contains(QLatin1String("connection to server")) ||
      text.contains(QLatin1String("server closed the connection")) ||
      text.contains(QLatin1String("no connection to the server")) ||
      text.contains(QLatin1String("terminating connection")))
    return QStringLiteral("サーバーに接続できません（サーバーが止まっているか、接続先が違います）");
  if (native == u"25P02" || native == u"40001" || native == u"40P01")
    return QStringLiteral("ほかのコンピュータの記録と重なったため、記録できませんでした");
  if (native.startsWith(u"53")) return QStringLiteral("サーバーの資源が足りません");
  return QStringLiteral("データベースのエラーです（コード %1）").arg(native.isEmpty() ? QStringLiteral("不明") : native);
}

// The message: which ledger, and why.
QString failureText(const LedgerPlace& place, const QString& reason) {
  // A SQLite file marked as shared gets the same wording as a server, because other people's
  // records are in it too.
  if (postgres(place) || place.sharedFile)
    return QStringLiteral("共有の印刷の記録（%1）を使えません：%2").arg(place.shown(), reason);
  return QStringLiteral("印刷の記録のファイル %1 を使えません：%2").arg(place.shown(), reason);
}

// One statement; false with the error.
bool execSql(QSqlQuery& q, const QString& sql, QSqlError* error) {
  // error is written only on failure and must not be null. After a success it keeps whatever it
  // held before.
  if (q.exec(sql)) return true;
  *error = q.lastError();
  return false;
}

}  // namespace

bool Ledger::check(QString* why) {
  QString reason;
  const auto failed = [&](const QString& r) {
    d_->ready = false;
    d_->lastError = failureText(place_, r);
    if (why) *why = d_->lastError;
    return false;
  };
  if (place_.kind == LedgerPlace::Kind::Off) return failed(QStringLiteral("記録しない設定です"));
  if (d_->ready) {
    QSqlDatabase db = d_->db();
    if (db.isOpen()) {
      if (!postgres(place_)) return true;
      // The server may have gone since: asked cheaply.
      QSqlQuery q(db);
      if (q.exec(QStringLiteral("SELECT 1"))) return true;
    }
    d_->ready = false;
  }
  if (!QSqlDatabase::contains(d_->name)) {
    const QString driver = postgres(place_) ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver))
      return failed(postgres(place_) ? QStringLiteral("PostgreSQL のドライバ（libqt6sql6-psql）がありません")
                                     : QStringLiteral("SQLite のドライバ（libqt6sql6-sqlite）がありません"));
    QSqlDatabase::addDatabase(driver, d_->name);
  }
  QSqlDatabase db = d_->db();
  db.close();
  if (postgres(place_)) {
    db.setHostName(place_.host);
    if (place_.port > 0) db.setPort(place_.port);
    db.setDatabaseName(place_.database);
    db.setUserName(place_.user);
    db.setPassword(place_.password);
    QString options = QStringLiteral("connect_timeout=%1;application_name=jxtally").arg(kConnectTimeoutS);
    if (!place_.options.isEmpty()) options += u';' + place_.options;
    db.setConnectOptions(options);
  } else {
    const QFileInfo info(place_.sqliteFile);
    const QByteArray native = QFile::encodeName(place_.sqliteFile);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return failed(QStringLiteral("普通のファイルではありません"));
    } else {
      // A new ledger: its folder, and the file owner-only from the start (an empty file is an
      // empty database to SQLite).
      if (!QDir().mkpath(info.absolutePath()))
        return failed(QStringLiteral("フォルダ %1 を作れません").arg(info.absolutePath()));
      const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
      else if (errno != EEXIST) return failed(QStringLiteral("ファイルを作れません"));
    }
    db.setDatabaseName(place_.sqliteFile);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kWaitMs));
  }
  if (!db.open()) return failed(reasonOf(place_, db.lastError()));

  QSqlQuery q(db);
  QSqlError error;
  const auto sqlFailed = [&]() {
    const QString r = reasonOf(place_, error);
    db.close();
    return failed(r);
  };
  if (postgres(place_)) {
    if (!execSql(q, QStringLiteral("SET statement_timeout = %1").arg(kWaitMs), &error)) return sqlFailed();
  } else {
    // Someone else's database is left alone: it is read, never given our tables.
    if (!execSql(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), &error)) return sqlFailed();
    QStringList tables;
    while (q.next()) tables << q.value(0).toString();
    if (!tables.isEmpty() && !tables.contains(kRuns)) {
      db.close();
      return failed(QStringLiteral("ペルノアの印刷の記録ではないデータベースです"));
    }
    // Turning a file to WAL takes its write lock from within a read, where SQLite returns busy
    // at once instead of waiting (a new file opened by several programs together): waited here.
    QElapsedTimer waited;
    waited.start();
    while (!execSql(q, QStringLiteral("PRAGMA journal_mode = WAL"), &error)) {
      if (!sqliteBusy(error) || waited.hasExpired(kWaitMs)) return sqlFailed();
      QThread::msleep(kBusyRetryMs);
    }
  }

  // The tables, made on first use, in one transaction under a lock of their own.
  const QString id = postgres(place_) ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                      : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
  const QStringList create{
      QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name VARCHAR(64) PRIMARY KEY, value TEXT NOT NULL)").arg(kMeta),
      QStringLiteral(
          "CREATE TABLE IF NOT EXISTS %1 (id %2, recorded_at TEXT NOT NULL, user_name TEXT NOT NULL, "
          "host_name TEXT NOT NULL, layout TEXT NOT NULL, sequence TEXT NOT NULL, "
          "layout_lines TEXT NOT NULL, companion TEXT NOT NULL, printer TEXT NOT NULL, "
          "pdf_file TEXT NOT NULL, paper_index INTEGER NOT NULL, paper_entry TEXT NOT NULL, "
          "first_number BIGINT NOT NULL, step BIGINT NOT NULL, sheets INTEGER NOT NULL, "
          "items INTEGER NOT NULL, cut_and_stack INTEGER NOT NULL, prefix TEXT NOT NULL, "
          "digits INTEGER NOT NULL, reprint INTEGER NOT NULL, reprint_of BIGINT NOT NULL, "
          "sheet_list TEXT NOT NULL, number_list TEXT NOT NULL, low_number BIGINT NOT NULL, "
          "high_number BIGINT NOT NULL, simple INTEGER NOT NULL, after_number BIGINT NOT NULL, outcome VARCHAR(16) NOT NULL, "
          "sheets_sent INTEGER NOT NULL, stopped_at INTEGER NOT NULL, reason TEXT NOT NULL, "
          "ended_at TEXT NOT NULL, job INTEGER NOT NULL, job_state VARCHAR(16) NOT NULL, "
          "job_sheets_done INTEGER NOT NULL)").arg(kRuns, id),
      QStringLiteral("CREATE INDEX IF NOT EXISTS jxtally_runs_guard ON %1 (sequence, simple, high_number, low_number, id)").arg(kRuns),
      QStringLiteral("CREATE INDEX IF NOT EXISTS jxtally_runs_next ON %1 (sequence, after_number)").arg(kRuns),
      QStringLiteral("CREATE INDEX IF NOT EXISTS jxtally_runs_layout ON %1 (layout, id)").arg(kRuns),
  };
  // Looked at first without a write: a ledger that has its tables is only read here.
  int version = 0;
  bool haveMeta = false;
  if (postgres(place_)) {
    if (!execSql(q, QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(kMeta), &error)) return sqlFailed();
    haveMeta = q.next() && q.value(0).toBool();
  } else {
    if (!execSql(q, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%1'").arg(kMeta), &error))
      return sqlFailed();
    haveMeta = q.next() && q.value(0).toInt() > 0;
  }
  if (haveMeta) {
    if (!execSql(q, QStringLiteral("SELECT value FROM %1 WHERE name = 'schema'").arg(kMeta), &error)) return sqlFailed();
    if (q.next()) version = q.value(0).toInt();
  }
  if (version == 0) {
    const bool began = postgres(place_) ? execSql(q, QStringLiteral("BEGIN"), &error)
                                        : execSql(q, QStringLiteral("BEGIN IMMEDIATE"), &error);
    if (!began) return sqlFailed();
    bool ok = !postgres(place_) ||
              execSql(q, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey), &error);
    for (const QString& sql : create) {
      if (!ok) break;
      ok = execSql(q, sql, &error);
    }
    if (ok) {
      ok = execSql(q, QStringLiteral("SELECT value FROM %1 WHERE name = 'schema'").arg(kMeta), &error);
      if (ok && q.next()) version = q.value(0).toInt();
    }
    if (ok && version == 0) {
      version = kLedgerSchemaVersion;
      ok = execSql(q, QStringLiteral("INSERT INTO %1 (name, value) VALUES ('schema', '%2')").arg(kMeta).arg(version), &error);
    }
    if (ok) ok = execSql(q, QStringLiteral("COMMIT"), &error);
    if (!ok) {
      QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
      return sqlFailed();
    }
  }
  if (version > kLedgerSchemaVersion) {
    db.close();
    return failed(QStringLiteral("新しい版のペルノアが作った記録です（形式 %1）。この版では使えません").arg(version));
  }
  d_->ready = true;
  d_->lastError.clear();
  return true;
}

namespace {

// A transaction of statements on the ledger's connection: begun (with the sequence's lock when
// given), the body, committed; rolled back on any failure.
struct Tx {
  QSqlDatabase db;
  bool pg;
  // The last failure, read by the caller to word the message once the body has returned.
  // rollback() doesn't touch it, so undoing the work can't hide the cause.
  QSqlError error;
  // With a sequence, the server lets one transaction at a time work on that sequence while others
  // go on in parallel. SQLite needs no such key, since BEGIN IMMEDIATE already keeps other writers
  // out of the whole file. The lock is freed by commit() or rollback(), so each path after a
  // successful begin must reach one of them.
  bool begin(const QString* sequence) {
    QSqlQuery q(db);
    if (!execSql(q, pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), &error)) return false;
    if (pg && sequence) {
      q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(:k)"));
      q.bindValue(QStringLiteral(":k"), sequenceLockKey(*sequence));
      if (!q.exec()) {
        error = q.lastError();
        // The transaction is already open here, so it must be ended before the connection can
        // begin another.
        rollback();
        return false;
      }
    }
    return true;
  }
  bool commit() {
    QSqlQuery q(db);
    if (execSql(q, QStringLiteral("COMMIT"), &error)) return true;
    // After a failed COMMIT the transaction may still be open, which would make the next BEGIN on
    // this connection fail. Callers therefore needn't roll back after commit().
    rollback();
    return false;
  }
  void rollback() { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); }
  bool exec(QSqlQuery& q) {
    if (q.exec()) return true;
    error = q.lastError();
    return false;
  }
};

}  // namespace

// Runs `body` on an open ledger; a shared ledger whose connection broke is opened again once and
// the body run again.
#define JX_LEDGER_TRY(body)                                                   \
  for (int attempt = 0;; ++attempt) {                                          \
    if (!check(why)) return {};                                                \
    Tx tx{d_->db(), postgres(place_), {}};                                     \
    const auto result = body(tx);                                              \
    if (result) return result;                                                 \
    const QString reason = reasonOf(place_, tx.error);                         \
    d_->ready = false;                                                         \
    if (attempt == 0 && postgres(place_)) continue;                            \
    if (why) *why = failureText(place_, reason);                               \
    return {};                                                                 \
  }

namespace {
std::optional<std::optional<Overlap>> overlapIn(Tx& tx, const QString& sequence,
                                                const QList<NumberSpan>& numbers);
}  // namespace

std::optional<LedgerRun> Ledger::reserve(const LedgerRun& runIn, bool continueNumbering,
                                         QString* why, OverlapGuard* guard) {
  QString refusal;
  if (guard) guard->met.reset();
  const auto body = [&](Tx& tx) -> std::optional<LedgerRun> {
    LedgerRun r = runIn;
    if (!tx.begin(&r.sequence)) return std::nullopt;
    if (guard) {
      const std::optional<std::optional<Overlap>> met = overlapIn(tx, r.sequence, guard->numbers);
      if (!met) {
        tx.rollback();
        return std::nullopt;
      }
      if (*met && (*met)->earlier.id > guard->seen) {
        tx.rollback();
        guard->met = *met;
        refusal = overlapQuestion(**met);
        return std::nullopt;
      }
    }
    QSqlQuery q(tx.db);
    if (continueNumbering) {
      q.prepare(QStringLiteral("SELECT MAX(after_number) FROM %1 WHERE sequence = :s AND after_number > :none").arg(kRuns));
      q.bindValue(QStringLiteral(":none"), kNoNumberAfter);
      q.bindValue(QStringLiteral(":s"), storable(r.sequence));
      if (!tx.exec(q)) {
        tx.rollback();
        return std::nullopt;
      }
      if (q.next() && !q.value(0).isNull()) r.first = q.value(0).toLongLong();
    }
    const std::optional<ListRange> range = reservedRange(r);
    const qint64 low = range ? range->from : r.first;
    const qint64 high = range ? range->to : r.first - 1;
    if (continueNumbering && (r.first >= 2000000000 || low < INT32_MIN || high > INT32_MAX)) {
      tx.rollback();
      refusal = QStringLiteral("続きの番号 %1 からでは番号が範囲外（-2147483648～2147483647）になります").arg(r.first);
      return std::nullopt;
    }
    if (!r.when.isValid()) r.when = QDateTime::currentDateTimeUtc();
    if (r.user.isEmpty()) r.user = loginName();
    if (r.host.isEmpty()) r.host = QSysInfo::machineHostName();
    r.end = RunEnd::Open;
    r.sheetsSent = 0;
    r.stoppedAt = 0;
    r.reason.clear();
    r.ended = {};
    r.job = 0;
    r.jobState = JobState::Unknown;
    r.jobSheetsDone = -1;
    q.prepare(QStringLiteral(
                  "INSERT INTO %1 (recorded_at, user_name, host_name, layout, sequence, layout_lines, "
                  "companion, printer, pdf_file, paper_index, paper_entry, first_number, step, sheets, "
                  "items, cut_and_stack, prefix, digits, reprint, reprint_of, sheet_list, number_list, "
                  "low_number, high_number, simple, after_number, outcome, sheets_sent, stopped_at, reason, "
                  "ended_at, job, job_state, job_sheets_done) VALUES (:when, :user, :host, :layout, "
                  ":sequence, :lines, :companion, :printer, :pdf, :pindex, :pentry, :first, :step, "
                  ":sheets, :items, :cut, :prefix, :digits, :reprint, :reprintof, :sheetlist, "
                  ":numberlist, :low, :high, :simple, :after, 'open', 0, 0, '', '', 0, '', -1) RETURNING id")
                  .arg(kRuns));
    q.bindValue(QStringLiteral(":when"), storable(timeText(r.when)));
    q.bindValue(QStringLiteral(":user"), storable(r.user));
    q.bindValue(QStringLiteral(":host"), storable(r.host));
    q.bindValue(QStringLiteral(":layout"), storable(r.layout));
    q.bindValue(QStringLiteral(":sequence"), storable(r.sequence));
    q.bindValue(QStringLiteral(":lines"), storable(linesText(r.layoutLines)));
    q.bindValue(QStringLiteral(":companion"), storable(QString::fromUtf8(r.companion)));
    q.bindValue(QStringLiteral(":printer"), storable(r.printer));
    q.bindValue(QStringLiteral(":pdf"), storable(r.pdfFile));
    q.bindValue(QStringLiteral(":pindex"), r.paperIndex);
    q.bindValue(QStringLiteral(":pentry"), storable(r.paperEntry));
    q.bindValue(QStringLiteral(":first"), r.first);
    q.bindValue(QStringLiteral(":step"), r.step);
    q.bindValue(QStringLiteral(":sheets"), r.sheets);
    q.bindValue(QStringLiteral(":items"), r.items);
    q.bindValue(QStringLiteral(":cut"), r.cutAndStack ? 1 : 0);
    q.bindValue(QStringLiteral(":prefix"), storable(r.prefix));
    q.bindValue(QStringLiteral(":digits"), r.digits);
    q.bindValue(QStringLiteral(":reprint"), r.reprint ? 1 : 0);
    q.bindValue(QStringLiteral(":reprintof"), r.reprintOf);
    q.bindValue(QStringLiteral(":sheetlist"), storable(listText(r.sheetList)));
    q.bindValue(QStringLiteral(":numberlist"), storable(listText(r.numberList)));
    const PrintedBounds bounds = printedBounds(r);  // an open run: all it reserved
    q.bindValue(QStringLiteral(":low"), bounds.low);
    q.bindValue(QStringLiteral(":high"), bounds.high);
    q.bindValue(QStringLiteral(":simple"), bounds.simple ? 1 : 0);
    q.bindValue(QStringLiteral(":after"), numberAfter(r));
    if (!tx.exec(q) || !q.next()) {
      tx.rollback();
      return std::nullopt;
    }
    r.id = q.value(0).toLongLong();
    q.finish();
    if (!tx.commit()) return std::nullopt;
    return r;
  };
  for (int attempt = 0;; ++attempt) {
    if (!check(why)) return std::nullopt;
    Tx tx{d_->db(), postgres(place_), {}};
    std::optional<LedgerRun> result = body(tx);
    if (result) return result;
    if (!refusal.isEmpty()) {
      if (why) *why = refusal;
      return std::nullopt;
    }
    const QString reason = reasonOf(place_, tx.error);
    d_->ready = false;
    if (attempt == 0 && postgres(place_)) continue;
    if (why) *why = failureText(place_, reason);
    return std::nullopt;
  }
}

namespace {

// One UPDATE in a transaction of its own; true when it ran (whether or not a row matched).
bool update(Tx& tx, const QString& sql, const std::function<void(QSqlQuery&)>& bind) {
  // No sequence lock: the callers change one row by its id and hand out no numbers.
  if (!tx.begin(nullptr)) return false;
  QSqlQuery q(tx.db);
  q.prepare(sql);
  // Must come after prepare, which discards earlier bindings.
  bind(q);
  if (!tx.exec(q)) {
    tx.rollback();
    return false;
  }
  return tx.commit();
}

}  // namespace

// The count can only rise, and only while the run is open. If 7 is stored and a late call brings
// 5, no row matches, the 7 stays, and the call still returns true.
bool Ledger::setSheetsSent(qint64 id, qint32 sent, QString* why) {
  const auto body = [&](Tx& tx) {
    return update(tx,
                  QStringLiteral("UPDATE %1 SET sheets_sent = :n WHERE id = :id AND outcome = 'open' "
                                 "AND sheets_sent < :n2").arg(kRuns),
                  [&](QSqlQuery& q) {
                    q.bindValue(QStringLiteral(":n"), sent);
                    q.bindValue(QStringLiteral(":n2"), sent);
                    q.bindValue(QStringLiteral(":id"), id);
                  });
  };
  // The macro tests the result as a condition: false or an empty optional means failure, whereas
  // an optional holding 0 or an empty list is a success. The body can run twice, so it must set up
  // its own state on each run. A failure also clears ready, so the next call opens the connection
  // again.
  JX_LEDGER_TRY(body)
}

// Reads the run's stored numbers, works out from the outcome and the sheets sent which of them
// count as printed, and writes outcome, bounds and next number together. Until then the row
// carried the values for everything it had reserved.
bool Ledger::setOutcome(qint64 id, RunEnd end, qint32 sheetsSent, qint32 stoppedAt,
                        const QString& reason, int job, QString* why) {
  const auto body = [&](Tx& tx) {
    // Only an open record takes its outcome: a record once ended is never rewritten. The
    // number its sequence continues after follows what it printed.
    if (!tx.begin(nullptr)) return false;
    qint64 after = kNoNumberAfter;
    PrintedBounds bounds;
    {
      // The block destroys this query before the UPDATE and the COMMIT follow on the same
      // connection.
      QSqlQuery q(tx.db);
      q.prepare(QStringLiteral("SELECT first_number, step, sheets, items, cut_and_stack, sheet_list, "
                               "number_list FROM %1 WHERE id = :id AND outcome = 'open'").arg(kRuns));
      q.bindValue(QStringLiteral(":id"), id);
      if (!tx.exec(q)) {
        tx.rollback();
        return false;
      }
      // Counts as success, so a repeated call does no harm; the first outcome stays.
      if (!q.next()) return tx.commit();  // ended already, or no such record
      // Filled only in part: the columns selected above plus the new outcome and sheet count. If
      // numberAfter or printedNumbers ever needs another field, it has to be added to the SELECT
      // and here, or it would be computed from a default.
      LedgerRun r;
      r.first = q.value(0).toLongLong();
      r.step = q.value(1).toLongLong();
      r.sheets = q.value(2).toInt();
      r.items = q.value(3).toInt();
      r.cutAndStack = q.value(4).toInt() != 0;
      r.sheetList = listFrom(q.value(5).toString());
      r.numberList = listFrom(q.value(6).toString());
      r.end = end;
      r.sheetsSent = sheetsSent;
      after = numberAfter(r);
      bounds = printedBounds(r);
    }
    QSqlQuery q(tx.db);
    // The outcome is tested again because on the server another client may have ended the run
    // since the SELECT; the UPDATE then matches no row and the earlier outcome remains.
    q.prepare(QStringLiteral("UPDATE %1 SET outcome = :o, sheets_sent = :n, stopped_at = :at, "
                             "reason = :r, ended_at = :t, job = :j, after_number = :after, "
                             "low_number = :low, high_number = :high, simple = :simple "
                             "WHERE id = :id AND outcome = 'open'").arg(kRuns));
    q.bindValue(QStringLiteral(":after"), after);
    q.bindValue(QStringLiteral(":low"), bounds.low);
    q.bindValue(QStringLiteral(":high"), bounds.high);
    q.bindValue(QStringLiteral(":simple"), bounds.simple ? 1 : 0);
    const auto bind = [&](QSqlQuery& q) {
                    q.bindValue(QStringLiteral(":o"), storable(endName(end)));
                    q.bindValue(QStringLiteral(":n"), sheetsSent);
                    q.bindValue(QStringLiteral(":at"), stoppedAt);
                    q.bindValue(QStringLiteral(":r"), storable(reason));
                    // The end is the time of this call, not one given by the caller.
                    q.bindValue(QStringLiteral(":t"), storable(timeText(QDateTime::currentDateTimeUtc())));
                    q.bindValue(QStringLiteral(":j"), job);
                    q.bindValue(QStringLiteral(":id"), id);
    };
    bind(q);
    if (!tx.exec(q)) {
      tx.rollback();
      return false;
    }
    return tx.commit();
  };
  JX_LEDGER_TRY(body)
}

// Applies only to runs whose outcome is 'sent'; for any other the UPDATE matches nothing and the
// call still returns true.
bool Ledger::setJobState(qint64 id, JobState state, qint32 sheetsDone, QString* why) {
  const auto body = [&](Tx& tx) {
    // A job cancelled before it printed anything printed none of the run's numbers.
    const bool none = state == JobState::Cancelled && sheetsDone == 0;
    // Undoes the reservation in the search columns: the inverted bounds take the run out of
    // findOverlap, and kNoNumberAfter takes it out of the MAX that gives the next number. The row
    // itself stays, with its numbers.
    const QString clear = none ? QStringLiteral(", low_number = :low, high_number = :high, simple = 0, "
                                                "after_number = :none")
                               : QString();
    return update(tx,
                  QStringLiteral("UPDATE %1 SET job_state = :s, job_sheets_done = :d%2 WHERE id = :id "
                                 "AND outcome = 'sent'").arg(kRuns, clear),
                  [&](QSqlQuery& q) {
                    q.bindValue(QStringLiteral(":s"), storable(jobName(state)));
                    q.bindValue(QStringLiteral(":d"), sheetsDone);
                    q.bindValue(QStringLiteral(":id"), id);
                    // These placeholders are in the SQL only when the extra text was added, so
                    // they are bound under the same condition.
                    if (none) {
                      const PrintedBounds nothing;
                      q.bindValue(QStringLiteral(":low"), nothing.low);
                      q.bindValue(QStringLiteral(":high"), nothing.high);
                      q.bindValue(QStringLiteral(":none"), kNoNumberAfter);
                    }
                  });
  };
  JX_LEDGER_TRY(body)
}

namespace {

// A read: a SELECT with bindings, rows turned into runs.
std::optional<QList<LedgerRun>> selectRuns(Tx& tx, const QString& where,
                                           const std::function<void(QSqlQuery&)>& bind) {
  // The where text goes into the SQL as it is, so values belong in bind, not in the text. An empty
  // optional means that the query failed; an empty list means that no row matched.
  QSqlQuery q(tx.db);
  // Rows are read once from first to last, so the driver needn't keep them for going back.
  q.setForwardOnly(true);
  // arg with several texts replaces all markers in one pass, so a percent sign inside where isn't
  // taken for a marker.
  q.prepare(QStringLiteral("SELECT %1 FROM %2 %3").arg(QLatin1String(kColumns), kRuns, where));
  bind(q);
  if (!tx.exec(q)) return std::nullopt;
  QList<LedgerRun> out;
  while (q.next()) out.append(runFrom(q));
  return out;
}

}  // namespace

// Newest first. An empty layout or sequence sets no condition, and a limit of zero or less returns
// every match.
std::optional<QList<LedgerRun>> Ledger::runs(const RunFilter& filter, QString* why) {
  const auto body = [&](Tx& tx) {
    QStringList conditions;
    if (!filter.layout.isEmpty()) conditions << QStringLiteral("layout = :layout");
    if (!filter.sequence.isEmpty()) conditions << QStringLiteral("sequence = :sequence");
    QString where = conditions.isEmpty() ? QString() : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
    where += QStringLiteral(" ORDER BY id DESC");
    if (filter.limit > 0) where += QStringLiteral(" LIMIT %1").arg(filter.limit);
    return selectRuns(tx, where, [&](QSqlQuery& q) {
      // Repeats the tests made for the conditions, so each placeholder in the text gets its value
      // and no other is bound.
      if (!filter.layout.isEmpty()) q.bindValue(QStringLiteral(":layout"), filter.layout);
      if (!filter.sequence.isEmpty()) q.bindValue(QStringLiteral(":sequence"), filter.sequence);
    });
  };
  JX_LEDGER_TRY(body)
}

std::optional<LedgerRun> Ledger::run(qint64 id, QString* why) {
  // Tells "no such record" from a failed query; both leave the body with an empty result. A
  // missing record is reported at once and the connection stays ready.
  bool missing = false;
  const auto body = [&](Tx& tx) -> std::optional<LedgerRun> {
    const std::optional<QList<LedgerRun>> found =
        selectRuns(tx, QStringLiteral("WHERE id = :id"),
                   [&](QSqlQuery& q) { q.bindValue(QStringLiteral(":id"), id); });
    if (!found) return std::nullopt;
    if (found->isEmpty()) {
      missing = true;
      return std::nullopt;
    }
    return found->first();
  };
  for (int attempt = 0;; ++attempt) {
    if (!check(why)) return std::nullopt;
    Tx tx{d_->db(), postgres(place_), {}};
    std::optional<LedgerRun> result = body(tx);
    if (result) return result;
    if (missing) {
      if (why) *why = QStringLiteral("記録 %1 はありません").arg(id);
      return std::nullopt;
    }
    const QString reason = reasonOf(place_, tx.error);
    d_->ready = false;
    if (attempt == 0 && postgres(place_)) continue;
    if (why) *why = failureText(place_, reason);
    return std::nullopt;
  }
}

// The runs sent with a job number whose job_state is still the empty text of JobState::Unknown.
// Once setJobState() has stored another state, the run drops out of this list.
std::optional<QList<LedgerRun>> Ledger::runsAwaitingJob(QString* why) {
  const auto body = [&](Tx& tx) {
    return selectRuns(tx,
                      QStringLiteral("WHERE outcome = 'sent' AND job > 0 AND job_state = '' ORDER BY id DESC"),
                      [](QSqlQuery&) {});
  };
  JX_LEDGER_TRY(body)
}

namespace {

// A column name can't be bound as a value, so it is pasted into the SQL and must be a fixed name
// from the code, as in the two callers below.
std::optional<QStringList> distinctColumn(Tx& tx, const QString& column) {
  QSqlQuery q(tx.db);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT DISTINCT %1 FROM %2 ORDER BY %1").arg(column, kRuns));
  if (!tx.exec(q)) return std::nullopt;
  QStringList out;
  while (q.next()) out << q.value(0).toString();
  return out;
}

}  // namespace

std::optional<QStringList> Ledger::layouts(QString* why) {
  const auto body = [&](Tx& tx) { return distinctColumn(tx, QStringLiteral("layout")); };
  JX_LEDGER_TRY(body)
}

std::optional<QStringList> Ledger::sequences(QString* why) {
  const auto body = [&](Tx& tx) { return distinctColumn(tx, QStringLiteral("sequence")); };
  JX_LEDGER_TRY(body)
}

// Asks the same question as reserve() but takes no lock and keeps nothing, so the answer is a
// preview: another computer may take the number before reserve() is called. The number to rely on
// is the one in the run that reserve() returns.
std::optional<qint64> Ledger::nextNumber(const QString& sequence, qint64 fallback, QString* why) {
  const auto body = [&](Tx& tx) -> std::optional<qint64> {
    QSqlQuery q(tx.db);
    q.prepare(QStringLiteral("SELECT MAX(after_number) FROM %1 WHERE sequence = :s AND after_number > :none").arg(kRuns));
    q.bindValue(QStringLiteral(":s"), storable(sequence));
    q.bindValue(QStringLiteral(":none"), kNoNumberAfter);
    if (!tx.exec(q)) return std::nullopt;
    if (q.next() && !q.value(0).isNull()) return q.value(0).toLongLong();
    // The sequence has no row with a number to continue after. This is a success, unlike the empty
    // optional above.
    return fallback;
  };
  JX_LEDGER_TRY(body)
}

namespace {

// The most recent run of the sequence whose printed numbers meet `numbers`, read in `tx`.
std::optional<std::optional<Overlap>> overlapIn(Tx& tx, const QString& sequence,
                                                const QList<NumberSpan>& numbers) {
  if (numbers.isEmpty()) return std::optional<Overlap>();
  qint64 low = numbers.first().low(), high = numbers.first().high();
  for (const NumberSpan& s : numbers) {
    low = qMin(low, s.low());
    high = qMax(high, s.high());
  }
  // Numbers without gaps (the usual run): a run whose printed numbers are whole ranges meets
  // them exactly when the ranges meet, which the index answers alone.
  const std::optional<QList<ListRange>> ranges = wholeRanges(numbers);
  qint64 newest = 0;  // the newest run found to meet them so far
  if (ranges) {
    QSqlQuery q(tx.db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT MAX(id) FROM %1 WHERE sequence = :s AND simple = 1 AND "
                             "high_number >= :lo AND low_number <= :hi").arg(kRuns));
    for (const ListRange& r : *ranges) {
      q.bindValue(QStringLiteral(":s"), storable(sequence));
      q.bindValue(QStringLiteral(":lo"), r.from);
      q.bindValue(QStringLiteral(":hi"), r.to);
      if (!tx.exec(q)) return std::nullopt;
      if (q.next() && !q.value(0).isNull()) newest = qMax(newest, q.value(0).toLongLong());
      q.finish();
    }
  }
  // Numbers with gaps, in a few spans (a run counting in steps): a run whose printed numbers
  // are a whole range meets a span when the span's last number at or below the range's top
  // lies at or above its bottom, which the database computes over the index alone.
  constexpr int kSpansAskedOneByOne = 16;
  const bool spansAsked = !ranges && numbers.size() <= kSpansAskedOneByOne;
  if (spansAsked) {
    QSqlQuery q(tx.db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
                  "SELECT MAX(id) FROM %1 WHERE sequence = :s AND simple = 1 AND high_number >= :lo "
                  "AND low_number <= :hi AND ((CASE WHEN high_number < :hi2 THEN high_number ELSE :hi3 END) "
                  "- :base) / :step * :step2 + :base2 >= (CASE WHEN low_number > :lo2 THEN low_number "
                  "ELSE :lo3 END)").arg(kRuns));
    for (const NumberSpan& span : numbers) {
      if (span.count <= 0) continue;
      const qint64 step = span.count == 1 || span.step == 0 ? 1 : qAbs(span.step);
      q.bindValue(QStringLiteral(":s"), storable(sequence));
      q.bindValue(QStringLiteral(":lo"), span.low());
      q.bindValue(QStringLiteral(":hi"), span.high());
      q.bindValue(QStringLiteral(":hi2"), span.high());
      q.bindValue(QStringLiteral(":hi3"), span.high());
      q.bindValue(QStringLiteral(":base"), span.low());
      q.bindValue(QStringLiteral(":step"), step);
      q.bindValue(QStringLiteral(":step2"), step);
      q.bindValue(QStringLiteral(":base2"), span.low());
      q.bindValue(QStringLiteral(":lo2"), span.low());
      q.bindValue(QStringLiteral(":lo3"), span.low());
      if (!tx.exec(q)) return std::nullopt;
      if (q.next() && !q.value(0).isNull()) newest = qMax(newest, q.value(0).toLongLong());
      q.finish();
    }
  }
  // Any other candidate by its bounds, newer than that, newest first, looked at exactly: by its
  // bounds alone when its printed numbers are whole, else by all of them.
  QSqlQuery q(tx.db);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT id, simple, low_number, high_number FROM %1 WHERE sequence = :s AND "
                           "%2 high_number >= :lo AND low_number <= :hi AND id > :newest ORDER BY id DESC")
                .arg(kRuns, ranges || spansAsked ? QStringLiteral("simple = 0 AND") : QString()));
  q.bindValue(QStringLiteral(":s"), storable(sequence));
  q.bindValue(QStringLiteral(":lo"), low);
  q.bindValue(QStringLiteral(":hi"), high);
  q.bindValue(QStringLiteral(":newest"), newest);
  if (!tx.exec(q)) return std::nullopt;
  while (q.next()) {
    const qint64 id = q.value(0).toLongLong();
    QList<NumberSpan> printed;
    if (q.value(1).toInt() != 0) {
      const qint64 lo = q.value(2).toLongLong(), hi = q.value(3).toLongLong();
      printed = {NumberSpan{lo, 1, hi - lo + 1}};
    } else {
      const std::optional<QList<LedgerRun>> one =
          selectRuns(tx, QStringLiteral("WHERE id = :id"),
                     [&](QSqlQuery& r) { r.bindValue(QStringLiteral(":id"), id); });
      if (!one) return std::nullopt;
      if (!one->isEmpty()) printed = printedNumbers(one->first());
    }
    if (commonNumbers(printed, numbers)) {
      newest = id;
      break;
    }
  }
  q.finish();
  if (newest == 0) return std::optional<Overlap>();
  const std::optional<QList<LedgerRun>> full =
      selectRuns(tx, QStringLiteral("WHERE id = :id"),
                 [&](QSqlQuery& one) { one.bindValue(QStringLiteral(":id"), newest); });
  if (!full || full->isEmpty()) return std::nullopt;
  const std::optional<ListRange> common = commonNumbers(printedNumbers(full->first()), numbers);
  if (!common) return std::nullopt;
  return std::optional<Overlap>(Overlap{common->from, common->to, full->first()});
}

}  // namespace

std::optional<std::optional<Overlap>> Ledger::findOverlap(const QString& sequence,
                                                          const QList<NumberSpan>& numbers,
                                                          QString* why) {
  const auto body = [&](Tx& tx) { return overlapIn(tx, sequence, numbers); };
  JX_LEDGER_TRY(body)
}

#undef JX_LEDGER_TRY

}  // namespace jx

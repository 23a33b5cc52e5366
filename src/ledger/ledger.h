#pragma once
// The numbering ledger: every run that sends pages is recorded before its first sheet and
// completed when it ends, so the numbers of a sequence are issued once. By default an SQLite
// file in the user's data folder; an office shares one PostgreSQL database named by a
// connection line. Records are only appended; a record changes only to take its outcome, its
// sheets sent and its print job's state.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <limits>
#include <memory>
#include <optional>

namespace jx {

// --- where the ledger lives ---

struct LedgerPlace {
  enum class Kind { Off, Sqlite, Postgres };
  Kind kind = Kind::Sqlite;
  QString sqliteFile;  // Sqlite: the database file
  // Postgres: as the connection line names them. A host beginning with "/" is the folder of
  // the server's local socket.
  QString host;
  int port = 0;  // 0: the driver's default
  QString database, user, password;
  QString options;  // driver options, "key=value;key=value" (sslmode=require, ...)
  // Named by the layouts folder's settings: shared by everyone using the folder, so a failure
  // stops the run as a server's does (a PostgreSQL ledger is always shared).
  bool sharedFile = false;
  // For messages and windows: the file, or the connection line without its password.
  QString shown() const;
};

// The settings file naming a shared ledger: in the layouts folder (hidden, so the file panel
// never lists it), so everyone using one layouts folder shares one ledger. One line
// "connection = LINE"; other lines and "#" comments are ignored.
inline const QString kLedgerSettingsFileName = QStringLiteral(".jxtally-ledger");
// The ledger of one user when no settings file names another: in the user's data folder.
inline const QString kLedgerSqliteFileName = QStringLiteral("jxtally/ledger.sqlite");

// Reads a connection line:
//   postgresql://[user[:password]@][host][:port]/database[?key=value&...]
//     (also "postgres://"; the socket folder as ?host=/run/postgresql or percent-encoded)
//   sqlite:/absolute/path/file.sqlite
//   off
// Empty with the reason (Japanese, never holding the password) for anything else.
std::optional<LedgerPlace> parseLedgerConnection(const QString& line, QString* why = nullptr);
// The line with its password replaced by "********", for anything the user sees.
QString connectionWithoutPassword(const QString& line);

// Where the program's ledger is: the settings file's connection line in the layouts folder
// (ending in "/") when it has one, else the SQLite file in the data folder. A settings file
// that cannot be read or holds a wrong line gives an empty result with the reason: runs are
// then refused rather than recorded elsewhere.
std::optional<LedgerPlace> configuredLedgerPlace(const QString& layoutFolder,
                                                 const QString& dataDir, QString* why = nullptr);
// Writes the settings file whole: owner-only when the line holds a password, else readable by
// everyone using the folder (the umask applied). False with the reason.
bool writeLedgerSettings(const QString& layoutFolder, const QString& line, QString* why = nullptr);

// --- the record of a run ---

// How a run ended, as the program saw it.
enum class RunEnd {
  Open,     // recorded, not ended: shown as 不明 with the sheets known sent
  Sent,     // 送信済み: every page handed to the print service
  Saved,    // 保存済み: the PDF file written whole
  Stopped,  // 中止 at sheet k
  Failed,   // 失敗 at sheet k, with the reason
};

// The print job's final state, as the print service reports it later.
enum class JobState {
  Unknown,    // not learned (yet)
  Completed,  // 完了
  Aborted,    // 中断: by the printer or its backend
  Cancelled,  // 取消
};

// Inclusive, from <= to.
struct ListRange {
  qint64 from = 0;
  qint64 to = 0;
  friend bool operator==(const ListRange&, const ListRange&) = default;
};

// first, first + step, ..., count numbers.
struct NumberSpan {
  qint64 first = 0;
  qint64 step = 1;
  qint64 count = 0;
  qint64 last() const { return first + step * (count - 1); }
  qint64 low() const { return step >= 0 ? first : last(); }
  qint64 high() const { return step >= 0 ? last() : first; }
  friend bool operator==(const NumberSpan&, const NumberSpan&) = default;
};

struct LedgerRun {
  qint64 id = 0;        // given by the ledger, rising
  QDateTime when;       // when it was recorded (UTC)
  QString user;         // login name
  QString host;         // the computer's host name
  QString layout;       // the layout's name as shown; empty for a layout never saved
  QString sequence;     // see sequenceName()
  QStringList layoutLines;  // the 22 lines of the layout file as the run printed them
  QByteArray companion;     // the companion extension file's text (UTF-8); empty when off
  QString printer;          // the printer's name; kPdfPrinterName for a PDF file
  QString pdfFile;          // the PDF file's absolute path
  int paperIndex = -1;      // the paper-selection entry
  QString paperEntry;       // and its text
  // The numbers: sheets x items of them from `first` in steps of `step`, in the items' order.
  qint64 first = 1;
  qint64 step = 1;
  qint32 sheets = 0;
  int items = 1;            // items per sheet
  bool cutAndStack = false;  // 切り重ね: each place's pile consecutive
  QString prefix;           // the number text: prefix and digits
  int digits = 0;
  // A reprint: of run `reprintOf` (0: typed freshly or over the guard's question).
  bool reprint = false;
  qint64 reprintOf = 0;
  // Non-empty: the run printed these sheets of the numbers above (of the run it reprints, whose
  // first, step, sheets, items and order the record copies), in this order; its sheet i
  // carries the numbers of that sheet exactly. runSheetCount() is then their count.
  QList<ListRange> sheetList;
  // Non-empty: the run printed these numbers, each on a sheet of its own (one item, at the
  // first item's place). `sheets` is then their count; first, step, items do not apply.
  QList<ListRange> numberList;
  // The outcome.
  RunEnd end = RunEnd::Open;
  // Sheets known to have gone out: while Open, those handed to the printer so far (brought up
  // to date every kLedgerSentEveryMs); once ended, those that reached the printer or file (a
  // document dropped on a stop or a failure sends none).
  qint32 sheetsSent = 0;
  qint32 stoppedAt = 0;     // 中止, 失敗: the sheet at which it ended (0: before the first)
  QString reason;           // 失敗: why (Japanese)
  QDateTime ended;          // invalid while Open
  int job = 0;              // the print service's job number, 0 when none
  JobState jobState = JobState::Unknown;
  qint32 jobSheetsDone = -1;  // sheets the service reports done; -1 unknown
};

// The sequence a layout's numbers belong to: the companion file's own name for it when it
// gives one (key kSequenceKey), else the layout's name with its prefix: "name" when the prefix
// is empty, else "name［prefix］".
inline const QString kSequenceKey = QStringLiteral("ledger-sequence");
QString sequenceName(const QString& layout, const QString& prefix, const QString& ownName = {});
// The companion text's own sequence name (its kSequenceKey line), empty when none.
QString companionSequence(const QByteArray& companion);

// The sheets the run prints: `sheets`, or the count of its sheet or number list.
qint32 runSheetCount(const LedgerRun& run);
// The sheet of the numbers above that sheet `i` (from 1) of the run prints.
qint64 baseSheetOf(const LedgerRun& run, qint32 i);
// The numbers sheet `i` (from 1) of the run carries, place by place.
QList<qint64> sheetNumbers(const LedgerRun& run, qint32 i);
// The numbers of sheets 1..upTo of the run, as few spans as their order allows.
QList<NumberSpan> runNumberSpans(const LedgerRun& run, qint32 upTo);
// What the reprint guard counts as printed: every number of 送信済み (unless the service
// reported the job cancelled with nothing done), 完了, 中断, 保存済み and 不明 runs, and the
// sheets sent of 中止 and 失敗.
QList<NumberSpan> printedNumbers(const LedgerRun& run);
// The lowest and highest number the run reserves (the whole run); empty for none.
std::optional<ListRange> reservedRange(const LedgerRun& run);
// The number after the run as 印刷後に開始番号を進める continues it: after the numbers it
// printed (printedNumbers; a run still open holds all it reserved), in its own steps when it
// counts up, else one above its highest; kNoNumberAfter when it printed none.
inline constexpr qint64 kNoNumberAfter = std::numeric_limits<qint64>::min();
qint64 numberAfter(const LedgerRun& run);

// The outcome column: 送信済み, 完了, 中断, 取消, 保存済み, 中止（k / n 枚目）, 失敗（k / n 枚目）：reason,
// 不明（k / n 枚送信）.
QString runResultText(const LedgerRun& run);
// "PDFファイル NAME" or the printer's name.
QString runTargetText(const LedgerRun& run);
// A number as the run printed it (prefix and digits).
QString runNumberText(const LedgerRun& run, qint64 number);

// Parses "3, 17-19" (also full-width digits, "～" and "－"); empty with the reason on a wrong
// list, a range backwards, or anything outside [min, max].
std::optional<QList<ListRange>> parseNumberList(const QString& text, qint64 min, qint64 max,
                                                QString* why = nullptr);
QString numberListText(const QList<ListRange>& list);

// An overlap the reprint guard found: numbers from..to of `earlier` (the most recent run
// overlapping).
struct Overlap {
  qint64 from = 0, to = 0;
  LedgerRun earlier;
};
// 「番号 A～B は YYYY/MM/DD HH:MM に（プリンタ P で）印刷済みです。もう一度印刷しますか？」, the time
// shown in local time; a PDF file reads （PDFファイル NAME に）.
QString overlapQuestion(const Overlap& overlap);

// What a reservation checks again under its lock: the numbers the reprint guard asked about,
// and the newest run the user already agreed to print over (0: none met).
struct OverlapGuard {
  QList<NumberSpan> numbers;
  qint64 seen = 0;
  std::optional<Overlap> met;  // set when a newer run met them
};

// --- the ledger itself ---

struct RunFilter {
  QString layout;    // empty: any
  QString sequence;  // empty: any
  int limit = 0;     // 0: all
};

// One ledger. The connection is opened on first use and again after it is lost, so a server
// that comes back serves the next call. Every write is one transaction. Errors are Japanese,
// name the file or the connection (never its password) and say why.
class Ledger {
 public:
  explicit Ledger(const LedgerPlace& place);
  ~Ledger();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  const LedgerPlace& place() const { return place_; }
  // Opens (creating the tables on first use) and checks the schema; false with the reason.
  bool check(QString* why = nullptr);

  // In one transaction under the sequence's lock: with `continueNumbering` the run's first
  // number becomes the sequence's next number; then the record is appended (outcome Open,
  // when, user and host filled in when empty). With `guard`, the guard's numbers are looked
  // for again under the lock: a run newer than guard->seen that meets them refuses the
  // reservation and is given in guard->met (someone printed them while the user was asked).
  // The stored record, with its id; empty with the reason (nothing recorded).
  std::optional<LedgerRun> reserve(const LedgerRun& run, bool continueNumbering,
                                   QString* why = nullptr, OverlapGuard* guard = nullptr);
  // The sheets known sent of a run still open.
  bool setSheetsSent(qint64 id, qint32 sent, QString* why = nullptr);
  // The run's end: outcome, sheets sent, the sheet it stopped at (中止, 失敗), reason (失敗),
  // the print job's number (0 none).
  bool setOutcome(qint64 id, RunEnd end, qint32 sheetsSent, qint32 stoppedAt,
                  const QString& reason, int job, QString* why = nullptr);
  // The print job's final state, once the service reports it.
  bool setJobState(qint64 id, JobState state, qint32 sheetsDone = -1, QString* why = nullptr);

  // Runs, newest first.
  std::optional<QList<LedgerRun>> runs(const RunFilter& filter = {}, QString* why = nullptr);
  std::optional<LedgerRun> run(qint64 id, QString* why = nullptr);
  // 送信済み runs with a job number whose final state is not known yet.
  std::optional<QList<LedgerRun>> runsAwaitingJob(QString* why = nullptr);
  // Names of the layouts and sequences that have runs, sorted.
  std::optional<QStringList> layouts(QString* why = nullptr);
  std::optional<QStringList> sequences(QString* why = nullptr);

  // The sequence's next number after every recorded run (numberAfter); `fallback` when none
  // of them printed a number. Continued numbering counts up: runs that count down or stay on
  // one number are numbered as given, with the reprint guard.
  std::optional<qint64> nextNumber(const QString& sequence, qint64 fallback,
                                   QString* why = nullptr);
  // The most recent run of the sequence whose printed numbers (printedNumbers) meet
  // `numbers`. The outer empty: the ledger failed (why); the inner empty: no overlap.
  std::optional<std::optional<Overlap>> findOverlap(const QString& sequence,
                                                    const QList<NumberSpan>& numbers,
                                                    QString* why = nullptr);

  // Whether this is a shared ledger (a refusal then stops the run) rather than the user's own
  // file (the user may print without recording).
  bool shared() const { return place_.kind == LedgerPlace::Kind::Postgres || place_.sharedFile; }

 private:
  struct Impl;
  LedgerPlace place_;
  std::unique_ptr<Impl> d_;
};

// The version of the ledger's tables, kept in the ledger; one made by a newer version of the
// program is not used.
inline constexpr int kLedgerSchemaVersion = 1;
// The sheets known sent are brought up to date this often while a run prints (milliseconds),
// so a run costs a few transactions, not one per sheet.
inline constexpr int kLedgerSentEveryMs = 2000;

}  // namespace jx

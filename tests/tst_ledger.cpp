// The numbering ledger: connection lines, the numbers of a run, the overlap arithmetic, the
// records on a real SQLite file and a real PostgreSQL server, damaged and unreachable ledgers,
// and the window's runs: the reprint guard, continued numbering, the outcome of each end.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "layout/imposepanel.h"
#include "ledger/ledger.h"
#include "ledger/numberspans.h"
#include "ledger/runrecorder.h"
#include "pg/pgtest.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printrun.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

Q_DECLARE_METATYPE(jx::LedgerPlace::Kind)
Q_DECLARE_METATYPE(jx::MsgAnswer)

namespace {

void printThrough(Form1& form) {
  setModalHook([](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
  });
  QTest::mousePress(form.CommandOption[4], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[4], Qt::LeftButton);
  setModalHook(nullptr);
}

// The window's first run: No.001 to No.005.
void printFirstFive(Form1& form) {
  form.TextHead->setText("No.");
  form.ComboKeta->setCurrentText("3");
  form.TextStart->setText("1");
  form.TextMai->setText("5");
  printThrough(form);
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList printedTexts(const RecordingPrinter& p) {
  QStringList out;
  for (const RecordingPrinter::Page& page : p.printed) out << page.text;
  return out;
}

// Every number of a list of spans.
QList<qint64> enumerate(const QList<NumberSpan>& spans) {
  QList<qint64> out;
  for (const NumberSpan& s : spans)
    for (qint64 k = 0; k < s.count; ++k) out << s.first + s.step * k;
  return out;
}

LedgerPlace sqliteAt(const QString& path) {
  LedgerPlace p;
  p.kind = LedgerPlace::Kind::Sqlite;
  p.sqliteFile = path;
  return p;
}

LedgerRun sampleRun(const QString& sequence, qint64 first, qint32 sheets) {
  LedgerRun r;
  r.layout = QStringLiteral("券");
  r.sequence = sequence;
  r.layoutLines = QStringList{QStringLiteral("1.00(FileVer.)"), QStringLiteral("A4"), QStringLiteral("ＭＳ ゴシック")};
  r.printer = QStringLiteral("jxtest-a");
  r.first = first;
  r.step = 1;
  r.sheets = sheets;
  r.prefix = QStringLiteral("No.");
  r.digits = 3;
  return r;
}

}  // namespace

class TestLedger : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();

  void connectionLines_data();
  void connectionLines();
  void settingsFile();

  void runNumbers_data();
  void runNumbers();
  void listRuns();
  void commonNumbersExact();
  void numberLists_data();
  void numberLists();
  void texts();

  void records_data();
  void records();
  void sequenceNumbers_data();
  void sequenceNumbers();
  void newerSchemaRefused();

  void unusableSqliteFile_data();
  void unusableSqliteFile();
  void lockedSqliteFile();
  void newFileHeldWhileMade();
  void guardedReservation_data();
  void guardedReservation();

  void windowGuard();
  void windowGuardAsksAgain_data();
  void windowGuardAsksAgain();
  void windowContinues();
  void windowOutcomes_data();
  void windowOutcomes();
  void windowUnusableFile();
  void sharedServerStopped();
  void wrongPassword();
  void sharedLedgerRefuses();
};

void TestLedger::initTestCase() {
  // Times in questions are local: this test reads them in Japan's time.
  qputenv("TZ", "Asia/Tokyo");
  tzset();
}

// --- connection lines ---

void TestLedger::connectionLines_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<LedgerPlace::Kind>("kind");
  QTest::addColumn<QString>("host");
  QTest::addColumn<int>("port");
  QTest::addColumn<QString>("database");
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("password");
  QTest::addColumn<QString>("options");
  using K = LedgerPlace::Kind;
  QTest::newRow("server") << "postgresql://office:p%40ss@db.example:5433/numbers" << true << K::Postgres
                          << "db.example" << 5433 << "numbers" << "office" << "p@ss" << "";
  QTest::newRow("socket as option") << "postgres://office@/numbers?host=/run/postgresql&sslmode=disable"
                                    << true << K::Postgres << "/run/postgresql" << 0 << "numbers"
                                    << "office" << "" << "sslmode=disable";
  QTest::newRow("socket encoded") << "postgresql://u:pw@%2Ftmp%2Fpg/db" << true << K::Postgres << "/tmp/pg"
                                  << 0 << "db" << "u" << "pw" << "";
  QTest::newRow("password option") << "postgresql://u@h/db?password=se%20cret" << true << K::Postgres
                                   << "h" << 0 << "db" << "u" << "se cret" << "";
  // The password's text inside another part of the line is hidden there too.
  QTest::newRow("password inside the database name")
      << "postgresql://office:secret1@db.example:5433/numsecret1" << true << K::Postgres << "db.example" << 5433
      << "numsecret1" << "office" << "secret1" << "";
  QTest::newRow("password inside the scheme")
      << "postgresql://office:stgresq@db.example:5433/numbers" << true << K::Postgres << "db.example" << 5433
      << "numbers" << "office" << "stgresq" << "";
  QTest::newRow("sqlite") << "sqlite:/srv/share/ledger.sqlite" << true << K::Sqlite << "" << 0 << ""
                          << "" << "" << "";
  QTest::newRow("off") << " off " << true << K::Off << "" << 0 << "" << "" << "" << "";
  QTest::newRow("no database") << "postgresql://u:topsecret@h/" << false << K::Off << "" << 0 << ""
                               << "" << "" << "";
  QTest::newRow("relative sqlite") << "sqlite:ledger.sqlite" << false << K::Off << "" << 0 << "" << ""
                                   << "" << "";
  QTest::newRow("other scheme") << "mysql://u:topsecret@h/db" << false << K::Off << "" << 0 << "" << ""
                                << "" << "";
  QTest::newRow("option injection") << "postgresql://u:topsecret@h/db?options=a;b" << false << K::Off
                                    << "" << 0 << "" << "" << "" << "";
  QTest::newRow("bad port") << "postgresql://u:topsecret@h:99999/db" << false << K::Off << "" << 0
                            << "" << "" << "" << "";
}

void TestLedger::connectionLines() {
  QFETCH(QString, line);
  QFETCH(bool, ok);
  QString why;
  const std::optional<LedgerPlace> place = parseLedgerConnection(line, &why);
  QCOMPARE(place.has_value(), ok);
  // No password ever in what is shown.
  QVERIFY2(!why.contains("topsecret") && !connectionWithoutPassword(line).contains("topsecret"), qPrintable(why));
  if (!ok) {
    QVERIFY(why.startsWith("接続の指定"));
    return;
  }
  QFETCH(LedgerPlace::Kind, kind);
  QCOMPARE(place->kind, kind);
  if (kind != LedgerPlace::Kind::Postgres) return;
  QFETCH(QString, host);
  QFETCH(int, port);
  QFETCH(QString, database);
  QFETCH(QString, user);
  QFETCH(QString, password);
  QFETCH(QString, options);
  QCOMPARE(place->host, host);
  QCOMPARE(place->port, port);
  QCOMPARE(place->database, database);
  QCOMPARE(place->user, user);
  QCOMPARE(place->password, password);
  QCOMPARE(place->options, options);
  if (!password.isEmpty()) {
    QVERIFY(!place->shown().contains(password));
    QVERIFY(place->shown().contains("********"));
    QVERIFY(!connectionWithoutPassword(line).contains(QUrl::toPercentEncoding(password)));
  }
}

// The settings file in the layouts folder names the ledger; it is written owner-only; a wrong
// one refuses rather than records elsewhere; without one the user's own file is used.
void TestLedger::settingsFile() {
  TempEnv t;
  const QString layouts = t.path("layouts/");
  QDir().mkpath(layouts);
  std::optional<LedgerPlace> place = configuredLedgerPlace(layouts, t.env.dataDir);
  QVERIFY(place);
  QCOMPARE(place->kind, LedgerPlace::Kind::Sqlite);
  QCOMPARE(place->sqliteFile, t.env.dataDir + "/jxtally/ledger.sqlite");

  QString why;
  QVERIFY2(writeLedgerSettings(layouts, "postgresql://office:hunter2@db/numbers", &why), qPrintable(why));
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(layouts + kLedgerSettingsFileName).constData(), &st), 0);
  QCOMPARE(st.st_mode & 0777, mode_t(0600));
  place = configuredLedgerPlace(layouts, t.env.dataDir, &why);
  QVERIFY2(place, qPrintable(why));
  QCOMPARE(place->kind, LedgerPlace::Kind::Postgres);
  QCOMPARE(place->database, QString("numbers"));
  QCOMPARE(place->password, QString("hunter2"));

  // Without a password in it, everyone using the folder reads it.
  QVERIFY(writeLedgerSettings(layouts, "postgresql://office@db/numbers", &why));
  QCOMPARE(::stat(QFile::encodeName(layouts + kLedgerSettingsFileName).constData(), &st), 0);
  QCOMPARE(st.st_mode & 0044, mode_t(0044));
  QCOMPARE(configuredLedgerPlace(layouts, t.env.dataDir)->password, QString());

  QFile f(layouts + kLedgerSettingsFileName);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("# shared\nconnection = postgresql://office:hunter2@db/\n");
  f.close();
  QVERIFY(!configuredLedgerPlace(layouts, t.env.dataDir, &why));
  QVERIFY2(why.contains(kLedgerSettingsFileName) && !why.contains("hunter2"), qPrintable(why));
}

// --- the numbers of a run ---

void TestLedger::runNumbers_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("step");
  QTest::addColumn<int>("sheets");
  QTest::addColumn<int>("columns");
  QTest::addColumn<int>("rows");
  QTest::addColumn<bool>("cut");
  QTest::newRow("one per sheet") << 1 << 1 << 12 << 1 << 1 << false;
  QTest::newRow("down by 3") << 100 << -3 << 9 << 1 << 1 << false;
  QTest::newRow("2 x 3 along the rows") << 1001 << 1 << 7 << 2 << 3 << false;
  QTest::newRow("2 x 3 cut and stacked") << 1 << 1 << 7 << 2 << 3 << true;
  QTest::newRow("4 x 1 cut and stacked, step 5") << -40 << 5 << 5 << 4 << 1 << true;
}

// A run's numbers as the ledger lists them are exactly those the print run puts on its sheets.
void TestLedger::runNumbers() {
  QFETCH(int, start);
  QFETCH(int, step);
  QFETCH(int, sheets);
  QFETCH(int, columns);
  QFETCH(int, rows);
  QFETCH(bool, cut);
  CheckedRun run;
  run.start = start;
  run.step = step;
  run.sheets = sheets;
  run.extension.columns = columns;
  run.extension.rows = rows;
  run.extension.cutAndStack = cut;
  LedgerRun r;
  r.first = start;
  r.step = step;
  r.sheets = sheets;
  r.items = columns * rows;
  r.cutAndStack = cut;
  QList<qint64> upToHere;
  for (qint32 i = 1; i <= sheets; ++i) {
    QList<qint64> expected;
    for (int p = 0; p < r.items; ++p)
      expected << (r.items == 1 ? sheetNumber(run, i) : itemNumber(run, i, p));
    QCOMPARE(sheetNumbers(r, i), expected);
    upToHere += expected;
    QList<qint64> spans = enumerate(runNumberSpans(r, i));
    std::sort(spans.begin(), spans.end());
    QList<qint64> want = upToHere;
    std::sort(want.begin(), want.end());
    QCOMPARE(spans, want);
  }
  // A run stopped with three sheets sent counts those three; a whole run counts all of them.
  r.end = RunEnd::Stopped;
  r.sheetsSent = 3;
  QCOMPARE(enumerate(printedNumbers(r)).size(), qsizetype(3 * r.items));
  r.end = RunEnd::Open;
  QCOMPARE(enumerate(printedNumbers(r)).size(), qsizetype(sheets * r.items));
  r.end = RunEnd::Sent;
  r.jobState = JobState::Cancelled;
  r.jobSheetsDone = 0;
  QVERIFY(printedNumbers(r).isEmpty());
  r.jobSheetsDone = -1;  // cancelled, but maybe after some sheets: counted
  QCOMPARE(enumerate(printedNumbers(r)).size(), qsizetype(sheets * r.items));
}

// A reprint of sheets carries the numbers those sheets carried; a reprint of numbers carries
// one each.
void TestLedger::listRuns() {
  LedgerRun r;
  r.first = 1;
  r.step = 1;
  r.sheets = 10;
  r.items = 3;
  r.cutAndStack = true;  // piles 1-10, 11-20, 21-30
  r.sheetList = {{3, 3}, {7, 8}};
  QCOMPARE(runSheetCount(r), 3);
  QCOMPARE(baseSheetOf(r, 2), qint64(7));
  QCOMPARE(sheetNumbers(r, 1), (QList<qint64>{3, 13, 23}));
  QCOMPARE(sheetNumbers(r, 3), (QList<qint64>{8, 18, 28}));
  QList<qint64> all = enumerate(runNumberSpans(r, 3));
  std::sort(all.begin(), all.end());
  QCOMPARE(all, (QList<qint64>{3, 7, 8, 13, 17, 18, 23, 27, 28}));
  QCOMPARE(reservedRange(r), std::optional<ListRange>(ListRange{3, 28}));

  LedgerRun n;
  n.numberList = {{105, 105}, {233, 233}, {871, 875}};
  QCOMPARE(runSheetCount(n), 7);
  QCOMPARE(sheetNumbers(n, 3), QList<qint64>{871});
  QCOMPARE(enumerate(runNumberSpans(n, 4)), (QList<qint64>{105, 233, 871, 872}));
  n.end = RunEnd::Saved;
  QCOMPARE(numberAfter(n), qint64(876));
}

// The numbers two runs share, against the sets themselves, for steps and piles of every kind.
void TestLedger::commonNumbersExact() {
  QRandomGenerator rng(20261218);
  for (int i = 0; i < 4000; ++i) {
    const auto span = [&] {
      NumberSpan s;
      s.first = rng.bounded(-60, 60);
      s.step = rng.bounded(-7, 8);
      s.count = rng.bounded(1, 25);
      return s;
    };
    const NumberSpan a = span(), b = span();
    QSet<qint64> inB;
    for (const qint64 v : enumerate({b})) inB.insert(v);
    std::optional<ListRange> want;
    for (const qint64 v : enumerate({a})) {
      if (!inB.contains(v)) continue;
      if (!want) want = ListRange{v, v};
      want->from = qMin(want->from, v);
      want->to = qMax(want->to, v);
    }
    const std::optional<ListRange> got = commonNumbers(a, b);
    QVERIFY2(got == want, qPrintable(QStringLiteral("%1+%2k (%3) and %4+%5k (%6)")
                                          .arg(a.first).arg(a.step).arg(a.count)
                                          .arg(b.first).arg(b.step).arg(b.count)));
  }
  // Steps whose least common multiple leaves 64 bits, and piles billions apart.
  const qint64 big = qint64(1) << 40;
  QCOMPARE(commonNumbers(NumberSpan{0, big, 1000}, NumberSpan{0, big + 1, 1000}),
           std::optional<ListRange>(ListRange{0, 0}));
  QCOMPARE(commonNumbers(NumberSpan{1, 2, 1000000000}, NumberSpan{2, 2, 1000000000}), std::nullopt);
  QCOMPARE(commonNumbers(NumberSpan{-2147483648LL, 1, 4294967296LL}, NumberSpan{2147483647, -1, 1}),
           std::optional<ListRange>(ListRange{2147483647, 2147483647}));
}

void TestLedger::numberLists_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("parsed");  // numberListText of the result, or "!" and a part of the reason
  QTest::newRow("sheets") << "3, 17-19" << "3, 17-19";
  QTest::newRow("numbers, full width") << "１０５、２３３，８７１～８７５" << "105, 233, 871-875";
  QTest::newRow("blanks") << " 7 - 9 ,1" << "7-9, 1";
  QTest::newRow("backwards") << "19-17" << "!小さい番号から";
  QTest::newRow("empty part") << "3,,4" << "!間が空";
  QTest::newRow("nothing") << "  " << "!入力してください";
  QTest::newRow("words") << "3, ten" << "!「ten」";
  QTest::newRow("past the end") << "1-1001" << "!1～1000";
}

void TestLedger::numberLists() {
  QFETCH(QString, text);
  QFETCH(QString, parsed);
  QString why;
  const std::optional<QList<ListRange>> list = parseNumberList(text, 1, 1000, &why);
  if (parsed.startsWith('!')) {
    QVERIFY(!list);
    QVERIFY2(why.contains(parsed.mid(1)), qPrintable(why));
  } else {
    QVERIFY2(list, qPrintable(why));
    QCOMPARE(numberListText(*list), parsed);
  }
}

void TestLedger::texts() {
  LedgerRun r = sampleRun("券［No.］", 1, 300);
  r.when = QDateTime(QDate(2026, 12, 18), QTime(9, 5), QTimeZone::utc());
  QCOMPARE(overlapQuestion(Overlap{17, 40, r}),
           QString("番号 No.017～No.040 は 2026/12/18 18:05 に（プリンタ jxtest-a で）印刷済みです。もう一度印刷しますか？"));
  r.printer = kPdfPrinterName;
  r.pdfFile = "/home/a/out/券.pdf";
  QCOMPARE(overlapQuestion(Overlap{5, 5, r}),
           QString("番号 No.005 は 2026/12/18 18:05 に（PDFファイル 券.pdf に）印刷済みです。もう一度印刷しますか？"));
  QCOMPARE(runResultText(r), QString("不明（0 / 300 枚送信）"));
  r.end = RunEnd::Stopped;
  r.stoppedAt = 120;
  QCOMPARE(runResultText(r), QString("中止（120 / 300 枚目）"));
  r.end = RunEnd::Failed;
  r.reason = "プリンタに印刷を渡せませんでした。";
  QCOMPARE(runResultText(r), QString("失敗（120 / 300 枚目）：プリンタに印刷を渡せませんでした。"));
  r.end = RunEnd::Sent;
  QCOMPARE(runResultText(r), QString("送信済み"));
  r.jobState = JobState::Aborted;
  QCOMPARE(runResultText(r), QString("中断"));
  QCOMPARE(sequenceName("券", ""), QString("券"));
  QCOMPARE(sequenceName("券", "A-"), QString("券［A-］"));
  QCOMPARE(sequenceName("券", "A-", " 会員番号 "), QString("会員番号"));
  QCOMPARE(companionSequence("# x\ncolumns = 2\nledger-sequence = 会員番号\n"), QString("会員番号"));
}

// --- records on both databases ---

namespace {

// A ledger of the test's own: a new SQLite file, or a new database on the test server.
struct OwnLedger {
  QTemporaryDir dir;
  LedgerPlace place;
  bool ok = false;
  explicit OwnLedger(const QString& kind) {
    if (kind == u"sqlite") {
      place.kind = LedgerPlace::Kind::Sqlite;
      place.sqliteFile = dir.filePath("ledger/ledger.sqlite");
      ok = true;
    } else if (haveTestDatabaseServer()) {
      const QString line = freshPgDatabase();
      if (line.isEmpty()) return;
      place = *parseLedgerConnection(line);
      ok = true;
    }
  }
};

void backends() {
  QTest::addColumn<QString>("backend");
  QTest::newRow("sqlite") << "sqlite";
  QTest::newRow("postgres") << "postgres";
}

}  // namespace

void TestLedger::records_data() { backends(); }

// Every field of a record comes back as stored; the outcome is set once; the job's state only
// on a sent run; runs come newest first and filter by layout and sequence.
void TestLedger::records() {
  QFETCH(QString, backend);
  OwnLedger own(backend);
  if (!own.ok) QSKIP("no test database server");
  Ledger ledger(own.place);
  QString why;
  QVERIFY2(ledger.check(&why), qPrintable(why));

  LedgerRun r = sampleRun("券［No.］", 1, 300);
  r.layoutLines << QStringLiteral("line with\nLF inside") << QString() << QStringLiteral("｛全角｝");
  r.companion = "columns = 2\nrows = 3\nledger-sequence = 会員\n";
  r.paperIndex = 4;
  r.paperEntry = QStringLiteral("009 A4");
  r.items = 6;
  r.cutAndStack = true;
  r.reprint = true;
  r.reprintOf = 77;
  r.sheetList = {{3, 3}, {17, 19}};
  r.user = QStringLiteral("山田");
  const std::optional<LedgerRun> stored = ledger.reserve(r, false, &why);
  QVERIFY2(stored, qPrintable(why));
  QVERIFY(stored->id > 0);
  QVERIFY(stored->when.isValid());
  QVERIFY(!stored->host.isEmpty());

  const std::optional<LedgerRun> back = ledger.run(stored->id, &why);
  QVERIFY2(back, qPrintable(why));
  QCOMPARE(back->layout, r.layout);
  QCOMPARE(back->sequence, r.sequence);
  QCOMPARE(back->layoutLines, r.layoutLines);
  QCOMPARE(back->companion, r.companion);
  QCOMPARE(back->printer, r.printer);
  QCOMPARE(back->paperIndex, 4);
  QCOMPARE(back->paperEntry, r.paperEntry);
  QCOMPARE(back->first, qint64(1));
  QCOMPARE(back->sheets, 300);
  QCOMPARE(back->items, 6);
  QVERIFY(back->cutAndStack);
  QCOMPARE(back->prefix, QString("No."));
  QCOMPARE(back->digits, 3);
  QVERIFY(back->reprint);
  QCOMPARE(back->reprintOf, qint64(77));
  QCOMPARE(back->sheetList, r.sheetList);
  QCOMPARE(back->user, QString("山田"));
  QCOMPARE(back->host, stored->host);
  QCOMPARE(back->when.toMSecsSinceEpoch(), stored->when.toMSecsSinceEpoch());
  QCOMPARE(back->end, RunEnd::Open);

  // The sheets known sent rise only; the outcome is set once and then stays.
  QVERIFY(ledger.setSheetsSent(stored->id, 2));
  QVERIFY(ledger.setSheetsSent(stored->id, 1));
  QCOMPARE(ledger.run(stored->id)->sheetsSent, 2);
  QVERIFY(ledger.setJobState(stored->id, JobState::Completed));  // not sent yet: nothing
  QCOMPARE(ledger.run(stored->id)->jobState, JobState::Unknown);
  QVERIFY(ledger.setOutcome(stored->id, RunEnd::Sent, 4, 0, {}, 123));
  QVERIFY(ledger.setOutcome(stored->id, RunEnd::Failed, 0, 1, "later", 0));
  std::optional<LedgerRun> ended = ledger.run(stored->id);
  QCOMPARE(ended->end, RunEnd::Sent);
  QCOMPARE(ended->sheetsSent, 4);
  QCOMPARE(ended->job, 123);
  QVERIFY(ended->ended.isValid());
  QCOMPARE(ledger.runsAwaitingJob()->size(), qsizetype(1));
  QVERIFY(ledger.setJobState(stored->id, JobState::Cancelled, 0));
  ended = ledger.run(stored->id);
  QCOMPARE(ended->jobState, JobState::Cancelled);
  QCOMPARE(ended->jobSheetsDone, 0);
  QVERIFY(ledger.runsAwaitingJob()->isEmpty());

  LedgerRun other = sampleRun("他", 5, 1);
  other.layout = "他のレイアウト";
  const qint64 second = ledger.reserve(other, false)->id;
  QVERIFY(second > stored->id);
  const QList<LedgerRun> all = *ledger.runs();
  QCOMPARE(all.size(), qsizetype(2));
  QCOMPARE(all[0].id, second);
  QCOMPARE(ledger.runs(RunFilter{"券", {}, 0})->size(), qsizetype(1));
  QCOMPARE(ledger.runs(RunFilter{{}, "他", 0})->first().id, second);
  QCOMPARE(ledger.runs(RunFilter{{}, {}, 1})->size(), qsizetype(1));
  QCOMPARE(*ledger.layouts(), QStringList({"他のレイアウト", "券"}));
  QVERIFY(!ledger.run(999999, &why));
  QVERIFY(why.contains("999999"));

  // The schema carries its version.
  if (backend == u"sqlite") {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
    db.setDatabaseName(own.place.sqliteFile);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT value FROM jxtally_ledger_meta WHERE name = 'schema'") && q.next());
    QCOMPARE(q.value(0).toInt(), kLedgerSchemaVersion);
    QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
    QCOMPARE(q.value(0).toString(), QString("wal"));
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("peek");
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(own.place.sqliteFile).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
  }
}

void TestLedger::sequenceNumbers_data() { backends(); }

// The sequence's next number and the guard's overlap: after every run of the sequence, never
// another's; a stopped run gives back what it did not send; the newest overlapping run is named.
void TestLedger::sequenceNumbers() {
  QFETCH(QString, backend);
  OwnLedger own(backend);
  if (!own.ok) QSKIP("no test database server");
  Ledger ledger(own.place);
  const QString seq = "券［No.］";
  QCOMPARE(*ledger.nextNumber(seq, 1), qint64(1));
  // Continued: from the fallback, then after it.
  const LedgerRun a = *ledger.reserve(sampleRun(seq, 1, 300), true);
  QCOMPARE(a.first, qint64(1));
  const LedgerRun b = *ledger.reserve(sampleRun(seq, 1, 100), true);
  QCOMPARE(b.first, qint64(301));
  QCOMPARE(*ledger.nextNumber(seq, 1), qint64(401));
  QVERIFY(ledger.reserve(sampleRun("別", 1, 5), true)->first == 1);  // another sequence
  QCOMPARE(*ledger.nextNumber(seq, 1), qint64(401));

  // b stopped at its 40th sheet, none sent: 301-400 are free again, and met by no guard.
  QVERIFY(ledger.setOutcome(b.id, RunEnd::Stopped, 0, 40, {}, 0));
  QCOMPARE(*ledger.nextNumber(seq, 1), qint64(301));
  QVERIFY(!ledger.findOverlap(seq, {NumberSpan{301, 1, 100}})->has_value());
  // a is still open (its program may have been killed): all of it counts.
  std::optional<Overlap> o = *ledger.findOverlap(seq, {NumberSpan{250, 1, 100}});
  QVERIFY(o);
  QCOMPARE(o->earlier.id, a.id);
  QCOMPARE(o->from, qint64(250));
  QCOMPARE(o->to, qint64(300));
  // Only odd numbers were printed by a run of step 2: even ones meet nothing.
  LedgerRun odd = sampleRun(seq, 1001, 50);
  odd.step = 2;
  const qint64 oddId = ledger.reserve(odd, false)->id;
  QVERIFY(!ledger.findOverlap(seq, {NumberSpan{1002, 2, 50}})->has_value());
  o = *ledger.findOverlap(seq, {NumberSpan{1000, 1, 4}});
  QVERIFY(o);
  QCOMPARE(o->earlier.id, oddId);
  QCOMPARE(o->from, qint64(1001));
  QCOMPARE(o->to, qint64(1003));
  // Numbers in steps against runs that printed whole ranges: -7, 993, 1993 meet nothing; 295
  // and 305 meet the first run at 295 alone.
  QVERIFY(!ledger.findOverlap(seq, {NumberSpan{-7, 1000, 3}})->has_value());
  o = *ledger.findOverlap(seq, {NumberSpan{305, -10, 2}});
  QVERIFY(o);
  QCOMPARE(o->earlier.id, a.id);
  QCOMPARE(o->from, qint64(295));
  QCOMPARE(o->to, qint64(295));
  // The newest of several overlapping runs is named.
  const qint64 newer = ledger.reserve(sampleRun(seq, 280, 10), false)->id;
  QCOMPARE((*ledger.findOverlap(seq, {NumberSpan{285, 1, 1}}))->earlier.id, newer);
  // Another sequence never overlaps.
  QVERIFY(!ledger.findOverlap("別", {NumberSpan{250, 1, 10}})->has_value());
  // A cut-and-stacked run that sent 2 of its 10 sheets printed the first two of each pile
  // (5001-5002, 5011-5012, 5021-5022): the numbers between meet nothing.
  LedgerRun piles = sampleRun(seq, 5001, 10);
  piles.items = 3;
  piles.cutAndStack = true;
  const qint64 pilesId = ledger.reserve(piles, false)->id;
  QVERIFY(ledger.setOutcome(pilesId, RunEnd::Stopped, 2, 3, {}, 0));
  QVERIFY(!ledger.findOverlap(seq, {NumberSpan{5003, 1, 8}})->has_value());
  o = *ledger.findOverlap(seq, {NumberSpan{5010, 1, 2}});
  QVERIFY(o);
  QCOMPARE(o->earlier.id, pilesId);
  QCOMPARE(o->from, qint64(5011));
  QCOMPARE(o->to, qint64(5011));
  // A job the print service cancelled before it printed: its numbers meet nothing.
  const qint64 cancelled = ledger.reserve(sampleRun(seq, 7001, 10), false)->id;
  QVERIFY(ledger.setOutcome(cancelled, RunEnd::Sent, 10, 0, {}, 55));
  QVERIFY((*ledger.findOverlap(seq, {NumberSpan{7005, 1, 1}})).has_value());
  QVERIFY(ledger.setJobState(cancelled, JobState::Cancelled, 0));
  QVERIFY(!ledger.findOverlap(seq, {NumberSpan{7005, 1, 1}})->has_value());
  QCOMPARE(*ledger.nextNumber(seq, 1), qint64(5023));
}

// A ledger written by a newer version of the program is not used, and not changed.
void TestLedger::newerSchemaRefused() {
  OwnLedger own("sqlite");
  {
    Ledger ledger(own.place);
    QVERIFY(ledger.check());
  }
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bump");
    db.setDatabaseName(own.place.sqliteFile);
    QVERIFY(db.open());
    QVERIFY(QSqlQuery(db).exec("UPDATE jxtally_ledger_meta SET value = '99' WHERE name = 'schema'"));
    db.close();
  }
  QSqlDatabase::removeDatabase("bump");
  const QByteArray before = fileBytes(own.place.sqliteFile);
  Ledger ledger(own.place);
  QString why;
  QVERIFY(!ledger.check(&why));
  QVERIFY2(why.contains(own.place.sqliteFile) && why.contains("新しい版"), qPrintable(why));
  QVERIFY(!ledger.reserve(sampleRun("x", 1, 1), false));
  QCOMPARE(fileBytes(own.place.sqliteFile), before);
}

// --- an SQLite file that cannot be used ---

void TestLedger::unusableSqliteFile_data() {
  QTest::addColumn<QByteArray>("bytes");  // "db:" + SQL for a real database of someone else's
  QTest::addColumn<QString>("reason");
  QTest::newRow("text") << QByteArray("connection = nothing of the kind\n").repeated(200)
                        << "データベースのファイルではありません";
  // A real ledger with its pages overwritten past the header.
  QTest::newRow("damaged") << QByteArray("damaged") << "壊れています";
  QTest::newRow("someone else's") << QByteArray("db:CREATE TABLE invoices (id INTEGER)")
                                  << "ペルノアの印刷の記録ではない";
}

// The file is named in the message, and never overwritten or deleted.
void TestLedger::unusableSqliteFile() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, reason);
  QTemporaryDir dir;
  const QString path = dir.filePath("ledger.sqlite");
  if (bytes == "damaged") {
    {
      Ledger ledger(sqliteAt(path));
      for (int i = 0; i < 200; ++i) QVERIFY(ledger.reserve(sampleRun("x", i * 10, 10), false));
    }
    // Checkpointed into the file by the last close: spoil every page but the first.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    QVERIFY(size > 8192);
    f.seek(4096);
    f.write(QByteArray(int(size - 4096), '\xA5'));
    f.close();
  } else if (bytes.startsWith("db:")) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QVERIFY(QSqlQuery(db).exec(QString::fromUtf8(bytes.mid(3))));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("foreign");
  } else {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  const QByteArray before = fileBytes(path);
  Ledger ledger(sqliteAt(path));
  QString why;
  const bool usable = ledger.check(&why) && ledger.reserve(sampleRun("x", 5000, 1), false, &why) &&
                      ledger.findOverlap("x", {NumberSpan{1, 1, 3000}}, &why);
  QVERIFY(!usable);
  QVERIFY2(why.contains(path) && why.contains(reason), qPrintable(why));
  QCOMPARE(fileBytes(path), before);
  QVERIFY(!QFile::exists(path + "-journal"));
}

// A file another program holds locked is waited for a bounded time, then named as locked.
void TestLedger::lockedSqliteFile() {
  OwnLedger own("sqlite");
  Ledger ledger(own.place);
  QVERIFY(ledger.check());
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
  db.setDatabaseName(own.place.sqliteFile);
  QVERIFY(db.open());
  QSqlQuery hold(db);
  QVERIFY(hold.exec("BEGIN EXCLUSIVE"));
  QVERIFY(hold.exec("INSERT INTO jxtally_ledger_meta (name, value) VALUES ('held', '1')"));
  QElapsedTimer waited;
  waited.start();
  QString why;
  QVERIFY(!ledger.reserve(sampleRun("x", 1, 1), false, &why));
  QVERIFY2(why.contains(own.place.sqliteFile) && why.contains("ロックされています"), qPrintable(why));
  QVERIFY(hold.exec("ROLLBACK"));
  hold = QSqlQuery();
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("holder");
  // Free again: the same ledger records.
  QVERIFY2(ledger.reserve(sampleRun("x", 1, 1), false, &why), qPrintable(why));
}

// A new ledger file another program holds locked while it makes it (fifty programs started at
// once on a shared file): waited for, then used; never refused at once as locked.
void TestLedger::newFileHeldWhileMade() {
  OwnLedger own("sqlite");
  QVERIFY(QDir().mkpath(QFileInfo(own.place.sqliteFile).absolutePath()));
  {
    QFile empty(own.place.sqliteFile);
    QVERIFY(empty.open(QIODevice::WriteOnly));
  }
  std::promise<bool> held;
  std::future<bool> isHeld = held.get_future();
  std::thread other([&] {
    bool ok = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
      db.setDatabaseName(own.place.sqliteFile);
      QSqlQuery q(db);
      ok = db.open() && q.exec("BEGIN IMMEDIATE");
      held.set_value(ok);
      if (ok) {
        QThread::msleep(400);
        q.exec("ROLLBACK");
      }
      q = QSqlQuery();
      db.close();
    }
    QSqlDatabase::removeDatabase("maker");
  });
  const auto join = qScopeGuard([&] { other.join(); });
  QVERIFY(isHeld.get());
  Ledger ledger(own.place);
  QString why;
  QVERIFY2(ledger.check(&why), qPrintable(why));
  QVERIFY2(ledger.reserve(sampleRun("x", 1, 1), false, &why), qPrintable(why));
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reader");
  db.setDatabaseName(own.place.sqliteFile);
  QVERIFY(db.open());
  {
    QSqlQuery q(db);
    QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
    QCOMPARE(q.value(0).toString(), QString("wal"));
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("reader");
}

void TestLedger::guardedReservation_data() { backends(); }

// The reprint guard's numbers are looked at again under the reservation's lock: a run reserved
// by another program since the guard looked refuses the reservation and is named; the run the
// user agreed to print over does not.
void TestLedger::guardedReservation() {
  QFETCH(QString, backend);
  OwnLedger own(backend);
  if (!own.ok) QSKIP("no test database server");
  Ledger mine(own.place);
  Ledger theirs(own.place);
  const QString seq = QStringLiteral("券-%1").arg(QRandomGenerator::global()->generate());
  const LedgerRun run = sampleRun(seq, 101, 10);
  OverlapGuard guard;
  guard.numbers = runNumberSpans(run, run.sheets);
  const std::optional<std::optional<Overlap>> before = mine.findOverlap(seq, guard.numbers);
  QVERIFY(before && !*before);

  const qint64 other = theirs.reserve(sampleRun(seq, 105, 3), false)->id;
  QString why;
  QVERIFY(!mine.reserve(run, false, &why, &guard));
  QVERIFY(guard.met);
  QCOMPARE(guard.met->earlier.id, other);
  QCOMPARE(guard.met->from, qint64(105));
  QCOMPARE(guard.met->to, qint64(107));
  QCOMPARE(why, overlapQuestion(*guard.met));
  QCOMPARE(mine.runs()->size(), qsizetype(1));  // nothing reserved

  guard.seen = other;
  const std::optional<LedgerRun> stored = mine.reserve(run, false, &why, &guard);
  QVERIFY2(stored, qPrintable(why));
  QVERIFY(!guard.met);
  // Numbers nobody printed, and another sequence's same numbers, pass the guard.
  const LedgerRun later = sampleRun(seq, 111, 5);
  OverlapGuard free{runNumberSpans(later, later.sheets), 0, {}};
  QVERIFY2(mine.reserve(later, false, &why, &free), qPrintable(why));
  const LedgerRun elsewhere = sampleRun(seq + "別", 101, 10);
  OverlapGuard apart{runNumberSpans(elsewhere, elsewhere.sheets), 0, {}};
  QVERIFY2(mine.reserve(elsewhere, false, &why, &apart), qPrintable(why));
  QCOMPARE(theirs.runs()->size(), qsizetype(4));
}

// --- the window ---

// A second run of the same numbers asks first: いいえ sends nothing and records nothing; はい
// prints and records a reprint.
void TestLedger::windowGuard() {
  TempEnv t;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(t.env, std::move(owned));
  ScriptedMessageBoxes boxes;
  printFirstFive(form);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(printedTexts(printer), QStringList({"No.001", "No.002", "No.003", "No.004", "No.005"}));
  Ledger& ledger = *windowLedger(form);
  QList<LedgerRun> runs = *ledger.runs();
  QCOMPARE(runs.size(), qsizetype(1));
  QCOMPARE(runs[0].end, RunEnd::Sent);
  QCOMPARE(runs[0].printer, QString("Test Printer"));
  QCOMPARE(runs[0].sequence, QString("［No.］"));  // a layout never saved: its prefix alone
  QCOMPARE(runs[0].sheetsSent, 5);
  QVERIFY(!runs[0].reprint);
  QCOMPARE(runs[0].layoutLines.size(), 22);
  QCOMPARE(runs[0].layoutLines[8], QString("No."));

  form.TextStart->setText("4");
  form.TextMai->setText("3");
  printer.calls.clear();
  printer.printed.clear();
  boxes.answers = {MsgAnswer::No};
  printThrough(form);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
  const QString when = runs[0].when.toLocalTime().toString("yyyy/MM/dd HH:mm");
  QCOMPARE(boxes.shown[0].text,
           "番号 No.004～No.005 は " + when + " に（プリンタ Test Printer で）印刷済みです。もう一度印刷しますか？");
  QVERIFY(printer.printed.isEmpty());
  QVERIFY(!printer.calls.contains("EndDoc"));
  QCOMPARE(ledger.runs()->size(), qsizetype(1));

  boxes.answers = {MsgAnswer::Yes};
  printThrough(form);
  QCOMPARE(printedTexts(printer), QStringList({"No.004", "No.005", "No.006"}));
  runs = *ledger.runs();
  QCOMPARE(runs.size(), qsizetype(2));
  QVERIFY(runs[0].reprint);
  QCOMPARE(runs[0].first, qint64(4));
}

void TestLedger::windowGuardAsksAgain_data() {
  QTest::addColumn<MsgAnswer>("second");
  QTest::newRow("yes") << MsgAnswer::Yes;
  QTest::newRow("no") << MsgAnswer::No;
}

// A colleague prints the same numbers while the window's question is open: はい asks again,
// naming the colleague's run, before anything is sent.
void TestLedger::windowGuardAsksAgain() {
  QFETCH(MsgAnswer, second);
  TempEnv t;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(t.env, std::move(owned));
  ScriptedMessageBoxes boxes;
  printFirstFive(form);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  Ledger& ledger = *windowLedger(form);
  const QString sequence = ledger.runs()->first().sequence;

  Ledger colleague(ledger.place());
  LedgerRun theirs = sampleRun(sequence, 3, 4);
  theirs.printer = QStringLiteral("隣のプリンタ");
  qint64 theirsId = 0;
  boxes.whileShown = [&](const ShownMessage&) {
    if (theirsId == 0) theirsId = colleague.reserve(theirs, false)->id;
  };
  boxes.answers = {MsgAnswer::Yes, second};
  printer.printed.clear();
  form.TextStart->setText("4");
  form.TextMai->setText("3");
  printThrough(form);
  QCOMPARE(boxes.shown.size(), 2);
  QVERIFY2(boxes.shown[0].text.contains("プリンタ Test Printer で"), qPrintable(boxes.shown[0].text));
  const LedgerRun met = *colleague.run(theirsId);
  QCOMPARE(boxes.shown[1].text, overlapQuestion(Overlap{4, 6, met}));
  QCOMPARE(boxes.shown[1].buttons, MsgButtons::YesNo);
  const QList<LedgerRun> runs = *ledger.runs();
  if (second == MsgAnswer::Yes) {
    QCOMPARE(printedTexts(printer), QStringList({"No.004", "No.005", "No.006"}));
    QCOMPARE(runs.size(), qsizetype(3));
    QVERIFY(runs[0].reprint);
  } else {
    QVERIFY(printer.printed.isEmpty());
    QCOMPARE(runs.size(), qsizetype(2));
  }
}

// 印刷後に開始番号を進める: the start comes from the ledger, survives closing the window, and two
// windows on one ledger continue one sequence.
void TestLedger::windowContinues() {
  TempEnv t;
  ScriptedMessageBoxes boxes;
  auto ownedA = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printerA = *ownedA;
  {
    Form1 a(t.env, std::move(ownedA));
    a.ComboKeta->setCurrentText("1");
    a.CheckContinue->setChecked(true);
    a.TextStart->setText("1");
    a.TextMai->setText("10");
    printThrough(a);
    QCOMPARE(printerA.printed.size(), qsizetype(10));
    QCOMPARE(a.TextStart->text(), QString("11"));
    // The box is typed back to 1: the run still continues the sequence.
    a.TextStart->setText("1");
    a.TextMai->setText("2");
    printerA.printed.clear();
    printThrough(a);
    QCOMPARE(printedTexts(printerA), QStringList({"11", "12"}));
    QCOMPARE(a.TextStart->text(), QString("13"));
  }
  // A new window (the remembered box on) shows where the sequence goes on.
  auto ownedB = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printerB = *ownedB;
  Form1 b(t.env, std::move(ownedB));
  QVERIFY(b.CheckContinue->isChecked());
  QCOMPARE(b.TextStart->text(), QString("13"));
  auto ownedC = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printerC = *ownedC;
  Form1 c(t.env, std::move(ownedC));
  b.ComboKeta->setCurrentText("1");
  c.ComboKeta->setCurrentText("1");
  b.TextMai->setText("3");
  c.TextMai->setText("3");
  printThrough(b);
  printThrough(c);  // its box still says 13
  QCOMPARE(printedTexts(printerB), QStringList({"13", "14", "15"}));
  QCOMPARE(printedTexts(printerC), QStringList({"16", "17", "18"}));
  QCOMPARE(c.TextStart->text(), QString("19"));
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  // Counting down keeps the window's own continuation.
  c.TextStep->setText("-1");
  c.TextStart->setText("5");
  printThrough(c);
  QCOMPARE(printerC.printed.last().text, QString("3"));
  QCOMPARE(c.TextStart->text(), QString("2"));
}

void TestLedger::windowOutcomes_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("result");
  QTest::addColumn<int>("sent");
  QTest::addColumn<QString>("nextStart");  // the continued start box after it
  QTest::newRow("printed") << "printed" << "送信済み" << 150 << "151";
  QTest::newRow("cancelled at 50") << "cancelled" << "中止（50 / 150 枚目）" << 0 << "1";
  QTest::newRow("printer failed at 3") << "failed" << "失敗（3 / 150 枚目）：3 枚目を印刷中にプリンタでエラーが起きました。（printer gone）"
                                       << 0 << "1";
  QTest::newRow("paper refused") << "refused paper" << "" << 0 << "1";
}

// Each end leaves its outcome and the sheets sent; a dropped document gives its numbers back.
void TestLedger::windowOutcomes() {
  QFETCH(QString, how);
  QFETCH(QString, result);
  QFETCH(int, sent);
  QFETCH(QString, nextStart);
  TempEnv t;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(t.env, std::move(owned));
  form.CheckContinue->setChecked(true);
  form.TextStart->setText("1");
  form.TextMai->setText("150");
  if (how == "failed") printer.failAtPrint = 3;
  if (how == "refused paper") printer.refusePaper = 9;  // A4 under Auto-1
  if (how == "cancelled") {
    printer.onPrint = [](int count) {
      if (count != 50) return;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w)) p->cancel();
    };
  }
  ScriptedMessageBoxes boxes;
  printThrough(form);
  const QList<LedgerRun> runs = *windowLedger(form)->runs();
  if (result.isEmpty()) {
    // Refused before the first sheet: nothing sent, nothing recorded, nothing reserved.
    QVERIFY(runs.isEmpty());
    QVERIFY(printer.printed.isEmpty());
  } else {
    QCOMPARE(runs.size(), qsizetype(1));
    QCOMPARE(runResultText(runs[0]), result);
    QCOMPARE(runs[0].sheetsSent, sent);
  }
  QCOMPARE(form.TextStart->text(), nextStart);
}

// An SQLite file that cannot be used: the user is told the run will not be recorded and
// decides; the file stays as it was.
void TestLedger::windowUnusableFile() {
  TempEnv t;
  const QString path = t.env.dataDir + "/jxtally/ledger.sqlite";
  QDir().mkpath(QFileInfo(path).path());
  {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("this is no database\n").repeated(100));
  }
  const QByteArray before = fileBytes(path);
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(t.env, std::move(owned));
  form.TextMai->setText("2");
  ScriptedMessageBoxes boxes;
  boxes.answers = {MsgAnswer::No};
  printThrough(form);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
  QVERIFY2(boxes.shown[0].text.contains(path) && boxes.shown[0].text.contains("記録されません"),
           qPrintable(boxes.shown[0].text));
  QVERIFY(printer.printed.isEmpty());
  boxes.answers = {MsgAnswer::Yes};
  printThrough(form);
  QCOMPARE(printer.printed.size(), qsizetype(2));
  QCOMPARE(fileBytes(path), before);

  // The same file named by the layouts folder's settings is shared: the run stops, no question.
  TempEnv shared;
  auto owned2 = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer2 = *owned2;
  Form1 other(shared.env, std::move(owned2));
  QVERIFY(writeLedgerSettings(other.LayoutFolder, "sqlite:" + path));
  boxes.shown.clear();
  printThrough(other);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::Ok);
  QVERIFY2(boxes.shown[0].text.contains(path) && boxes.shown[0].text.contains("共有の記録に残せないため"),
           qPrintable(boxes.shown[0].text));
  QVERIFY(printer2.printed.isEmpty());
  QCOMPARE(fileBytes(path), before);

  // A settings file with a wrong line names a shared ledger all the same: nothing is printed.
  TempEnv wrong;
  auto owned3 = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer3 = *owned3;
  Form1 third(wrong.env, std::move(owned3));
  QVERIFY(writeLedgerSettings(third.LayoutFolder, "postgresql://office@db/"));
  boxes.shown.clear();
  printThrough(third);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::Ok);
  QVERIFY2(boxes.shown[0].text.contains(kLedgerSettingsFileName) && boxes.shown[0].text.contains("印刷しませんでした"),
           qPrintable(boxes.shown[0].text));
  QVERIFY(printer3.printed.isEmpty());
}

// The shared ledger's server stopped: the run is refused before anything is sent, the message
// says why and never shows the password; the server back, the same window records again.
void TestLedger::sharedServerStopped() {
  if (!haveTestDatabaseServer()) QSKIP("no test database server");
  OwnPgServer server;
  QVERIFY(server.started());
  TempEnv t;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(t.env, std::move(owned));
  QString why;
  QVERIFY2(writeLedgerSettings(form.LayoutFolder, server.line(), &why), qPrintable(why));
  form.TextMai->setText("3");
  ScriptedMessageBoxes boxes;
  printThrough(form);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(printer.printed.size(), qsizetype(3));

  QVERIFY(server.halt());
  printer.printed.clear();
  printer.calls.clear();
  form.TextStart->setText("100");
  printThrough(form);
  QCOMPARE(boxes.shown.size(), 1);
  const QString text = boxes.shown[0].text;
  QVERIFY2(text.contains("サーバーに接続できません") && text.contains("共有の記録に残せないため、印刷しませんでした"),
           qPrintable(text));
  QVERIFY2(!text.contains(kPgPassword) && text.contains("********"), qPrintable(text));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Critical);
  QVERIFY(printer.printed.isEmpty());
  QVERIFY(!printer.calls.contains("EndDoc"));

  QVERIFY(server.resume());
  printThrough(form);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(printer.printed.size(), qsizetype(3));
  QCOMPARE(windowLedger(form)->runs()->size(), qsizetype(2));
}

void TestLedger::wrongPassword() {
  if (!haveTestDatabaseServer()) QSKIP("no test database server");
  const QString line = freshPgDatabase();
  QVERIFY(!line.isEmpty());
  QString wrong = line;
  wrong.replace(QLatin1String(kPgPassword), "not-the-Pass-42");
  Ledger ledger(*parseLedgerConnection(wrong));
  QString why;
  QVERIFY(!ledger.check(&why));
  QVERIFY2(why.contains("ユーザー名かパスワードが違います") && !why.contains("not-the-Pass-42"), qPrintable(why));
}

// A shared ledger that takes the connection but refuses the reservation (a role that may only
// read): the run stops before anything is sent and says why.
void TestLedger::sharedLedgerRefuses() {
  if (!haveTestDatabaseServer()) QSKIP("no test database server");
  const QString socket = qEnvironmentVariable("JX_PG_SOCKET");
  const QString line = freshPgDatabase();
  QVERIFY(!line.isEmpty());
  const LedgerPlace owner = *parseLedgerConnection(line);
  QVERIFY(Ledger(owner).check());  // the tables, made by their owner
  const QString role = "r_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
  QVERIFY(!pgAdmin(socket, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'reader-Pw-7'").arg(role)).isNull());
  QVERIFY(!pgAdmin(socket, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role),
                   owner.database).isNull());
  TempEnv t;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(t.env, std::move(owned));
  QVERIFY(writeLedgerSettings(form.LayoutFolder,
                              QStringLiteral("postgresql://%1:reader-Pw-7@/%2?host=%3").arg(role, owner.database, socket)));
  ScriptedMessageBoxes boxes;
  printThrough(form);
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.contains("権限が足りません") && boxes.shown[0].text.contains("印刷しませんでした") &&
               !boxes.shown[0].text.contains("reader-Pw-7"),
           qPrintable(boxes.shown[0].text));
  QVERIFY(printer.printed.isEmpty());
  QVERIFY(Ledger(owner).runs()->isEmpty());
}

QTEST_MAIN(TestLedger)
#include "tst_ledger.moc"

// What the ledger costs: a run of N sheets to a PDF file through the print run with the
// ledger's recorder (an SQLite file) beside the same run without it, alternating in one process;
// and the reprint guard's check over a ledger of M runs of one sequence.
//
//   bench_ledger [--sheets N] [--runs M] [--reps R] [--ledger CONNECTION]
//
// Defaults: N = 100000, M = 100000, R = 3. The guard is measured on a new SQLite file, and also
// on CONNECTION when one is given (a PostgreSQL database; its runs table is filled, so give it
// an empty database of its own).
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ledger/ledger.h"
#include "ledger/runrecorder.h"
#include "printing/heaptuning.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"

#include "benchinputs.h"
#include "benchstats.h"

using jx::bench::defaultInputs;
using jx::bench::median;

using namespace jx;

namespace {

// One run to a PDF file; seconds, or a negative number when it did not print.
double timedRun(int sheets, const QString& out, Ledger* ledger, int* transactions) {
  QtPrinterOptions options;
  options.outputPdf = out;
  auto device = makeQtPrinterDevice(options);
  QElapsedTimer timer;
  timer.start();
  PrintOutcome outcome;
  if (ledger) {
    LedgerRun part;
    part.layout = QStringLiteral("bench");
    // A sequence of each run's own: the guard finds nothing, as in daily use.
    part.sequence = QStringLiteral("bench-%1").arg(QFileInfo(out).baseName());
    LedgerRecorder recorder(ledger, part, RecordOptions{});
    outcome = runPrint(defaultInputs(sheets), *device, nullptr, nullptr, &recorder);
    if (transactions && recorder.recorded()) {
      // The reservation, the end, and the sheets-sent updates by time.
      *transactions = 2 + int(timer.elapsed() / kLedgerSentEveryMs);
    }
  } else {
    outcome = runPrint(defaultInputs(sheets), *device, nullptr);
  }
  const double s = timer.nsecsElapsed() / 1e9;
  QFile::remove(out);
  return outcome == PrintOutcome::Printed ? s : -1;
}

// M runs of 300 sheets of one sequence, one after another, written in one transaction straight
// into the ledger's table (recording them one by one would take as many transactions).
bool fillLedger(Ledger& ledger, const LedgerPlace& place, int runs) {
  if (!ledger.check()) return false;
  // One real run gives the row every other copies.
  LedgerRun seed;
  seed.layout = QStringLiteral("券");
  seed.sequence = QStringLiteral("券［No.］");
  seed.layoutLines = QStringList(22, QStringLiteral("0"));
  seed.printer = QStringLiteral("jxtest-a");
  seed.first = 1;
  seed.sheets = 300;
  const std::optional<LedgerRun> first = ledger.reserve(seed, false);
  if (!first || !ledger.setOutcome(first->id, RunEnd::Sent, 300, 0, {}, 1)) return false;
  const QString name = QStringLiteral("bench-fill");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(
        place.kind == LedgerPlace::Kind::Postgres ? "QPSQL" : "QSQLITE", name);
    if (place.kind == LedgerPlace::Kind::Postgres) {
      db.setHostName(place.host);
      if (place.port) db.setPort(place.port);
      db.setDatabaseName(place.database);
      db.setUserName(place.user);
      db.setPassword(place.password);
    } else {
      db.setDatabaseName(place.sqliteFile);
    }
    if (!db.open()) return false;
    QSqlQuery q(db);
    q.exec("BEGIN");
    q.prepare(
        "INSERT INTO jxtally_runs (recorded_at, user_name, host_name, layout, sequence, layout_lines, "
        "companion, printer, pdf_file, paper_index, paper_entry, first_number, step, sheets, items, "
        "cut_and_stack, prefix, digits, reprint, reprint_of, sheet_list, number_list, low_number, "
        "high_number, simple, after_number, outcome, sheets_sent, stopped_at, reason, ended_at, job, job_state, "
        "job_sheets_done) SELECT recorded_at, user_name, host_name, layout, sequence, layout_lines, "
        "companion, printer, pdf_file, paper_index, paper_entry, :first, step, sheets, items, "
        "cut_and_stack, prefix, digits, reprint, reprint_of, sheet_list, number_list, :low, :high, "
        "simple, :after, outcome, sheets_sent, stopped_at, reason, ended_at, job, job_state, job_sheets_done "
        "FROM jxtally_runs WHERE id = :id");
    for (int i = 1; i < runs; ++i) {
      const qint64 start = qint64(i) * 300 + 1;
      q.bindValue(":first", start);
      q.bindValue(":low", start);
      q.bindValue(":high", start + 299);
      q.bindValue(":after", start + 300);
      q.bindValue(":id", first->id);
      if (!q.exec()) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
        return false;
      }
    }
    if (!q.exec("COMMIT")) return false;
    q = QSqlQuery();
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return true;
}

// Medians of the guard's check, milliseconds, for numbers of the newest run, of the oldest, in
// the middle, and after all of them (a continued run).
void measureGuard(const char* what, const LedgerPlace& place, int runs, int reps) {
  Ledger ledger(place);
  QElapsedTimer fill;
  fill.start();
  if (!fillLedger(ledger, place, runs)) {
    std::fprintf(stderr, "%s: the ledger could not be filled\n", what);
    return;
  }
  std::printf("%s: %d runs written in %.1f s\n", what, runs, fill.elapsed() / 1000.0);
  const QString seq = QStringLiteral("券［No.］");
  const qint64 last = qint64(runs) * 300;
  struct Case {
    const char* name;
    NumberSpan numbers;
    bool meets;
  };
  const Case cases[] = {
      {"newest", {last - 10, 1, 5}, true},
      {"oldest", {5, 1, 10}, true},
      {"middle", {last / 2, 1, 10}, true},
      {"after all", {last + 1, 1, 300}, false},
      {"whole sequence", {1, 1, last}, true},
      // Every run a candidate by its range, none printing either number: all of them looked at.
      {"every candidate", {0, last + 1, 2}, false},
  };
  std::printf("%-16s %10s %10s\n", "guard check", "median ms", "max ms");
  for (const Case& c : cases) {
    std::vector<double> ms;
    for (int r = 0; r < reps; ++r) {
      QElapsedTimer t;
      t.start();
      const auto found = ledger.findOverlap(seq, {c.numbers});
      ms.push_back(t.nsecsElapsed() / 1e6);
      if (!found || found->has_value() != c.meets) {
        std::fprintf(stderr, "%s: wrong answer\n", c.name);
        return;
      }
    }
    std::printf("%-16s %10.2f %10.2f\n", c.name, median(ms), *std::max_element(ms.begin(), ms.end()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int sheets = 100000, runs = 100000, reps = 3;
  QString line;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sheets") == 0 && i + 1 < argc) sheets = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--ledger") == 0 && i + 1 < argc) line = QString::fromLocal8Bit(argv[++i]);
    else {
      std::fprintf(stderr, "usage: %s [--sheets N] [--runs M] [--reps R] [--ledger CONNECTION]\n", argv[0]);
      return 2;
    }
  }
  keepHeapTopForPrinting();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  // The print run, with and without the ledger, in turn.
  LedgerPlace file;
  file.kind = LedgerPlace::Kind::Sqlite;
  file.sqliteFile = dir.filePath("ledger.sqlite");
  Ledger ledger(file);
  std::vector<double> with, without;
  int transactions = 0;
  for (int r = 0; r < reps; ++r) {
    const double a = timedRun(sheets, dir.filePath(QStringLiteral("plain%1.pdf").arg(r)), nullptr, nullptr);
    const double b = timedRun(sheets, dir.filePath(QStringLiteral("led%1.pdf").arg(r)), &ledger, &transactions);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a run did not print\n");
      return 1;
    }
    without.push_back(a);
    with.push_back(b);
  }
  const double mw = median(with), mo = median(without);
  std::printf("%-16s %8s %10s %10s\n", "print run", "sheets", "median s", "pages/s");
  std::printf("%-16s %8d %10.3f %10.0f\n", "without ledger", sheets, mo, sheets / mo);
  std::printf("%-16s %8d %10.3f %10.0f\n", "with ledger", sheets, mw, sheets / mw);
  std::printf("with / without: %.4f (%+.2f %%), about %d ledger transactions per run\n", mw / mo,
              (mw / mo - 1) * 100, transactions);

  LedgerPlace guardFile;
  guardFile.kind = LedgerPlace::Kind::Sqlite;
  guardFile.sqliteFile = dir.filePath("guard.sqlite");
  measureGuard("SQLite", guardFile, runs, std::max(reps, 11));
  if (!line.isEmpty()) {
    QString why;
    const std::optional<LedgerPlace> place = parseLedgerConnection(line, &why);
    if (!place) {
      std::fprintf(stderr, "%s\n", qPrintable(why));
      return 2;
    }
    measureGuard("PostgreSQL", *place, runs, std::max(reps, 11));
  }
  return 0;
}

// The command line's one-page print against a bare Qt one-page job: wall time from spawning
// the process to its exit, for
//   jxtally --print LAYOUT --pdf OUT --sheets 1 --start N   (the ledger on, as a user runs it;
//                                                           a new start each time, so the
//                                                           ledger never holds it as a reprint)
//   jxtally --print LAYOUT --pdf OUT --sheets 1 --no-ledger
//   bench_onepage_bare OUT                                  (QApplication, QPrinter to a PDF
//                                                           file, one number: bench/bare/onepage.cpp)
// each a child started with posix_spawn in a temporary HOME, QT_QPA_PLATFORM=offscreen and
// CUPS_SERVER naming a socket that does not exist. The rows take turns, one repetition of each
// in a rotating order, after one untimed run of each. Prints the median, min and max (ms) of
// every row and the ratio of each program row's median to the bare job's.
//
//   bench_cli [--reps R]   (default 21)
#include "files/layoutfile.h"
#include "layout/paperpresets.h"
#include "ledger/ledger.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "benchstats.h"

using jx::bench::median;

extern char** environ;

namespace {

struct Row {
  const char* name;
  std::vector<std::string> (*args)(const QString& layout, const QString& out, int rep);
  bool bare = false;
  std::vector<double> ms;
};

std::vector<std::string> programWithLedger(const QString& layout, const QString& out, int rep) {
  return {JX_PROGRAM_PATH, "--print", layout.toStdString(), "--pdf", out.toStdString(), "--sheets", "1",
          "--start", std::to_string(rep + 1)};
}

std::vector<std::string> programNoLedger(const QString& layout, const QString& out, int) {
  return {JX_PROGRAM_PATH, "--print", layout.toStdString(), "--pdf", out.toStdString(), "--sheets", "1",
          "--no-ledger"};
}

std::vector<std::string> bare(const QString&, const QString& out, int) {
  return {JX_BARE_ONEPAGE_PATH, out.toStdString()};
}

// The environment of every child: this one's, with its own HOME and folders.
std::vector<std::string> childEnvironment(const QString& home, const QString& runtime, const QString& socket) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const std::string key = kv.substr(0, kv.find('='));
    if (key == "HOME" || key.rfind("XDG_", 0) == 0 || key == "CUPS_SERVER" || key == "QT_QPA_PLATFORM" ||
        key == "LPDEST" || key == "PRINTER")
      continue;
    env.push_back(kv);
  }
  env.push_back("HOME=" + home.toStdString());
  env.push_back("XDG_CONFIG_HOME=" + (home + "/.config").toStdString());
  env.push_back("XDG_DATA_HOME=" + (home + "/.local/share").toStdString());
  env.push_back("XDG_CACHE_HOME=" + (home + "/.cache").toStdString());
  env.push_back("XDG_RUNTIME_DIR=" + runtime.toStdString());
  env.push_back("CUPS_SERVER=" + socket.toStdString());
  env.push_back("QT_QPA_PLATFORM=offscreen");
  return env;
}

// Runs a child to its end; its wall time in ms, or a negative value when it failed.
double timedRun(const std::vector<std::string>& args, const std::vector<std::string>& env, const QString& log) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  const QByteArray logPath = QFile::encodeName(log);
  posix_spawn_file_actions_addopen(&files, 1, logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(end - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int reps = 21;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: bench_cli [--reps R]\n");
      return 2;
    }
  }
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const QString home = dir.filePath("home"), runtime = dir.filePath("runtime");
  for (const QString& d : {home + "/.config", home + "/.local/share", home + "/.cache", runtime, dir.filePath("out")})
    QDir().mkpath(d);
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The bare job's page: A4, one number in OCR B 29 pt, its line box at 100 x 100 mm. Given by
  // its path, so the ledger is the one the data folder holds (no settings in its folder).
  jx::LayoutRecord record;
  record.paper = jx::paperPresetRows().value(0);
  record.typeface = "OCRB";
  record.bold = record.italic = record.underline = "0";
  record.size = "29";
  record.colour = "0";
  record.prefix = "No.";
  record.digits = "8";
  record.x = record.y = "100";
  record.start = record.step = record.sheets = "1";
  const QString layout = dir.filePath("layouts/onepage");
  QDir().mkpath(dir.filePath("layouts"));
  {
    QFile f(layout);
    if (!f.open(QIODevice::WriteOnly) || f.write(jx::layoutFileBytes(record)) < 0) return 1;
  }
  const std::vector<std::string> env = childEnvironment(home, runtime, dir.filePath("no-service.sock"));

  std::vector<Row> rows = {{"jxtally --print, ledger on", programWithLedger, false, {}},
                           {"jxtally --print, --no-ledger", programNoLedger, false, {}},
                           {"bench_onepage_bare", bare, true, {}}};
  int runs = 0;
  for (int rep = -1; rep < reps; ++rep) {  // -1: the untimed run of each
    for (size_t k = 0; k < rows.size(); ++k) {
      Row& row = rows[(k + size_t(rep + 1)) % rows.size()];
      const QString out = dir.filePath(QStringLiteral("out/%1.pdf").arg(runs++));
      const QString log = dir.filePath("child.log");
      const double ms = timedRun(row.args(layout, out, rep + 1), env, log);
      if (ms < 0 || QFileInfo(out).size() == 0) {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "%s failed: %s\n", row.name, f.readAll().constData());
        return 1;
      }
      QFile::remove(out);
      if (rep >= 0) row.ms.push_back(ms);
    }
  }
  // The ledger row did record: its runs are in the data folder's ledger.
  if (!QFileInfo::exists(home + "/.local/share/" + jx::kLedgerSqliteFileName)) {
    std::fprintf(stderr, "the ledger row wrote no ledger\n");
    return 1;
  }

  const double bareMedian = median(rows.back().ms);
  std::printf("one-page PDF print, wall time per process, %d repetitions each (ms)\n", reps);
  for (const Row& row : rows) {
    const auto [lo, hi] = std::minmax_element(row.ms.begin(), row.ms.end());
    std::printf("  %-30s median %7.1f  min %7.1f  max %7.1f", row.name, median(row.ms), *lo, *hi);
    if (!row.bare) std::printf("  ratio to bare %.2f", median(row.ms) / bareMedian);
    std::printf("\n");
  }
  return 0;
}

// Prints N sheets to a PDF file through the program's own print run and printer device, beside
// a bare QPrinter loop that draws the same pages with default settings, and beside the same run
// with 4 x 5 numbers per sheet, cut and stacked, each with a stub at its own size ("impose":
// 40 texts a page, two font sizes in turn). Each job runs on the program's own PDF writer and,
// as "-qt", on Qt's PDF engine; "bango" jobs put the prefix 番号 (which OCR B lacks: shaped with
// the fallback font) before every number.
//
//   bench_print [N...] [--reps R] [--untuned] [--no-impose] [--no-qt]
//
// Sizes default to 1000 10000 100000. Each measurement runs in a child process of its own (this
// program again), so the peak memory is that of one size; the modes alternate within a size.
// --untuned adds the print run without the heap setting of start-up; --no-qt leaves out the
// jobs on Qt's PDF engine.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layout/numbertext.h"
#include "printing/heaptuning.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"

#include "benchinputs.h"
#include "benchstats.h"

using jx::bench::defaultInputs;
using jx::bench::median;

using namespace jx;

namespace {

// Twenty tickets on the A4 sheet, 4 across and 5 down, each with a stub in 12 pt below it.
PrintInputs imposedInputs(int sheets) {
  PrintInputs in = defaultInputs(sheets);
  in.xText = "8";
  in.yText = "10";
  in.extension.columns = 4;
  in.extension.rows = 5;
  in.extension.pitchX = 50;
  in.extension.pitchY = 56;
  in.extension.cutAndStack = true;
  in.extension.stubs[0].on = true;
  in.extension.stubs[0].dy = 14;
  in.extension.stubs[0].fontSize = 12;
  return in;
}

long vmHwmKb() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One measurement in this process; prints "RESULT seconds bytes vmhwm_kb cpu_seconds".
int child(const QString& mode, int sheets, const QString& out) {
  const bool qtEngine = mode.endsWith("-qt");
  const QString job = qtEngine ? mode.chopped(3) : mode;
  const bool runJob = job == "run" || job == "impose" || job == "bango" || job == "impose-bango";
  if (runJob) keepHeapTopForPrinting();
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                  : qgetenv("QT_QPA_PLATFORM"));
  int argc = 1;
  char name[] = "bench_print";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QElapsedTimer timer;
  double cpu0 = 0;
  if (runJob || job == "run-untuned") {
    cpu0 = cpuSeconds();
    timer.start();
    QtPrinterOptions options;
    options.outputPdf = out;
    options.ownPdfWriter = !qtEngine;
    auto device = makeQtPrinterDevice(options);
    PrintInputs in = job.startsWith("impose") ? imposedInputs(sheets) : defaultInputs(sheets);
    if (job.contains("bango")) in.prefix = QStringLiteral("番号");
    if (runPrint(in, *device, nullptr) != PrintOutcome::Printed) return 2;
  } else {
    cpu0 = cpuSeconds();
    timer.start();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    QPainter painter(&printer);
    QFont font("OCRB");
    font.setPointSizeF(29);
    painter.setFont(font);
    const double dotsPerMm = printer.resolution() / 25.4;
    const double ascent = QFontMetricsF(font, &printer).ascent();
    for (int i = 1; i <= sheets; ++i) {
      if (i > 1) printer.newPage();
      painter.drawText(QPointF(97 * dotsPerMm, 97 * dotsPerMm + ascent), NumberText({}, i, 8));
    }
    painter.end();
  }
  const double seconds = timer.nsecsElapsed() / 1e9;
  const double cpu = cpuSeconds() - cpu0;
  std::printf("RESULT %.6f %lld %ld %.6f\n", seconds, (long long)QFileInfo(out).size(), vmHwmKb(),
              cpu);
  return 0;
}

struct Sample {
  double seconds = 0;
  double cpu = 0;
  long long bytes = 0;
  long hwmKb = 0;
  long maxRssKb = 0;
};

// Runs one measurement in a child process: this program with --child.
bool measure(const char* self, const std::string& mode, int sheets, const std::string& out,
             Sample& s) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    close(pipefd[0]);
    close(pipefd[1]);
    const std::string n = std::to_string(sheets);
    execl(self, self, "--child", mode.c_str(), n.c_str(), out.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(pipefd[1]);
  std::string text;
  char buf[512];
  ssize_t got;
  while ((got = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, size_t(got));
  close(pipefd[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::remove(out.c_str());
  const size_t at = text.find("RESULT ");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) return false;
  std::sscanf(text.c_str() + at, "RESULT %lf %lld %ld %lf", &s.seconds, &s.bytes, &s.hwmKb,
              &s.cpu);
  s.maxRssKb = usage.ru_maxrss;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
    return child(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));

  std::vector<int> sizes;
  int reps = 3;
  bool untuned = false;
  bool impose = true;
  bool qt = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--untuned") == 0) untuned = true;
    else if (std::strcmp(argv[i], "--no-impose") == 0) impose = false;
    else if (std::strcmp(argv[i], "--no-qt") == 0) qt = false;
    else if (std::atoi(argv[i]) > 0) sizes.push_back(std::atoi(argv[i]));
    else {
      std::fprintf(stderr, "usage: %s [N...] [--reps R] [--untuned] [--no-impose] [--no-qt]\n", argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  // The four jobs, each on our writer and on Qt's engine, then the bare loop last.
  std::vector<std::string> jobs = {"run", "bango"};
  if (impose) jobs.insert(jobs.end(), {"impose", "impose-bango"});
  std::vector<std::string> modes;
  for (const std::string& j : jobs) {
    modes.push_back(j);
    if (qt) modes.push_back(j + "-qt");
  }
  if (untuned) modes.push_back("run-untuned");
  modes.push_back("bare");

  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const std::string self = "/proc/self/exe";
  char exe[4096];
  const ssize_t len = readlink(self.c_str(), exe, sizeof exe - 1);
  if (len <= 0) return 1;
  exe[len] = 0;

  std::printf("%-16s %8s %10s %10s %10s %10s %10s %10s %10s\n", "mode", "sheets", "median s",
              "pages/s", "vs bare", "cpu s", "cpu vs", "peak MB", "bytes/page");
  bool ok = true;
  for (int n : sizes) {
    std::vector<std::vector<Sample>> samples(modes.size());
    for (int r = 0; r < reps; ++r) {
      for (size_t m = 0; m < modes.size(); ++m) {
        Sample s;
        const std::string out = (dir.path() + "/out.pdf").toStdString();
        if (!measure(exe, modes[m], n, out, s)) {
          std::fprintf(stderr, "%s %d failed\n", modes[m].c_str(), n);
          ok = false;
          continue;
        }
        samples[m].push_back(s);
      }
    }
    std::vector<double> medians(modes.size(), 0), cpus(modes.size(), 0);
    for (size_t m = 0; m < modes.size(); ++m) {
      std::vector<double> t, c;
      for (const Sample& s : samples[m]) {
        t.push_back(s.seconds);
        c.push_back(s.cpu);
      }
      if (!t.empty()) {
        medians[m] = median(t);
        cpus[m] = median(c);
      }
    }
    const double bare = medians.back(), bareCpu = cpus.back();
    for (size_t m = 0; m < modes.size(); ++m) {
      if (samples[m].empty()) continue;
      long peak = 0;
      for (const Sample& s : samples[m]) peak = std::max(peak, std::max(s.hwmKb, s.maxRssKb));
      const double t = medians[m];
      std::printf("%-16s %8d %10.3f %10.0f %9.2fx %10.3f %9.2fx %10.1f %10.1f\n",
                  modes[m].c_str(), n, t, t > 0 ? n / t : 0, t > 0 ? bare / t : 0, cpus[m],
                  cpus[m] > 0 ? bareCpu / cpus[m] : 0, peak / 1024.0,
                  double(samples[m].back().bytes) / n);
    }
    const auto at = [&](const std::string& m) -> int {
      const auto it = std::find(modes.begin(), modes.end(), m);
      return it == modes.end() || samples[size_t(it - modes.begin())].empty() ? -1 : int(it - modes.begin());
    };
    const auto ratio = [&](const char* what, const std::string& a, const std::string& b, const char* note) {
      const int i = at(a), j = at(b);
      if (i >= 0 && j >= 0 && medians[size_t(i)] > 0)
        std::printf("%-44s %7.3f  %s\n", what, medians[size_t(j)] / medians[size_t(i)], note);
    };
    std::printf("\n");
    ratio("run pages/s vs bare (target >= 8)", "run", "bare", "");
    ratio("impose pages/s vs run (target >= 0.25)", "impose", "run", "texts a page: 40 against 1");
    ratio("impose-qt pages/s vs run-qt", "impose-qt", "run-qt", "");
    ratio("bango time vs run (target <= 1.3)", "run", "bango", "番号 before the number");
    ratio("impose-bango time vs impose (target <= 1.3)", "impose", "impose-bango", "");
    ratio("bango-qt time vs run-qt", "run-qt", "bango-qt", "");
    ratio("impose-bango-qt time vs impose-qt", "impose-qt", "impose-bango-qt", "");
    // The four jobs: Qt's engine beside our writer.
    std::printf("\n%-14s %12s %12s %8s %10s %10s %9s %9s\n", "job", "Qt pages/s", "ours pages/s",
                "speed-up", "Qt B/page", "ours B/page", "Qt MB", "ours MB");
    for (const std::string& j : jobs) {
      const int o = at(j), q = at(j + "-qt");
      if (o < 0) continue;
      const auto peak = [&](int m) {
        long p = 0;
        for (const Sample& s : samples[size_t(m)]) p = std::max(p, std::max(s.hwmKb, s.maxRssKb));
        return p / 1024.0;
      };
      const double ours = n / medians[size_t(o)];
      const double theirs = q >= 0 ? n / medians[size_t(q)] : 0;
      std::printf("%-14s %12.0f %12.0f %7.2fx %10.1f %10.1f %9.1f %9.1f\n", j.c_str(), theirs,
                  ours, theirs > 0 ? ours / theirs : 0,
                  q >= 0 ? double(samples[size_t(q)].back().bytes) / n : 0,
                  double(samples[size_t(o)].back().bytes) / n, q >= 0 ? peak(q) : 0, peak(o));
    }
    std::fflush(stdout);
  }
  return ok ? 0 : 1;
}

// Start-up: time from process start to the main window shown, offscreen.
// Usage: bench_startup [runs]   (default 21). Each run starts this program again as a child
// that builds the main window in temporary folders, shows it and reports once it is exposed.
#include "app/form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int child() {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("root/prog");
  QDir(dir.path()).mkpath("config");
  QDir(dir.path()).mkpath("data");
  jx::StartupEnv env;
  env.programDir = dir.filePath("root/prog");
  env.driveRoot = dir.filePath("root") + "/";
  env.configDir = dir.filePath("config");
  env.dataDir = dir.filePath("data");
  jx::Form1 form(env);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  std::printf("shown\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && QByteArray(argv[1]) == "--child") {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return child();
  }
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationFilePath(), {"--child"});
    if (!p.waitForStarted() || !p.waitForReadyRead(30000)) {
      std::fprintf(stderr, "child did not report\n");
      return 1;
    }
    const double elapsed = double(t.nsecsElapsed()) / 1e6;
    p.waitForFinished();
    if (!p.readAllStandardOutput().contains("shown")) {
      std::fprintf(stderr, "child failed: %s\n", p.readAllStandardError().constData());
      return 1;
    }
    ms.push_back(elapsed);
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("start-up to window shown (offscreen), %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n", runs,
              sorted[sorted.size() / 2], sorted.front(), sorted.back());
  return 0;
}

#include "app/commandline.h"
#include "app/form1.h"
#include "app/startup.h"
#include "common/stopsignal.h"
#include "printing/heaptuning.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
  jx::keepHeapTopForPrinting();
  // Any argument asks for the command line, which shows no window.
  if (argc > 1) return jx::commandLineMain(argc, argv);
  // The window needs a display; without one, say so rather than let Qt abort.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs("画面に接続できないため、ウィンドウを開けません。\n"
               "ウィンドウを出さずに印刷するには jxtally --print レイアウト を使ってください"
               "（jxtally --help）。\n",
               stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QCoreApplication::setApplicationName(QStringLiteral("jxtally"));
  jx::installQtTranslations();
  // SIGINT and SIGTERM end the window in order: a run in progress stops at its next sheet and
  // removes its temporary files, and the key relay's socket goes with the window.
  jx::catchStopSignals();
  jx::Form1 window(jx::systemStartupEnv());
  window.show();
  QTimer stopWatch;
  QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
    if (jx::stopRequested()) QCoreApplication::exit(0);
  });
  stopWatch.start(100);
  const int code = app.exec();
  if (const int signal = jx::stopSignal()) return jx::stopExitCode(signal);
  return code;
}

#include "app/commandline.h"
#include "app/form1.h"
#include "app/startup.h"
#include "common/stopsignal.h"
#include "printing/heaptuning.h"

#include <QApplication>
#include <QList>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

const char kNoDisplay[] =
    "画面に接続できないため、ウィンドウを開けません。\n"
    "ウィンドウを出さずに印刷するには jxtally --print レイアウト を使ってください"
    "（jxtally --help）。\n";

// While the toolkit connects to the display its notes are English; a display it cannot reach
// ends it. Both are told in the program's own words.
void startupMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  std::fputs(kNoDisplay, stderr);
  std::fflush(stderr);
  ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  jx::keepHeapTopForPrinting();
  // Options ask for the command line, which shows no window; other arguments are layout files
  // to open in the window (the file manager passes one).
  QList<QByteArray> files;
  bool options = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') options = true;
    else files << QByteArray(argv[i]);
  }
  if (options) return jx::commandLineMain(argc, argv);
  // The window needs a display; without one, say so rather than let Qt abort.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  const QtMessageHandler previous = qInstallMessageHandler(startupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QCoreApplication::setApplicationName(QStringLiteral("jxtally"));
  jx::installQtTranslations();
  // SIGINT and SIGTERM end the window in order: a run in progress stops at its next sheet and
  // removes its temporary files, and the key relay's socket goes with the window.
  jx::catchStopSignals();
  jx::Form1 window(jx::systemStartupEnv());
  window.show();
  // Told in the window's own message boxes, once it is shown.
  if (!files.isEmpty()) QTimer::singleShot(0, &window, [&window, files] { window.openFiles(files); });
  QTimer stopWatch;
  QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
    if (jx::stopRequested()) QCoreApplication::exit(0);
  });
  stopWatch.start(100);
  const int code = app.exec();
  if (const int signal = jx::stopSignal()) return jx::stopExitCode(signal);
  return code;
}

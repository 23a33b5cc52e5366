#include "app/commandline.h"
#include "app/form1.h"
#include "app/startup.h"
#include "printing/heaptuning.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv) {
  jx::keepHeapTopForPrinting();
  // Any argument asks for the command line, which shows no window.
  if (argc > 1) return jx::commandLineMain(argc, argv);
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QCoreApplication::setApplicationName(QStringLiteral("jxtally"));
  jx::Form1 window(jx::systemStartupEnv());
  window.show();
  return app.exec();
}

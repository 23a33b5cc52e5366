#pragma once
// What the fuzz targets share: one offscreen application with private folders, made once in
// LLVMFuzzerInitialize, and a printer of the printers collection that only remembers.
#include "app/form1.h"
#include "app/messageboxes.h"
#include "printing/printerdevice.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace jx::fuzz {

// Every message box is answered at once; the fuzz input never waits for a person.
class SilentBoxes : public MessageBoxes {
 public:
  MsgAnswer show(QWidget*, const QString&, MsgIcon, MsgButtons buttons, const QString&) override {
    ++shown;
    return buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
  }
  int shown = 0;
};

// The offscreen application, a private temporary folder (also the runtime folder) and the
// silent message boxes. Call from LLVMFuzzerInitialize.
inline QTemporaryDir& startApplication(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "qt.*=false");
  static QTemporaryDir dir;
  QDir(dir.path()).mkdir(QStringLiteral("runtime"));
  QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("runtime"))));
  static QApplication app(*argc, *argv);
  static SilentBoxes boxes;
  setMessageBoxes(&boxes);
  return dir;
}

// Start-up folders of a main window inside the private temporary folder: the program folder,
// its drive root, the configuration and data folders.
inline StartupEnv privateStartupEnv(const QTemporaryDir& dir) {
  QDir root(dir.path());
  for (const char* sub : {"program", "drive", "config", "data"}) root.mkdir(QLatin1String(sub));
  StartupEnv env;
  env.programDir = dir.filePath(QStringLiteral("program"));
  env.driveRoot = dir.filePath(QStringLiteral("drive")) + u'/';
  env.configDir = dir.filePath(QStringLiteral("config"));
  env.dataDir = dir.filePath(QStringLiteral("data"));
  return env;
}

// A printers collection of given names; every run operation is only counted.
class MemoryPrinter : public PrinterDevice {
 public:
  QStringList names;
  QString current;
  QStringList printerNames() const override { return names; }
  bool makeCurrent(const QString& name) override {
    if (!names.contains(name)) return false;
    current = name;
    return true;
  }
  QString deviceName() const override { return current; }
  QString port() const override { return current.isEmpty() ? QString() : QStringLiteral("memory:") + current; }
  void setPaperSize(qint16) override {}
  void setWidth(qint32) override {}
  void setHeight(qint32) override {}
  void setOrientation(qint16) override {}
  void setScaleMode(qint16) override {}
  float scaleWidth() override { return 210; }
  void setForeColor(qint32) override {}
  void setFontName(const QString&) override {}
  void setFontSize(float) override {}
  void setFontBold(bool) override {}
  void setFontItalic(bool) override {}
  void setFontUnderline(bool) override {}
  void setCurrentX(float) override {}
  void setCurrentY(float) override {}
  void print(const QString&) override {}
  void fillRect(float, float, float, float) override {}
  void drawLine(float, float, float, float, float) override {}
  void drawEllipse(float, float, float, float, float) override {}
  void newPage() override {}
  void endDoc() override {}
  void abortDoc() override {}
  bool confirmPaper() override { return true; }
  bool failed() const override { return false; }
  QString errorText() const override { return QString(); }
};

// Splits bytes at each separator byte.
inline QList<QByteArray> splitAt(const uint8_t* data, size_t size, char separator) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split(separator);
}

}  // namespace jx::fuzz

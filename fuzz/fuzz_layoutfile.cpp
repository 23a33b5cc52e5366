// The layout file reader, from any bytes, as far as the real window's controls: the file is
// read from disk into one main window (made once, offscreen, on private folders), so list
// matching, typeface matching, box cutting and the placement all run on it.
#include "app/form1.h"
#include "common/boxtext.h"
#include "files/layoutfile.h"
#include "fuzzsupport.h"
#include "layout/layoutcontrols.h"
#include "layout/numberlabel.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
jx::Form1* form = nullptr;
QString layoutPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  QTemporaryDir& dir = jx::fuzz::startApplication(argc, argv);
  const jx::StartupEnv env = jx::fuzz::privateStartupEnv(dir);
  form = new jx::Form1(env, std::make_unique<jx::fuzz::MemoryPrinter>());
  layoutPath = form->LayoutFolder + QStringLiteral("fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  form->layout().ResetLayoutToDefaults();
  const auto put = [](const QByteArray& b) {
    QFile f(layoutPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(b) != b.size()) __builtin_trap();
  };
  put(bytes);
  // A file is read exactly when it is a layout file; anything else changes nothing.
  const jx::LayoutRecord defaults = jx::layoutFromControls(*form);
  const jx::LayoutOpen opened = jx::readLayoutFile(*form, layoutPath);
  if ((opened == jx::LayoutOpen::Read) != jx::isLayoutFileBytes(bytes)) __builtin_trap();
  if (opened != jx::LayoutOpen::Read) {
    if (!(jx::layoutFromControls(*form) == defaults)) __builtin_trap();
    // The rest of the reader is tried on the same bytes behind a version line.
    bytes.prepend("1.00(FileVer.)\r\n");
    put(bytes);
    if (jx::readLayoutFile(*form, layoutPath) != jx::LayoutOpen::Read) __builtin_trap();
  }
  const jx::LayoutRead read = jx::parseLayoutFile(bytes);
  if (read.lines < 0 || read.lines > jx::kLayoutReadLines) __builtin_trap();

  // The prefix box takes the line whole but for the control characters no box holds (the
  // position boxes may be corrected by the placement).
  if (read.lines >= 9 && form->TextHead->text() != jx::singleLineText(read.values.prefix))
    __builtin_trap();
  // The lists keep a selection whatever the file offered.
  if (form->ComboP->currentIndex() < 0 || form->ComboFont->currentIndex() < 0 ||
      form->ComboFontSize->currentIndex() < 0 || form->ComboKeta->currentIndex() < 0)
    __builtin_trap();
  // The window writes back what it shows, and reading that back changes nothing.
  const jx::LayoutRecord shown = jx::layoutFromControls(*form);
  QString why;
  if (!jx::writeLayoutFile(*form, layoutPath, &why)) __builtin_trap();
  jx::readLayoutFile(*form, layoutPath);
  if (!(jx::layoutFromControls(*form) == shown)) __builtin_trap();
  return 0;
}

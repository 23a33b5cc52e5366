// The printer settings file with its printer matching, from any bytes: the printer dialog is
// loaded on a printers collection and a settings file both taken from the input, restores the
// remembered choice, and writes the file again on closing.
//
// Input: the settings file's bytes, then for each printer a NUL and its name in CP932 (at most
// eight printers); the first printer is the current one.
#include "common/cp932.h"
#include "fuzzsupport.h"
#include "printing/formprt.h"
#include "printing/paperselection.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

QString settingsPath;

// Every printer offers the same two papers.
class TwoPaperDriver : public jx::PaperDriverQuery {
 public:
  int paperCount(const QString&, const QString&) override { return 2; }
  QStringList paperNames(const QString&, const QString&) override {
    return {QStringLiteral("A4"), QStringLiteral("はがき")};
  }
  QList<qint16> paperCodes(const QString&, const QString&) override { return {9, 43}; }
  QList<QSize> paperSizes(const QString&, const QString&) override {
    return {QSize(2100, 2970), QSize(1000, 1480)};
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  QTemporaryDir& dir = jx::fuzz::startApplication(argc, argv);
  settingsPath = dir.filePath(QStringLiteral("jxprtjxtally"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArray> parts = jx::fuzz::splitAt(data, size, '\0');
  jx::fuzz::MemoryPrinter printer;
  for (qsizetype i = 1; i < parts.size() && i <= 8; ++i) printer.names << jx::decodeCp932(parts[i]);
  printer.current = printer.names.value(0);
  {
    QFile f(settingsPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(parts[0]) != parts[0].size())
      __builtin_trap();
  }

  auto driver = std::make_shared<TwoPaperDriver>();
  QStringList listed;
  for (const QString& name : printer.names)
    if (!name.isEmpty()) listed << name;
  QString chosenPrinter, chosenPaper;
  {
    jx::FormPrt dlg(printer, settingsPath, nullptr, driver);
    if (dlg.ComboPrt->count() != listed.size()) __builtin_trap();
    if (dlg.ComboPrt->currentIndex() >= 0) {
      // A printer selected is the current one; its list has an entry selected.
      if (dlg.ComboPrt->currentText() != printer.deviceName()) __builtin_trap();
      if (dlg.ComboPSL->count() != 5 || dlg.ComboPSL->currentIndex() < 0) __builtin_trap();
      if (dlg.ComboPSL->property("tag").toString() != QStringLiteral("43")) __builtin_trap();
    } else if (listed.contains(printer.deviceName())) {
      // Without a default or remembered printer none is selected; with one, it always is.
      __builtin_trap();
    }
    chosenPrinter = dlg.ComboPrt->currentText();
    chosenPaper = dlg.ComboPSL->currentText();
    dlg.CommandPrt_Click(1);
    if (dlg.LabelBool->text() != QStringLiteral("1")) __builtin_trap();
  }

  // What was written is the choice, and a printer name that is one item comes back.
  const std::optional<QByteArray> written = jx::readFileBytes(settingsPath, 1 << 20);
  if (!written) __builtin_trap();
  if (*written != jx::cp932LinesBytes({chosenPrinter, chosenPaper, QString(), QString(), QString()}))
    __builtin_trap();
  // An item is read to its comma or line end, blanks and tabs around it dropped.
  const auto plainItem = [](const QString& s) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    return !s.isEmpty() && !s.contains(u',') && !s.contains(u'"') && !s.contains(u'\r') &&
           !s.contains(u'\n') && !blank(s.front()) && !blank(s.back()) &&
           jx::decodeCp932(jx::encodeCp932(s)) == s;
  };
  if (plainItem(chosenPrinter) && listed.contains(chosenPrinter)) {
    printer.current = printer.names.value(0);
    jx::FormPrt again(printer, settingsPath, nullptr, driver);
    if (again.ComboPrt->currentText() != chosenPrinter) __builtin_trap();
  }
  return 0;
}

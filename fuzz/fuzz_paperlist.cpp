// The paper-selection list from any driver answer: the count, names, codes and sizes a
// driver reports are taken from the input, the three lists of any lengths.
//
// Input: 4 bytes count (signed, little-endian), then parts separated by "\x00\xFF\x00": the
// names (64-byte records, CP932), the codes (2 bytes each) and the sizes (8 bytes each).
#include "common/cp932.h"
#include "fuzzsupport.h"
#include "printing/paperselection.h"

#include <QComboBox>
#include <QSize>
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class InputDriver : public jx::PaperDriverQuery {
 public:
  int count = 0;
  QStringList names;
  QList<qint16> codes;
  QList<QSize> sizes;
  int paperCount(const QString&, const QString&) override { return count; }
  QStringList paperNames(const QString&, const QString&) override { return names; }
  QList<qint16> paperCodes(const QString&, const QString&) override { return codes; }
  QList<QSize> paperSizes(const QString&, const QString&) override { return sizes; }
};

QComboBox* list = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  jx::fuzz::startApplication(argc, argv);
  list = new QComboBox;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  InputDriver driver;
  qint32 count = 0;
  std::memcpy(&count, data, 4);
  driver.count = qFromLittleEndian(count) % 100000;  // a driver's count, kept to a sane memory size
  const QByteArray rest(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4));
  const QList<QByteArray> parts = [&] {
    QList<QByteArray> out;
    qsizetype from = 0;
    for (;;) {
      const qsizetype at = rest.indexOf(QByteArray("\x00\xFF\x00", 3), from);
      out << rest.mid(from, at < 0 ? -1 : at - from);
      if (at < 0) return out;
      from = at + 3;
    }
  }();
  const QByteArray names = parts.value(0), codes = parts.value(1), sizes = parts.value(2);
  for (qsizetype at = 0; at < names.size(); at += 64) {
    QString name = jx::decodeCp932(names.mid(at, 64));
    const qsizetype nul = name.indexOf(QChar(0));
    driver.names << (nul >= 0 ? name.left(nul) : name);
  }
  for (qsizetype at = 0; at + 2 <= codes.size(); at += 2)
    driver.codes << qFromLittleEndian<qint16>(codes.constData() + at);
  for (qsizetype at = 0; at + 8 <= sizes.size(); at += 8)
    driver.sizes << QSize(qFromLittleEndian<qint32>(sizes.constData() + at),
                          qFromLittleEndian<qint32>(sizes.constData() + at + 4));

  jx::fuzz::MemoryPrinter printer;
  printer.names = {QStringLiteral("fuzz")};
  printer.current = QStringLiteral("fuzz");
  jx::FillPaperSelectionList(list, printer, driver);

  // The three fixed entries, one selected, and a postcard code that is a number.
  if (list->count() < 3 || list->itemText(0) != jx::kPaperAuto1 || list->itemText(1) != jx::kPaperAuto2 ||
      list->itemText(2) != jx::kPaperNoSetting)
    __builtin_trap();
  if (list->currentIndex() != 0) __builtin_trap();
  bool ok = false;
  const int tag = list->property("tag").toString().toInt(&ok);
  if (!ok) __builtin_trap();
  // Never more driver entries than the driver has names for, and every one is "code name".
  if (list->count() - 3 > driver.names.size()) __builtin_trap();
  for (int i = 3; i < list->count(); ++i) {
    const QString text = list->itemText(i);
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 3) __builtin_trap();
    bool codeOk = false;
    text.left(blank).toInt(&codeOk);
    if (!codeOk) __builtin_trap();
  }
  (void)tag;
  return 0;
}

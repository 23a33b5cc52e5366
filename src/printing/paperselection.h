#pragma once
// The paper-selection list of the printer dialog: three fixed ways of working, then each paper
// the current printer's driver offers, by code and name; the driver's postcard code in the tag.
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include "printing/printservice.h"

class QComboBox;

namespace jx {

class PrinterDevice;

// The entries before the driver's papers.
inline const QString kPaperAuto1 = QStringLiteral("000 Auto-1");
inline const QString kPaperAuto2 = QStringLiteral("000 Auto-2");
inline const QString kPaperNoSetting = QStringLiteral("000 NoSetting");

// What a printer's driver tells of its papers. The three lists describe the same papers in the
// same order; each query is asked with the printer's name and port.
class PaperDriverQuery {
 public:
  virtual ~PaperDriverQuery() = default;
  // The number of papers; negative when the driver cannot be asked.
  virtual int paperCount(const QString& deviceName, const QString& port) = 0;
  virtual QStringList paperNames(const QString& deviceName, const QString& port) = 0;
  virtual QList<qint16> paperCodes(const QString& deviceName, const QString& port) = 0;
  // Width and height in tenths of a millimetre.
  virtual QList<QSize> paperSizes(const QString& deviceName, const QString& port) = 0;
  // Which papers are printed to the edges; empty when the driver does not say.
  virtual QList<bool> paperBorderless(const QString&, const QString&) { return {}; }
};

// The driver as the print service tells of it (servicePrinterPapers). The count asks the
// service; the three lists after it answer from that same answer.
class QtPaperDriverQuery : public PaperDriverQuery {
 public:
  int paperCount(const QString& deviceName, const QString& port) override;
  QStringList paperNames(const QString& deviceName, const QString& port) override;
  QList<qint16> paperCodes(const QString& deviceName, const QString& port) override;
  QList<QSize> paperSizes(const QString& deviceName, const QString& port) override;
  QList<bool> paperBorderless(const QString& deviceName, const QString& port) override;

 private:
  const QList<DriverPaper>& papers(const QString& deviceName);
  QString device_;
  QList<DriverPaper> papers_;
};

// "009 A4": the code with at least three digits (a minus sign before them), a blank, the name.
QString paperEntryText(qint32 code, const QString& name);

// The list's entries for the current printer: the three fixed ways of working, then each
// paper the driver offers; and the driver's postcard code as decimal text: the first paper of
// 100 x 148 mm that is not borderless, else the first borderless one, "0" when none.
// A driver that cannot be asked or offers no paper gives the three fixed entries. Only the
// papers all three lists describe are listed, never more than the count.
struct PaperSelection {
  QStringList entries;
  QString postcardTag = QStringLiteral("0");
};
PaperSelection paperSelectionEntries(const PrinterDevice& printer, PaperDriverQuery& driver);

// Rebuilds the list for the current printer from paperSelectionEntries, selects "000 Auto-1"
// and sets the tag (the dynamic property "tag") to the postcard's code.
void FillPaperSelectionList(QComboBox* ComboPSL, const PrinterDevice& printer,
                            PaperDriverQuery& driver);

}  // namespace jx

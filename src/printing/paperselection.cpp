/*
 * Turns a printer driver's paper answer into the entries of a combo box. paperCount asks the print
 * service afresh and keeps the papers; the list queries read that kept copy and ask again only
 * when the device name differs. paperSelectionEntries joins the parallel lists by index, and
 * FillPaperSelectionList puts the result into the widget.
 */
#include "printing/paperselection.h"

#include <QComboBox>
#include <QVariant>
#include <algorithm>

#include "printing/printerdevice.h"

namespace jx {

int QtPaperDriverQuery::paperCount(const QString& deviceName, const QString&) {
  // Name and emptied list are stored before asking, so after a failure the list queries for this
  // device give empty lists, not the previous printer's papers.
  device_ = deviceName;
  papers_.clear();
  const auto answer = servicePrinterPapers(deviceName);
  if (!answer) return -1;
  papers_ = answer->papers;
  return int(papers_.size());
}

const QList<DriverPaper>& QtPaperDriverQuery::papers(const QString& deviceName) {
  if (deviceName != device_) paperCount(deviceName, QString());
  return papers_;
}

QStringList QtPaperDriverQuery::paperNames(const QString& deviceName, const QString&) {
  QStringList names;
  for (const DriverPaper& p : papers(deviceName)) names << p.name;
  return names;
}

QList<qint16> QtPaperDriverQuery::paperCodes(const QString& deviceName, const QString&) {
  QList<qint16> codes;
  for (const DriverPaper& p : papers(deviceName)) codes << qint16(p.code);
  return codes;
}

QList<QSize> QtPaperDriverQuery::paperSizes(const QString& deviceName, const QString&) {
  QList<QSize> sizes;
  for (const DriverPaper& p : papers(deviceName)) sizes << p.tenthsMm;
  return sizes;
}

QList<bool> QtPaperDriverQuery::paperBorderless(const QString& deviceName, const QString&) {
  QList<bool> out;
  for (const DriverPaper& p : papers(deviceName)) out << p.borderless;
  return out;
}

QString paperEntryText(qint32 code, const QString& name) {
  // Widened before negating, because the lowest qint32 has no positive counterpart in 32 bits.
  const qint64 magnitude = code < 0 ? -qint64(code) : qint64(code);
  QString digits = QString::number(magnitude).rightJustified(3, QLatin1Char('0'));
  // The sign goes on after the padding: -5 gives "-005", not "0-5".
  if (code < 0) digits.prepend(QLatin1Char('-'));
  return digits + QLatin1Char(' ') + name;
}

PaperSelection paperSelectionEntries(const PrinterDevice& printer, PaperDriverQuery& driver) {
  PaperSelection out;
  out.entries = {kPaperAuto1, kPaperAuto2, kPaperNoSetting};
  const QString device = printer.deviceName();
  const QString port = printer.port();
  qint32 postcard = 0;
  bool postcardBorderless = false;
  const int n = device.isEmpty() ? -1 : driver.paperCount(device, port);
  if (n > 0) {
    const QStringList names = driver.paperNames(device, port);
    const QList<qint16> codes = driver.paperCodes(device, port);
    const QList<QSize> sizes = driver.paperSizes(device, port);
    const QList<bool> borderless = driver.paperBorderless(device, port);
    // The shortest list bounds the index for names, codes and sizes; borderless may be empty and
    // is read with a default instead.
    const qsizetype count =
        std::min({qsizetype(n), names.size(), codes.size(), sizes.size()});
    for (qsizetype i = 0; i < count; ++i) {
      QString name = names[i];
      const qsizetype nul = name.indexOf(QChar(0));
      if (nul >= 0) name.truncate(nul);
      out.entries << paperEntryText(codes[i], name);
      // A borderless postcard prints the number off its place: never while a bordered one is
      // there.
      const bool edgeless = borderless.value(i, false);
      // Only the upright size matches, and a code of 0 counts as none found yet. With borderless
      // 5, then bordered 7 and 9, the choice goes 5, 7 and stays 7.
      if (sizes[i] == QSize(1000, 1480) && (!postcard || (postcardBorderless && !edgeless))) {
        postcard = codes[i];
        postcardBorderless = edgeless;
      }
    }
  }
  out.postcardTag = QString::number(postcard);
  return out;
}

void FillPaperSelectionList(QComboBox* ComboPSL, const PrinterDevice& printer,
                            PaperDriverQuery& driver) {
  const PaperSelection list = paperSelectionEntries(printer, driver);
  ComboPSL->clear();
  ComboPSL->addItems(list.entries);
  // Index 0 exists even without driver papers, since the fixed entries come first.
  ComboPSL->setCurrentIndex(0);
  ComboPSL->setProperty("tag", list.postcardTag);
}

}  // namespace jx

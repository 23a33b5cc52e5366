#pragma once
// The printer device on Qt's printing, which prints through CUPS.
#include "printing/printerdevice.h"

#include <QList>
#include <QPageSize>
#include <QSize>
#include <QString>
#include <memory>

namespace jx {

struct QtPrinterOptions {
  // The job's title at the print service.
  QString documentName = QStringLiteral("ペルノア");
  // When set, pages go to this PDF file instead of a print service job. The collection is
  // then the one printer pdfPrinterName, it takes every paper, and its margins are zero.
  QString outputPdf;
  QString pdfPrinterName = QStringLiteral("PDF");
  // Asks the print service to print the page as it is, without fitting it to the paper.
  bool noScaling = true;
};

std::unique_ptr<PrinterDevice> makeQtPrinterDevice(const QtPrinterOptions& options = {});

// One paper as a printer's driver offers it, with the code the program knows it by: the
// standard paper code where the paper has one (A4 9, JIS B5 13, postcard 43), otherwise a code
// of the backend's own from 257 up, given in the driver's order, so the same for that printer
// as long as its driver offers the same papers.
struct DriverPaper {
  QPageSize pageSize;
  QString name;
  qint32 code = 0;
  QSize tenthsMm;  // width, height in tenths of a millimetre
};

inline constexpr qint32 kFirstOwnPaperCode = 257;

// The papers of the named printer, in the driver's order; empty when it offers none or is not
// installed.
QList<DriverPaper> qtDriverPapers(const QString& printerName);

// The print service's device address of the named printer ("cups-pdf:/", "usb://..."), empty
// when it gives none.
QString printServiceDeviceUri(const QString& printerName);

}  // namespace jx

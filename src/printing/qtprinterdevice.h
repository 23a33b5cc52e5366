#pragma once
// The printer device on Qt's PDF writer and the print service (CUPS): pages are drawn into a
// PDF spool file on the sheet the driver states, and the finished file is handed to the service.
// Everything the device knows of a printer comes from the service itself (printservice.h).
#include "printing/printerdevice.h"
#include "printing/printservice.h"

#include <QList>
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
  // outputPdf is a temporary file of the caller's, which takes its final name only when the
  // document is whole: it is written in place instead of through a second temporary file.
  bool outputInPlace = false;
  // Asks the print service to print the page as it is, without fitting it to the paper.
  bool noScaling = true;
  // The pages are written by the program's own PDF writer (exact page sizes, fonts embedded
  // once as subsets); false draws them with Qt's PDF engine.
  bool ownPdfWriter = true;
};

std::unique_ptr<PrinterDevice> makeQtPrinterDevice(const QtPrinterOptions& options = {});

// The papers of the named printer as the print service tells them, in the driver's order;
// empty when it offers none, is not installed or the service does not answer.
QList<DriverPaper> qtDriverPapers(const QString& printerName);

// The print service's device address of the named printer ("cups-pdf:/", "usb://..."), empty
// when it gives none.
QString printServiceDeviceUri(const QString& printerName);

}  // namespace jx

#pragma once
// Printing to a PDF file: the entry "PDFファイルに保存" at the end of the printers collection,
// its papers (the standard papers of the presets), and the file written whole or not at all.
#include <QList>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

#include "printing/paperselection.h"
#include "printing/printerdevice.h"

class QWidget;

namespace jx {

struct CheckedRun;
struct PrintInputs;
enum class PrintOutcome;

inline const QString kPdfPrinterName = QStringLiteral("PDFファイルに保存");

// Whether pages on this printer are the sheet itself: the PDF entry (and a preview of it)
// takes the preset's paper exactly, the number at X, Y from the page's corner.
bool printsExactSheet(const PrinterDevice& printer);

// One paper of the PDF entry: the code the paper-selection list shows and the run sends.
struct PdfPaper {
  qint32 code = 0;
  QString name;
  QSizeF mm;  // width, height of the portrait sheet
};

// A4, JIS B5, the postcard, the 長形 and 角形 envelopes of the presets. The code is the standard
// paper code where the size is a standard one, otherwise one of our own from 257 up.
const QList<PdfPaper>& pdfPapers();

// The driver answer of the PDF entry; every other printer is asked of `others`.
class PdfPaperDriverQuery : public PaperDriverQuery {
 public:
  explicit PdfPaperDriverQuery(std::shared_ptr<PaperDriverQuery> others);
  int paperCount(const QString& deviceName, const QString& port) override;
  QStringList paperNames(const QString& deviceName, const QString& port) override;
  QList<qint16> paperCodes(const QString& deviceName, const QString& port) override;
  QList<QSize> paperSizes(const QString& deviceName, const QString& port) override;

 private:
  std::shared_ptr<PaperDriverQuery> others_;
};

// The temporary file a PDF is written into before it takes its name: ".jxtally-pdf-XXXXXX"
// in the target's folder, created and locked (flock) by this process; the descriptor holds
// the lock until it is closed.
struct OwnTemporary {
  QString path;
  int fd = -1;
};
// Empty with errno in `error` when the folder takes no new file.
std::optional<OwnTemporary> makeOwnTemporary(const QString& dir, int* error = nullptr);
// Removes the temporary files of that naming in `dir` that belong to this user and that no
// running process holds (left by a run that was killed), and the empty ones earlier versions
// left for the file `target` (".target-XXXXXX"); the number removed.
int removeStalePdfTemporaries(const QString& dir, const QString& target = QString());

// A printer that writes its pages into a PDF file, every paper of pdfPapers() and any custom
// size, printable margins 0. The document goes to a temporary file beside the target and takes
// the target's name only when it has been ended without a failure; an abandoned or failed
// document leaves nothing behind, and a file already under that name stays as it was.
class PdfFileDevice final : public PrinterDevice {
 public:
  explicit PdfFileDevice(const QString& documentName = QStringLiteral("ペルノア"));
  ~PdfFileDevice() override;

  // The file the next document goes to. False, with the reason in Japanese, when no file can be
  // made in its folder; the temporary file is made at once (with a short name of its own, so
  // any name the folder takes works), after stale ones of earlier runs are removed. A file
  // it replaces keeps its permissions.
  bool setTarget(const QString& path, QString* error);
  // Forgets the target and removes a temporary file that was not finished.
  void clearTarget();
  QString target() const { return target_; }
  // The title the next file carries (set before setTarget).
  void setDocumentName(const QString& name) { documentName_ = name; }

  QStringList printerNames() const override { return {kPdfPrinterName}; }
  bool makeCurrent(const QString& name) override { return name == kPdfPrinterName; }
  QString deviceName() const override { return kPdfPrinterName; }
  QString port() const override { return target_; }
  void setPaperSize(qint16 code) override;
  void setWidth(qint32 twips) override;
  void setHeight(qint32 twips) override;
  void setOrientation(qint16 orientation) override;
  void setScaleMode(qint16 mode) override;
  float scaleWidth() override;
  void setForeColor(qint32 colour) override;
  void setFontName(const QString& name) override;
  void setFontSize(float points) override;
  void setFontBold(bool on) override;
  void setFontItalic(bool on) override;
  void setFontUnderline(bool on) override;
  void setCurrentX(float mm) override;
  void setCurrentY(float mm) override;
  void print(const QString& text) override;
  void fillRect(float x, float y, float width, float height) override;
  void drawLine(float x1, float y1, float x2, float y2, float penWidthMm) override;
  void drawEllipse(float cx, float cy, float rx, float ry, float penWidthMm) override;
  void newPage() override;
  void endDoc() override;
  void abortDoc() override;
  bool failed() const override;
  QString errorText() const override;
  bool confirmPaper() override;
  PageAsSet pageAsSet() const override;
  int landscapeTurn() const override { return 0; }  // a file keeps the page as it is
  std::unique_ptr<PrinterDevice> makeProbe() const override;

 private:
  void begin();         // the first operation after a document ended
  bool canDraw();       // a target is chosen; else the document fails
  void removeTemp();
  void releaseTemp();  // lets go of the temporary file's lock
  void newBackend(const QString& file);

  QString documentName_;
  std::unique_ptr<PrinterDevice> qt_;  // Qt's printing writing the temporary file
  QString target_;
  QString temp_;
  int lockFd_ = -1;  // holds temp_ locked while it is ours
  QString backendFile_;  // the file Qt's printing writes (the temporary one)
  QString error_;
  bool closed_ = false;
};

// The printers collection with the PDF entry after the print service's printers. With the
// entry current, every setting and page goes to the PDF file device.
class PrinterWithPdf final : public PrinterDevice {
 public:
  explicit PrinterWithPdf(std::unique_ptr<PrinterDevice> printers);

  bool pdfIsCurrent() const { return pdfCurrent_; }
  PdfFileDevice& pdf() { return *pdf_; }
  PrinterDevice& printers() { return *real_; }

  QStringList printerNames() const override;
  bool makeCurrent(const QString& name) override;
  QString deviceName() const override { return cur().deviceName(); }
  QString port() const override { return cur().port(); }
  void setPaperSize(qint16 code) override { cur().setPaperSize(code); }
  void setWidth(qint32 twips) override { cur().setWidth(twips); }
  void setHeight(qint32 twips) override { cur().setHeight(twips); }
  void setOrientation(qint16 orientation) override { cur().setOrientation(orientation); }
  void setScaleMode(qint16 mode) override { cur().setScaleMode(mode); }
  float scaleWidth() override { return cur().scaleWidth(); }
  void setForeColor(qint32 colour) override { cur().setForeColor(colour); }
  void setFontName(const QString& name) override { cur().setFontName(name); }
  void setFontSize(float points) override { cur().setFontSize(points); }
  void setFontBold(bool on) override { cur().setFontBold(on); }
  void setFontItalic(bool on) override { cur().setFontItalic(on); }
  void setFontUnderline(bool on) override { cur().setFontUnderline(on); }
  void setCurrentX(float mm) override { cur().setCurrentX(mm); }
  void setCurrentY(float mm) override { cur().setCurrentY(mm); }
  void print(const QString& text) override { cur().print(text); }
  void fillRect(float x, float y, float w, float h) override { cur().fillRect(x, y, w, h); }
  void drawLine(float x1, float y1, float x2, float y2, float pen) override {
    cur().drawLine(x1, y1, x2, y2, pen);
  }
  void drawEllipse(float cx, float cy, float rx, float ry, float pen) override {
    cur().drawEllipse(cx, cy, rx, ry, pen);
  }
  void newPage() override { cur().newPage(); }
  void endDoc() override { cur().endDoc(); }
  void abortDoc() override { cur().abortDoc(); }
  bool failed() const override { return cur().failed(); }
  QString errorText() const override { return cur().errorText(); }
  bool confirmPaper() override { return cur().confirmPaper(); }
  PageAsSet pageAsSet() const override { return cur().pageAsSet(); }
  int landscapeTurn() const override { return cur().landscapeTurn(); }
  PaperFacts paperFacts(qint32 code) const override { return cur().paperFacts(code); }
  std::unique_ptr<PrinterDevice> makeProbe() const override { return cur().makeProbe(); }
  int lastJob() const override { return cur().lastJob(); }

 private:
  PrinterDevice& cur() const { return pdfCurrent_ ? *pdf_ : *real_; }
  std::unique_ptr<PrinterDevice> real_;
  std::unique_ptr<PdfFileDevice> pdf_;
  bool pdfCurrent_ = false;
};

// Writes a checked run into the PDF file `path` with the same paper plan and page drawing as
// a printer: the run's paper-selection entry names a paper of pdfPapers() (or Auto-1, Auto-2,
// NoSetting). Failures are told through message boxes with `parent`; the file is written
// whole or not at all.
PrintOutcome printRunToPdf(const CheckedRun& run, const QString& path, QWidget* parent,
                           const QString& documentName = QStringLiteral("ペルノア"));
// The same from the inputs as the controls hold them (checked first, as a print run does).
PrintOutcome printToPdf(const PrintInputs& in, const QString& path, QWidget* parent,
                        const QString& documentName = QStringLiteral("ペルノア"));

}  // namespace jx

#pragma once
// The print preview: the pages as the run sends them for the printer and paper-selection entry
// chosen in the printer dialog, drawn by the run's own page drawing onto a device of its own.
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QString>
#include <functional>
#include <memory>

#include "printing/pagedraw.h"
#include "printing/printerdevice.h"
#include "printing/printrun.h"

class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace jx {

// A printer that paints the page with QPainter. Its settings also go to `probe`, a device of
// the chosen printer's own kind (PrinterDevice::makeProbe), which tells the page they make:
// paper size, orientation and printable area as the printer would set them. Without a probe
// the page is the paper as set, with no margins.
class PreviewPrinterDevice final : public PrinterDevice {
 public:
  PreviewPrinterDevice(std::unique_ptr<PrinterDevice> probe, const QString& name);

  // The page drawn next: `painter` is set to draw on the page in its own orientation, from its
  // top-left corner, at `pxPerMm` pixels to the millimetre of its device.
  void beginPage(QPainter* painter, double pxPerMm);
  void endPage();
  // The texts drawn since beginPage, in order.
  const QStringList& pageTexts() const { return texts_; }

  QStringList printerNames() const override { return {name_}; }
  bool makeCurrent(const QString& name) override { return name == name_; }
  QString deviceName() const override { return name_; }
  QString port() const override { return probe_ ? probe_->port() : QString(); }
  int landscapeTurn() const override { return probe_ ? probe_->landscapeTurn() : 90; }
  PaperFacts paperFacts(qint32 code) const override {
    return probe_ ? probe_->paperFacts(code) : PrinterDevice::paperFacts(code);
  }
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
  void setCurrentX(float mm) override { x_ = mm; }
  void setCurrentY(float mm) override { y_ = mm; }
  void print(const QString& text) override;
  void fillRect(float x, float y, float width, float height) override;
  void drawLine(float x1, float y1, float x2, float y2, float penWidthMm) override;
  void drawEllipse(float cx, float cy, float rx, float ry, float penWidthMm) override;
  void newPage() override {}
  void endDoc() override {}
  void abortDoc() override {}
  bool failed() const override { return probe_ && probe_->failed(); }
  QString errorText() const override { return probe_ ? probe_->errorText() : QString(); }
  // The paper the printer would refuse is refused here too, so no preview shows it.
  bool confirmPaper() override { return !probe_ || probe_->confirmPaper(); }
  PageAsSet pageAsSet() const override;

 private:
  QPointF toPx(float x, float y) const;
  std::unique_ptr<PrinterDevice> probe_;
  QString name_;
  // The paper as set, for a device without a probe.
  qint16 paperCode_ = 9;
  qint32 width_ = 0, height_ = 0;
  bool landscape_ = false;
  QColor colour_ = Qt::black;
  QFont font_;
  float x_ = 0, y_ = 0;
  QPainter* painter_ = nullptr;
  double pxPerMm_ = 1;
  QPointF corner_;  // the printable corner on the page, mm
  QStringList texts_;
};

// The preview window "印刷プレビュー". Only the page shown is drawn, so a run of any length
// opens at once.
class PrintPreview : public QDialog {
  Q_OBJECT
 public:
  // Checks the inputs and sets the page up as the run does, on the chosen printer's kind of
  // device; null when either refuses (the user has been told, as the run tells).
  // `sheet`, when given, turns the checked run into another one (the calibration sheet) and
  // gives the line that tells what the pages are.
  using SheetMaker = std::function<QString(const PrintInputs& in, CheckedRun& run)>;
  static std::unique_ptr<PrintPreview> open(const PrintInputs& in, PrinterDevice& printer,
                                            QWidget* parent, const SheetMaker& sheet = {});
  ~PrintPreview() override;

  QToolButton* CommandFirst = nullptr;
  QToolButton* CommandPrev = nullptr;
  QSpinBox* TextPage = nullptr;  // the page number box
  QToolButton* CommandNext = nullptr;
  QToolButton* CommandLast = nullptr;
  QLabel* LabelPages = nullptr;    // "／ 10 ページ"
  QLabel* LabelNumbers = nullptr;  // the first and last numbers of the run
  QPushButton* CommandFit = nullptr;
  QPushButton* CommandActual = nullptr;
  QLabel* LabelPaper = nullptr;    // printer, entry, page size and orientation
  QScrollArea* Area = nullptr;
  QLabel* PicturePage = nullptr;   // the sheet shown, exactly its image
  QPushButton* CommandClose = nullptr;

  int pageCount() const { return run_.sheets; }
  int currentPage() const { return page_; }
  void showPage(int page);
  void zoomToFit();
  void zoomToActual();  // 100 %: true size by the screen's physical resolution
  bool fitting() const { return fit_; }
  // Pixels of the shown image to the millimetre of the sheet.
  double pixelsPerMm() const { return pxPerMm_; }
  // Pixels to the millimetre at 100 %.
  double actualPixelsPerMm() const;
  // The sheet as it reaches the paper: a turned page is shown on its portrait sheet.
  QSizeF sheetMm() const;
  const PageAsSet& page() const { return pageSet_; }
  // How many pages have been drawn since the window opened.
  int pagesDrawn() const { return drawn_; }
  // The texts on the page shown.
  const QStringList& shownTexts() const { return shownTexts_; }
  // The sheet drawn at `pxPerMm`, its top-left pixel the sheet's top-left corner.
  QImage renderSheet(int page, double pxPerMm);
  // The image shown: drawn at the screen's device pixel ratio, so sharp on a scaled screen.
  QImage shownImage() const { return shown_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Home, End, PageUp and PageDown page through the run whichever control has the focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PrintPreview(const CheckedRun& run, const PageOffsets& offsets,
               std::unique_ptr<PreviewPrinterDevice> device, const PrinterChoice& choice,
               const QString& what, QWidget* parent);
  void redraw();
  double fitPixelsPerMm() const;
  bool pageKey(const QKeyEvent* event);

  CheckedRun run_;
  PageOffsets offsets_;
  std::unique_ptr<PreviewPrinterDevice> device_;
  PageAsSet pageSet_;
  int page_ = 0;
  bool fit_ = true;
  double pxPerMm_ = 1;
  int drawn_ = 0;
  QStringList shownTexts_;
  QImage shown_;
  bool followsScreen_ = false;
};

}  // namespace jx

#include "printing/qtprinterdevice.h"

#include "printing/glyphcache.h"

#include <cups/cups.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <cmath>
#include <optional>

namespace jx {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

constexpr qint16 kCustomPaper = 256;

bool isStandardPaperCode(int code) { return code >= 1 && code < kCustomPaper; }

// Units per millimetre of a scale mode: 1 twips, 2 points, 3 pixels, 5 inches, 6 mm, 7 cm.
double unitsPerMm(qint16 mode, int resolution) {
  switch (mode) {
    case 1: return 1440.0 / 25.4;
    case 2: return 72.0 / 25.4;
    case 3: return resolution / 25.4;
    case 5: return 1.0 / 25.4;
    case 7: return 0.1;
    default: return 1.0;
  }
}

// A custom paper length as the driver keeps it: twips to tenths of a millimetre.
double twipsToMm(qint32 twips) { return std::round(twips * 254.0 / 1440.0) / 10.0; }

class QtPrinterDevice final : public PrinterDevice {
 public:
  explicit QtPrinterDevice(const QtPrinterOptions& options) : options_(options) {
    if (toFile()) {
      current_ = options_.pdfPrinterName;
    } else {
      current_ = QPrinterInfo::defaultPrinterName();
      // No default printer: the first one the print service lists becomes current.
      if (current_.isEmpty()) {
        const QStringList names = printerNames();
        if (!names.isEmpty()) current_ = names.first();
      }
    }
    resetPrinter();
  }

  ~QtPrinterDevice() override { dropDocument(); }

  QStringList printerNames() const override {
    if (toFile()) return {options_.pdfPrinterName};
    QStringList names;
    for (const QString& name : QPrinterInfo::availablePrinterNames())
      if (!name.isEmpty()) names << name;
    return names;
  }

  bool makeCurrent(const QString& name) override {
    if (name.isEmpty() || !printerNames().contains(name)) return false;
    dropDocument();
    current_ = name;
    resetPrinter();
    return true;
  }

  QString deviceName() const override { return current_; }

  QString port() const override {
    if (toFile()) return options_.outputPdf;
    return printServiceDeviceUri(current_);
  }

  void setPaperSize(qint16 code) override {
    beginSettings();
    paperCode_ = code;
    if (code == kCustomPaper) {
      applyCustomSize();
      return;
    }
    if (!toFile()) {
      for (const DriverPaper& p : qtDriverPapers(current_)) {
        if (p.code == code) {
          applyPageSize(p.pageSize);
          return;
        }
      }
    }
    // A standard paper the driver does not list: the print service decides what to do with it.
    const QPageSize size(QPageSize::id(int(code)));
    if (isStandardPaperCode(code) && size.isValid()) {
      applyPageSize(size);
      return;
    }
    fail(QStringLiteral("プリンタ「%1」に用紙コード %2 の用紙はありません").arg(current_).arg(code));
  }

  void setWidth(qint32 twips) override {
    beginSettings();
    width_ = twips;
    if (paperCode_ == kCustomPaper) applyCustomSize();
  }

  void setHeight(qint32 twips) override {
    beginSettings();
    height_ = twips;
    if (paperCode_ == kCustomPaper) applyCustomSize();
  }

  void setOrientation(qint16 orientation) override {
    beginSettings();
    if (orientation != 1 && orientation != 2) {
      fail(QStringLiteral("用紙の向き %1 は使えません").arg(orientation));
      return;
    }
    landscape_ = orientation == 2;
  }

  void setScaleMode(qint16 mode) override {
    beginSettings();
    scaleMode_ = mode;
  }

  float scaleWidth() override {
    beginSettings();
    // From the paper's size in millimetres: Qt rounds the points of standard papers.
    const QSizeF sheet = pageSize_.size(QPageSize::Millimeter);
    const QMarginsF margins = pageLayout().margins(QPageLayout::Point);
    const double mm = (landscape_ ? sheet.height() : sheet.width()) -
                      (margins.left() + margins.right()) / kPointsPerMm;
    return float(mm * unitsPerMm(scaleMode_, kResolution));
  }

  void setForeColor(qint32 colour) override {
    beginSettings();
    colour_ = QColor(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
  }
  void setFontName(const QString& name) override {
    beginSettings();
    font_.setFamily(name);
  }
  void setFontSize(float points) override {
    beginSettings();
    if (points > 0) font_.setPointSizeF(points);
  }
  void setFontBold(bool on) override {
    beginSettings();
    font_.setBold(on);
  }
  void setFontItalic(bool on) override {
    beginSettings();
    font_.setItalic(on);
  }
  void setFontUnderline(bool on) override {
    beginSettings();
    font_.setUnderline(on);
  }
  void setCurrentX(float v) override {
    beginSettings();
    x_ = v;
  }
  void setCurrentY(float v) override {
    beginSettings();
    y_ = v;
  }

  void print(const QString& text) override {
    beginSettings();
    if (!beginDocument()) return;
    const double perMm = unitsPerMm(scaleMode_, kResolution);
    const double dotsPerMm = pdf_->resolution() / 25.4;
    // The painter's origin is the corner of the printable area; the position is the top of
    // the text's line box.
    const QPointF topLeft(x_ / perMm * dotsPerMm, y_ / perMm * dotsPerMm);
    // Font, pen and metrics are set again only when they change: looking the font up again
    // for every page costs as much as drawing the page.
    if (!metrics_ || painter_.font() != font_) {
      painter_.setFont(font_);
      metrics_.emplace(painter_.font(), pdf_.get());
    }
    if (shapePen_ || painter_.pen().color() != colour_) {
      painter_.setPen(colour_);
      shapePen_ = false;
    }
    glyphs_.draw(painter_, topLeft + QPointF(0, metrics_->ascent()), text);
    // The next text goes below this one, as a printer object's current position moves on.
    y_ += float(metrics_->height() / dotsPerMm * perMm);
  }

  void fillRect(float x, float y, float width, float height) override {
    beginSettings();
    if (!beginDocument()) return;
    const QPointF corner = toDots(x, y);
    const QPointF size = toDots(width, height);
    painter_.fillRect(QRectF(corner, QSizeF(size.x(), size.y())), colour_);
  }

  void drawLine(float x1, float y1, float x2, float y2, float penWidthMm) override {
    beginSettings();
    if (!beginDocument()) return;
    usePen(penWidthMm);
    painter_.drawLine(toDots(x1, y1), toDots(x2, y2));
  }

  void drawEllipse(float cx, float cy, float rx, float ry, float penWidthMm) override {
    beginSettings();
    if (!beginDocument()) return;
    usePen(penWidthMm);
    const QPointF r = toDots(rx, ry);
    painter_.setBrush(Qt::NoBrush);
    painter_.drawEllipse(toDots(cx, cy), r.x(), r.y());
  }

  void newPage() override {
    beginSettings();
    if (!beginDocument()) return;
    if (!usePageLayout() || !pdf_->newPage()) fail(QStringLiteral("次のページを始められません"));
  }

  void endDoc() override {
    if (painter_.isActive()) {
      painter_.end();
      if (pdf_->printerState() == QPrinter::Error)
        fail(QStringLiteral("印刷データを作れませんでした"));
      else if (!toFile() && error_.isEmpty())
        submitJob();
    }
    dropDocument();
    documentClosed_ = true;
  }

  void abortDoc() override {
    dropDocument();
    documentClosed_ = true;
  }

  bool failed() const override { return !error_.isEmpty(); }
  QString errorText() const override { return error_; }

  PageAsSet pageAsSet() const override {
    // From the paper's size in millimetres, as scaleWidth() reads it.
    const QSizeF sheet = pageSize_.size(QPageSize::Millimeter);
    const QMarginsF m = pageLayout().margins(QPageLayout::Point) / kPointsPerMm;
    PageAsSet page;
    page.pageMm = landscape_ ? sheet.transposed() : sheet;
    page.printableMm = QRectF(QPointF(0, 0), page.pageMm).marginsRemoved(m);
    // A file keeps the landscape page as it is; the print service turns it onto the sheet.
    page.turned = landscape_ && !toFile();
    return page;
  }

  std::unique_ptr<PrinterDevice> makeProbe() const override {
    auto probe = std::make_unique<QtPrinterDevice>(options_);
    if (!current_.isEmpty() && probe->deviceName() != current_) probe->makeCurrent(current_);
    return probe;
  }

 private:
  static constexpr int kResolution = 1200;

  bool toFile() const { return !options_.outputPdf.isEmpty(); }

  // A position in the scale mode's units as the document's dots from the printable corner.
  QPointF toDots(float x, float y) const {
    const double perMm = unitsPerMm(scaleMode_, kResolution);
    const double dotsPerMm = pdf_->resolution() / 25.4;
    return QPointF(x / perMm * dotsPerMm, y / perMm * dotsPerMm);
  }

  // A solid pen of the fore colour; the text's pen is set again by the next print.
  void usePen(float widthMm) {
    QPen pen(colour_);
    pen.setWidthF(qMax(0.0, double(widthMm)) * pdf_->resolution() / 25.4);
    pen.setCapStyle(Qt::FlatCap);
    painter_.setPen(pen);
    shapePen_ = true;
  }

  // The current printer's default paper, portrait, its minimum margins.
  void resetPrinter() {
    oracle_.reset();
    sheetMargins_ = QMarginsF();
    pageSize_ = QPageSize(QPageSize::A4);
    if (!toFile() && !current_.isEmpty()) {
      oracle_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
      oracle_->setPrinterName(current_);
      oracle_->setFullPage(false);
      QPageLayout layout = oracle_->pageLayout();
      layout.setUnits(QPageLayout::Point);
      if (layout.pageSize().isValid()) pageSize_ = layout.pageSize();
      sheetMargins_ = layout.minimumMargins();
    }
    landscape_ = false;
    paperCode_ = 0;
  }

  // The first operation after a document has ended starts the next one's settings afresh.
  void beginSettings() {
    if (!documentClosed_) return;
    documentClosed_ = false;
    error_.clear();
  }

  void fail(const QString& why) {
    if (error_.isEmpty()) error_ = why;
  }

  void applyCustomSize() {
    if (width_ <= 0 || height_ <= 0) return;  // both lengths come before the paper is known
    applyPageSize(QPageSize(QSizeF(twipsToMm(width_), twipsToMm(height_)), QPageSize::Millimeter));
  }

  // Takes the printer's own form of the paper, with the margins it can print within.
  void applyPageSize(const QPageSize& size) {
    if (!oracle_) {
      pageSize_ = size;
      return;
    }
    oracle_->setPageOrientation(QPageLayout::Portrait);
    oracle_->setPageSize(size);
    QPageLayout layout = oracle_->pageLayout();
    // Qt may keep the previous paper when the printer refuses this one.
    if (!layout.pageSize().isEquivalentTo(size)) {
      fail(QStringLiteral("プリンタ「%1」が用紙 %2 を受け付けません").arg(current_, size.name()));
      return;
    }
    layout.setUnits(QPageLayout::Point);
    pageSize_ = layout.pageSize();
    sheetMargins_ = layout.minimumMargins();
  }

  // The page as drawn: the sheet in its orientation, the margins the printer's minimum ones.
  // A landscape page reaches the portrait sheet turned counter-clockwise: its left edge lies
  // on the sheet's bottom edge and its top edge on the sheet's left edge.
  QPageLayout pageLayout() const {
    const QMarginsF& m = sheetMargins_;
    const QMarginsF margins =
        landscape_ ? QMarginsF(m.bottom(), m.left(), m.top(), m.right()) : m;
    return QPageLayout(pageSize_, landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait,
                       margins, QPageLayout::Point, margins);
  }

  bool usePageLayout() {
    const QPageLayout layout = pageLayout();
    if (!pdf_->setPageLayout(layout)) {
      fail(QStringLiteral("用紙 %1 を設定できません").arg(layout.pageSize().name()));
      return false;
    }
    usedPageSize_ = layout.pageSize();
    return true;
  }

  bool beginDocument() {
    if (painter_.isActive()) return true;
    if (!error_.isEmpty()) return false;
    if (current_.isEmpty()) {
      fail(QStringLiteral("プリンタがありません"));
      return false;
    }
    QString path = options_.outputPdf;
    if (!toFile()) {
      spool_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/jxprint-XXXXXX.pdf"));
      if (!spool_->open()) {
        fail(QStringLiteral("一時ファイルを作れません：%1").arg(spool_->errorString()));
        spool_.reset();
        return false;
      }
      path = spool_->fileName();
    }
    pdf_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    pdf_->setOutputFormat(QPrinter::PdfFormat);
    pdf_->setOutputFileName(path);
    pdf_->setDocName(options_.documentName);
    pdf_->setFullPage(false);
    if (!usePageLayout()) return false;
    metrics_.reset();
    glyphs_.reset();
    if (!painter_.begin(pdf_.get())) {
      fail(QStringLiteral("印刷を始められません：%1").arg(path));
      return false;
    }
    return true;
  }

  // Hands the finished document to the print service.
  void submitJob() {
    const QByteArray printer = current_.toUtf8();
    const QByteArray file = QFile::encodeName(spool_->fileName());
    const QByteArray title = options_.documentName.toUtf8();
    const QByteArray media = usedPageSize_.key().toUtf8();
    cups_option_t* opts = nullptr;
    int n = 0;
    n = cupsAddOption("media", media.constData(), n, &opts);
    n = cupsAddOption("sides", "one-sided", n, &opts);
    if (options_.noScaling) n = cupsAddOption("print-scaling", "none", n, &opts);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.constData(), file.constData(),
                                   title.constData(), n, opts);
    cupsFreeOptions(n, opts);
    if (job <= 0)
      fail(QStringLiteral("プリンタ「%1」に印刷データを送れませんでした：%2")
               .arg(current_, QString::fromUtf8(cupsLastErrorString())));
  }

  // Drops what was drawn so far; nothing of it reaches the print service.
  void dropDocument() {
    if (painter_.isActive()) painter_.end();
    pdf_.reset();
    spool_.reset();
  }

  QtPrinterOptions options_;
  QString current_;
  std::unique_ptr<QPrinter> oracle_;   // the printer's papers and margins, never drawn on
  std::unique_ptr<QPrinter> pdf_;      // the document being drawn
  std::unique_ptr<QTemporaryFile> spool_;
  QPainter painter_;
  bool shapePen_ = false;  // the painter holds a shape's pen, not the text's
  bool documentClosed_ = false;
  QString error_;

  QPageSize pageSize_;
  QPageSize usedPageSize_;
  QMarginsF sheetMargins_;  // points, of the portrait sheet
  bool landscape_ = false;
  qint16 paperCode_ = 0;
  qint32 width_ = 0;
  qint32 height_ = 0;
  qint16 scaleMode_ = 6;
  QColor colour_ = Qt::black;
  QFont font_;
  std::optional<QFontMetricsF> metrics_;  // of the painter's font on the document being drawn
  GlyphCache glyphs_;                     // the number's glyphs, shaped once per font
  float x_ = 0;
  float y_ = 0;
};

}  // namespace

std::unique_ptr<PrinterDevice> makeQtPrinterDevice(const QtPrinterOptions& options) {
  return std::make_unique<QtPrinterDevice>(options);
}

QList<DriverPaper> qtDriverPapers(const QString& printerName) {
  QList<DriverPaper> papers;
  if (printerName.isEmpty()) return papers;
  const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
  if (info.isNull()) return papers;
  qint32 nextOwnCode = kFirstOwnPaperCode;
  for (const QPageSize& size : info.supportedPageSizes()) {
    DriverPaper p;
    p.pageSize = size;
    p.name = size.name();
    const int standard = size.windowsId();
    p.code = isStandardPaperCode(standard) ? standard : nextOwnCode++;
    const QSizeF mm = size.size(QPageSize::Millimeter);
    p.tenthsMm = QSize(int(std::lround(mm.width() * 10)), int(std::lround(mm.height() * 10)));
    papers << p;
  }
  return papers;
}

QString printServiceDeviceUri(const QString& printerName) {
  if (printerName.isEmpty()) return {};
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  QString uri;
  const QByteArray name = printerName.toUtf8();
  if (cups_dest_t* dest = cupsGetDest(name.constData(), nullptr, count, dests)) {
    if (const char* value = cupsGetOption("device-uri", dest->num_options, dest->options))
      uri = QString::fromUtf8(value);
  }
  cupsFreeDests(count, dests);
  return uri;
}

}  // namespace jx

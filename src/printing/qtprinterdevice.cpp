#include "printing/qtprinterdevice.h"

#include "common/japanesereason.h"
#include "printing/glyphcache.h"

#include <cerrno>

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
#include <vector>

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
    // for every page costs as much as drawing the page. Each font keeps its metrics and
    // glyphs, so texts that take turns between sizes (a number and its stub) shape nothing
    // again.
    if (!face_ || face_->font != font_) useFace();
    const QPointF baseline = topLeft + QPointF(0, face_->metrics.ascent());
    // The page's texts of one font and colour go out as one glyph run when the page ends:
    // the PDF costs far less a run than a text.
    if (!face_->glyphs.append(painter_, baseline, text, pendingFor(face_, colour_))) {
      drawPendingTexts();  // what was printed before stays under this text
      if (shapePen_ || painter_.pen().color() != colour_) {
        painter_.setPen(colour_);
        shapePen_ = false;
      }
      face_->glyphs.draw(painter_, baseline, text);
    }
    // The next text goes below this one, as a printer object's current position moves on.
    y_ += float(face_->metrics.height() / dotsPerMm * perMm);
  }

  void fillRect(float x, float y, float width, float height) override {
    beginSettings();
    if (!beginDocument()) return;
    drawPendingTexts();
    const QPointF corner = toDots(x, y);
    const QPointF size = toDots(width, height);
    painter_.fillRect(QRectF(corner, QSizeF(size.x(), size.y())), colour_);
  }

  void drawLine(float x1, float y1, float x2, float y2, float penWidthMm) override {
    beginSettings();
    if (!beginDocument()) return;
    drawPendingTexts();
    usePen(penWidthMm);
    painter_.drawLine(toDots(x1, y1), toDots(x2, y2));
  }

  void drawEllipse(float cx, float cy, float rx, float ry, float penWidthMm) override {
    beginSettings();
    if (!beginDocument()) return;
    drawPendingTexts();
    usePen(penWidthMm);
    const QPointF r = toDots(rx, ry);
    painter_.setBrush(Qt::NoBrush);
    painter_.drawEllipse(toDots(cx, cy), r.x(), r.y());
  }

  void newPage() override {
    beginSettings();
    if (!beginDocument()) return;
    drawPendingTexts();
    if (!usePageLayout() || !pdf_->newPage()) fail(QStringLiteral("次のページを始められません"));
  }

  void endDoc() override {
    if (painter_.isActive()) {
      drawPendingTexts();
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

 private:
  static constexpr int kResolution = 1200;

  bool toFile() const { return !options_.outputPdf.isEmpty(); }

  // A position in the scale mode's units as the document's dots from the printable corner.
  QPointF toDots(float x, float y) const {
    const double perMm = unitsPerMm(scaleMode_, kResolution);
    const double dotsPerMm = pdf_->resolution() / 25.4;
    return QPointF(x / perMm * dotsPerMm, y / perMm * dotsPerMm);
  }

  struct Face;

  // The batch of texts waiting for a font and colour.
  GlyphCache::Run& pendingFor(Face* face, const QColor& colour) {
    for (Pending& p : pending_)
      if (p.face == face && p.colour == colour) return p.run;
    pending_.push_back({face, colour, {}});
    return pending_.back().run;
  }

  // Draws the texts waiting, in the order their fonts and colours were first used.
  void drawPendingTexts() {
    for (Pending& p : pending_) {
      if (p.run.glyphs.isEmpty()) continue;
      if (shapePen_ || painter_.pen().color() != p.colour) {
        painter_.setPen(p.colour);
        shapePen_ = false;
      }
      QGlyphRun run;
      run.setRawFont(p.run.font);
      run.setGlyphIndexes(p.run.glyphs);
      run.setPositions(p.run.positions);
      painter_.drawGlyphRun(QPointF(0, 0), run);
    }
    pending_.clear();
  }

  // Makes the font set the painter's, with its own metrics and glyphs kept from its last use.
  void useFace() {
    painter_.setFont(font_);
    for (auto it = faces_.begin(); it != faces_.end(); ++it) {
      if ((*it)->font == font_) {
        face_ = it->get();
        return;
      }
    }
    // A run uses a few fonts; one that sets a different size on every text stays bounded.
    constexpr size_t kMostFaces = 8;
    if (faces_.size() >= kMostFaces) {
      drawPendingTexts();  // a batch may hold the face that goes
      faces_.erase(faces_.begin());
    }
    faces_.push_back(std::make_unique<Face>(font_, QFontMetricsF(painter_.font(), pdf_.get())));
    face_ = faces_.back().get();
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
      errno = 0;
      if (!spool_->open()) {
        fail(QStringLiteral("一時ファイルを作れません：%1").arg(japaneseReason(spool_->error(), errno)));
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
    face_ = nullptr;
    pending_.clear();
    faces_.clear();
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
    pending_.clear();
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
  // A font on the document being drawn: its metrics and the number's glyphs, shaped once.
  struct Face {
    Face(const QFont& f, const QFontMetricsF& m) : font(f), metrics(m) {}
    QFont font;
    QFontMetricsF metrics;
    GlyphCache glyphs;
  };
  std::vector<std::unique_ptr<Face>> faces_;
  Face* face_ = nullptr;  // the painter's font
  struct Pending {
    Face* face;
    QColor colour;
    GlyphCache::Run run;  // positions in the page's dots
  };
  std::vector<Pending> pending_;  // texts of the page not drawn yet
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

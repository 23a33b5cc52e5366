#include "printing/qtprinterdevice.h"

#include "common/japanesereason.h"
#include "printing/glyphcache.h"
#include "printing/pdfwriter/pdfcanvas.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QSaveFile>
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

// "210 × 297 mm"
QString sizeText(QSizeF pt) {
  return QStringLiteral("%1 × %2 mm")
      .arg(std::round(pt.width() / kPointsPerMm * 10) / 10)
      .arg(std::round(pt.height() / kPointsPerMm * 10) / 10);
}

// The paper of the page: the sheet as the driver states it, where the printer cannot print,
// and how the print service is told about it.
struct Sheet {
  enum Kind { Driver, Custom, NotOffered };
  Kind kind = Driver;
  QSizeF pt;          // portrait sheet, points
  QMarginsF margins;  // of the portrait sheet, points
  QString media;      // the service's name for it
  QString label;      // for messages
};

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
    } else if (const auto printers = servicePrinters()) {
      // Only the default printer becomes current: with none, no printer is until one is
      // chosen.
      if (printers->names.contains(printers->defaultName)) current_ = printers->defaultName;
    }
    resetPrinter();
  }

  ~QtPrinterDevice() override { dropDocument(); }

  QStringList printerNames() const override {
    if (toFile()) return {options_.pdfPrinterName};
    const auto printers = servicePrinters();
    return printers ? printers->names : QStringList();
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
      if (!papers_) {
        fail(QStringLiteral("プリンタ「%1」の用紙を印刷サービスから読めませんでした：%2")
                 .arg(current_, papersError_));
        return;
      }
      if (const DriverPaper* p = papers_->byCode(code)) {
        sheet_ = driverSheet(*p);
        return;
      }
    }
    // A standard paper the driver does not list: kept for now, as a later setting may replace
    // it; confirmPaper() refuses it if it is still in effect.
    const QPageSize size(QPageSize::id(int(code)));
    if (isStandardPaperCode(code) && size.isValid()) {
      sheet_.kind = toFile() ? Sheet::Custom : Sheet::NotOffered;
      // Qt's points of a standard paper are rounded: from its millimetres.
      sheet_.pt = size.size(QPageSize::Millimeter) * kPointsPerMm;
      sheet_.margins = QMarginsF();
      sheet_.media = size.key();
      sheet_.label = QStringLiteral("%1（%2）").arg(size.name(), sizeText(sheet_.pt));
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
    // From the sheet as the driver states it.
    const QMarginsF margins = pageLayout().margins(QPageLayout::Point);
    const double mm = ((landscape_ ? sheet_.pt.height() : sheet_.pt.width()) -
                       (margins.left() + margins.right())) / kPointsPerMm;
    return float(mm * unitsPerMm(scaleMode_, kResolution));
  }

  bool confirmPaper() override {
    beginSettings();
    if (failed()) return false;
    if (toFile()) return true;
    switch (sheet_.kind) {
      case Sheet::Driver:
        return true;
      case Sheet::NotOffered:
        fail(QStringLiteral("プリンタ「%1」には用紙 %2 がありません").arg(current_, sheet_.label));
        return false;
      case Sheet::Custom:
        if (!papers_ || !papers_->customSizes) {
          fail(QStringLiteral("プリンタ「%1」は用紙の大きさを指定できません（用紙 %2）")
                   .arg(current_, sheet_.label));
          return false;
        }
        // The driver's bounds, with the half point of its own rounding.
        if (sheet_.pt.width() < papers_->customMinPt.width() - 0.5 ||
            sheet_.pt.height() < papers_->customMinPt.height() - 0.5 ||
            sheet_.pt.width() > papers_->customMaxPt.width() + 0.5 ||
            sheet_.pt.height() > papers_->customMaxPt.height() + 0.5) {
          fail(QStringLiteral("プリンタ「%1」は用紙 %2 の大きさを扱えません（%3 から %4 まで）")
                   .arg(current_, sheet_.label, sizeText(papers_->customMinPt),
                        sizeText(papers_->customMaxPt)));
          return false;
        }
        return true;
    }
    return false;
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
    if (canvas_) {
      canvas_->setColour(colour_);
      const double height = canvas_->text(font_, x_ / perMm * kPointsPerMm, y_ / perMm * kPointsPerMm, text);
      y_ += float(height / kPointsPerMm * perMm);
      return;
    }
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
        fillState_ = false;
      }
      face_->glyphs.draw(painter_, baseline, text);
    }
    // The next text goes below this one, as a printer object's current position moves on.
    y_ += float(face_->metrics.height() / dotsPerMm * perMm);
  }

  void fillRect(float x, float y, float width, float height) override {
    beginSettings();
    if (!beginDocument()) return;
    if (canvas_) {
      canvas_->setColour(colour_);
      const QPointF c = toPoints(x, y), s = toPoints(width, height);
      canvas_->fillRect(c.x(), c.y(), s.x(), s.y());
      return;
    }
    drawPendingTexts();
    const QPointF corner = toDots(x, y);
    const QPointF size = toDots(width, height);
    // A run of rectangles (a barcode's bars) changes the painter's state once.
    if (!fillState_ || painter_.brush().color() != colour_) {
      painter_.setPen(Qt::NoPen);
      painter_.setBrush(colour_);
      shapePen_ = true;
      fillState_ = true;
    }
    painter_.drawRect(QRectF(corner, QSizeF(size.x(), size.y())));
  }

  void drawLine(float x1, float y1, float x2, float y2, float penWidthMm) override {
    beginSettings();
    if (!beginDocument()) return;
    if (canvas_) {
      canvas_->setColour(colour_);
      const QPointF a = toPoints(x1, y1), b = toPoints(x2, y2);
      canvas_->line(a.x(), a.y(), b.x(), b.y(), qMax(0.0, double(penWidthMm)) * kPointsPerMm);
      return;
    }
    drawPendingTexts();
    usePen(penWidthMm);
    painter_.drawLine(toDots(x1, y1), toDots(x2, y2));
  }

  void drawEllipse(float cx, float cy, float rx, float ry, float penWidthMm) override {
    beginSettings();
    if (!beginDocument()) return;
    if (canvas_) {
      canvas_->setColour(colour_);
      const QPointF c = toPoints(cx, cy), r = toPoints(rx, ry);
      canvas_->ellipse(c.x(), c.y(), r.x(), r.y(), qMax(0.0, double(penWidthMm)) * kPointsPerMm);
      return;
    }
    drawPendingTexts();
    usePen(penWidthMm);
    const QPointF r = toDots(rx, ry);
    painter_.setBrush(Qt::NoBrush);
    fillState_ = false;
    painter_.drawEllipse(toDots(cx, cy), r.x(), r.y());
  }

  void newPage() override {
    beginSettings();
    if (!beginDocument()) return;
    if (canvas_) {
      beginOwnPage();
      return;
    }
    drawPendingTexts();
    if (!usePageLayout()) return;
    errno = 0;
    if (!pdf_->newPage()) {
      const int e = errno;
      // The page before went into the file: a file that took no more is the cause.
      if (file_ && file_->error() != QFileDevice::NoError)
        fail(writeFailure(e));
      else
        fail(QStringLiteral("次のページを始められません"));
    }
  }

  void endDoc() override {
    if (canvas_) {
      const bool written = canvas_->finish();
      canvas_.reset();
      // A write that failed is told as the file's failure.
      if (finishFile() && !written) fail(QStringLiteral("印刷データを作れませんでした"));
      if (!failed() && !toFile()) submitJob();
    } else if (painter_.isActive()) {
      drawPendingTexts();
      const bool drawn = painter_.end();
      pdf_.reset();
      if (!drawn)
        fail(QStringLiteral("印刷データを作れませんでした"));
      else if (finishFile() && !toFile())
        submitJob();
    }
    dropDocument();
    documentClosed_ = true;
  }

  void abortDoc() override {
    lastJob_ = 0;
    dropDocument();
    documentClosed_ = true;
  }

  bool failed() const override { return !error_.isEmpty(); }
  QString errorText() const override { return error_; }

  PageAsSet pageAsSet() const override {
    // From the sheet as the driver states it, as scaleWidth() reads it.
    const QSizeF sheet = sheet_.pt / kPointsPerMm;
    const QMarginsF m = pageLayout().margins(QPageLayout::Point) / kPointsPerMm;
    PageAsSet page;
    page.pageMm = landscape_ ? sheet.transposed() : sheet;
    page.printableMm = QRectF(QPointF(0, 0), page.pageMm).marginsRemoved(m);
    // A file keeps the landscape page as it is; the print service turns it onto the sheet.
    page.turned = landscape_ && !toFile();
    page.turn = landscapeTurn();
    page.paperName = sheet_.label;
    return page;
  }

  int landscapeTurn() const override {
    if (toFile()) return 0;
    return papers_ ? papers_->landscapeTurn : 90;
  }

  PaperFacts paperFacts(qint32 code) const override {
    if (!toFile() && papers_) {
      if (const DriverPaper* p = papers_->byCode(code)) return {p->standardCode, p->borderless};
      return {};
    }
    return PrinterDevice::paperFacts(code);
  }

  std::unique_ptr<PrinterDevice> makeProbe() const override {
    auto probe = std::make_unique<QtPrinterDevice>(options_);
    if (!current_.isEmpty() && probe->deviceName() != current_) probe->makeCurrent(current_);
    return probe;
  }

 private:
  static constexpr int kResolution = 1200;

  bool toFile() const { return !options_.outputPdf.isEmpty(); }

  // A position in the scale mode's units as points from the printable corner.
  QPointF toPoints(float x, float y) const {
    const double perMm = unitsPerMm(scaleMode_, kResolution);
    return QPointF(x / perMm * kPointsPerMm, y / perMm * kPointsPerMm);
  }

  // The print service's filters give a custom medium in whole points, rounded down: a custom
  // page is sent as that medium and written at its size, so page and medium agree.
  QSizeF customMediumPt() const {
    return QSizeF(std::floor(sheet_.pt.width() + 1e-6), std::floor(sheet_.pt.height() + 1e-6));
  }

  // Begins a page of our own writer: the sheet exactly as the driver states it, in points.
  void beginOwnPage() {
    const QMarginsF m = pageLayout().margins(QPageLayout::Point);
    const QSizeF sheet = sheet_.kind == Sheet::Custom && !toFile() ? customMediumPt() : sheet_.pt;
    canvas_->beginPage(landscape_ ? sheet.transposed() : sheet, QPointF(m.left(), m.top()));
    usedMedia_ = sheet_.media;
  }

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
        fillState_ = false;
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
    fillState_ = false;
  }

  // The current printer's papers as the print service tells them; its default paper, portrait.
  void resetPrinter() {
    papers_.reset();
    papersError_.clear();
    sheet_ = Sheet{};
    sheet_.kind = Sheet::Custom;
    sheet_.pt = QSizeF(210, 297) * kPointsPerMm;
    sheet_.media = QStringLiteral("A4");
    sheet_.label = QStringLiteral("A4");
    if (!toFile() && !current_.isEmpty()) {
      ServiceError error;
      papers_ = servicePrinterPapers(current_, &error);
      papersError_ = error.text;
      if (papers_) {
        const DriverPaper* p = papers_->byKey(papers_->defaultKey);
        if (!p && !papers_->papers.isEmpty()) p = &papers_->papers.first();
        if (p) sheet_ = driverSheet(*p);
      }
    }
    landscape_ = false;
    paperCode_ = 0;
  }

  static Sheet driverSheet(const DriverPaper& p) {
    Sheet s;
    s.kind = Sheet::Driver;
    s.pt = p.sheetPt;
    s.margins = p.marginsPt;
    s.media = p.key;
    s.label = QStringLiteral("%1（%2）").arg(p.name, sizeText(p.sheetPt));
    return s;
  }

  // The first operation after a document has ended starts the next one's settings afresh.
  void beginSettings() {
    if (!documentClosed_) return;
    documentClosed_ = false;
    error_.clear();
    lastJob_ = 0;
  }

  void fail(const QString& why) {
    if (error_.isEmpty()) error_ = why;
  }

  void applyCustomSize() {
    if (width_ <= 0 || height_ <= 0) return;  // both lengths come before the paper is known
    const double w = twipsToMm(width_), h = twipsToMm(height_);
    sheet_.kind = Sheet::Custom;
    sheet_.pt = QSizeF(w * kPointsPerMm, h * kPointsPerMm);
    sheet_.margins = papers_ && papers_->customSizes ? papers_->customMarginsPt : QMarginsF();
    sheet_.media = QStringLiteral("Custom.%1x%2mm").arg(w).arg(h);
    if (!toFile()) {
      // Named in hundredths of a millimetre, as the service keeps it, at or just above the
      // medium its filters make of it, so that the name and the medium agree.
      const QSizeF medium = customMediumPt();
      const auto hundredths = [](double pt) { return std::ceil(pt * 2540.0 / 72.0 - 1e-7) / 100.0; };
      sheet_.media = QStringLiteral("Custom.%1x%2mm").arg(hundredths(medium.width())).arg(hundredths(medium.height()));
    }
    sheet_.label = QStringLiteral("%1 × %2 mm").arg(w).arg(h);
  }

  // The page as drawn: the sheet in its orientation, the margins the printer's minimum ones.
  // A landscape page reaches the portrait sheet turned the way the driver turns it:
  // counter-clockwise its left edge lies on the sheet's bottom edge and its top edge on the
  // sheet's left edge; clockwise its left edge on the sheet's top and its top on the right.
  QPageLayout pageLayout() const {
    const QMarginsF& m = sheet_.margins;
    QMarginsF margins = m;
    if (landscape_)
      margins = landscapeTurn() == -90 ? QMarginsF(m.top(), m.right(), m.bottom(), m.left())
                                       : QMarginsF(m.bottom(), m.left(), m.top(), m.right());
    // Exactly the driver's sheet, not the standard paper Qt would take it for. Qt's PDF writer
    // writes the page in whole points: a sheet stated in whole points lands exactly.
    const QPageSize size(sheet_.pt, QPageSize::Point, sheet_.media, QPageSize::ExactMatch);
    return QPageLayout(size, landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait,
                       margins, QPageLayout::Point, margins);
  }

  bool usePageLayout() {
    const QPageLayout layout = pageLayout();
    if (!pdf_->setPageLayout(layout)) {
      fail(QStringLiteral("用紙 %1 を設定できません").arg(layout.pageSize().name()));
      return false;
    }
    usedMedia_ = sheet_.media;
    return true;
  }

  bool beginDocument() {
    if (canvas_ || painter_.isActive()) return true;
    if (!error_.isEmpty()) return false;
    if (current_.isEmpty()) {
      fail(QStringLiteral("プリンタがありません"));
      return false;
    }
    if (toFile()) {
      // Written whole or not at all.
      std::unique_ptr<QFileDevice> out;
      if (options_.outputInPlace)
        out = std::make_unique<QFile>(options_.outputPdf);
      else
        out = std::make_unique<QSaveFile>(options_.outputPdf);
      errno = 0;
      // Read back at the end to see that it ends as a PDF does.
      if (!out->open(options_.outputInPlace ? QIODevice::ReadWrite | QIODevice::Truncate : QIODevice::WriteOnly)) {
        fail(QStringLiteral("PDFファイル %1 を作れません：%2")
                 .arg(options_.outputPdf, japaneseReason(out->error(), errno)));
        return false;
      }
      file_ = std::move(out);
    } else {
      auto spool = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/jxprint-XXXXXX.pdf"));
      errno = 0;
      if (!spool->open()) {
        fail(QStringLiteral("一時フォルダ「%1」に印刷データのファイルを作れません（%2）")
                 .arg(QDir::tempPath(), japaneseReason(spool->error(), errno)));
        return false;
      }
      file_ = std::move(spool);
    }
    if (options_.ownPdfWriter) {
      canvas_ = std::make_unique<pdf::Canvas>(file_.get(), options_.documentName);
      beginOwnPage();
      return true;
    }
    pdf_ = std::make_unique<QPdfWriter>(file_.get());
    pdf_->setResolution(kResolution);
    pdf_->setTitle(options_.documentName);
    pdf_->setCreator(options_.documentName);
    if (!usePageLayout()) return false;
    face_ = nullptr;
    pending_.clear();
    faces_.clear();
    fillState_ = false;  // a painter begun anew has its default pen and brush
    if (!painter_.begin(pdf_.get())) {
      fail(QStringLiteral("印刷を始められません：%1")
               .arg(toFile() ? options_.outputPdf : QStringLiteral("一時フォルダ「%1」").arg(QDir::tempPath())));
      return false;
    }
    return true;
  }

  // Why the document's file failed; a file system left without room is named as such, as
  // the file device does not always keep the system's reason.
  QString fileReason(int e) const {
    if (!file_) return japaneseReason(e);
    struct statvfs room {};
    if ((e == 0 || e == EIO) && file_->handle() >= 0 && ::fstatvfs(file_->handle(), &room) == 0 &&
        room.f_bavail * room.f_frsize < 64 * 1024)
      e = ENOSPC;
    return japaneseReason(file_->error(), e);
  }

  // Why the document's file took no more, naming where it goes: the PDF file, or for a
  // printer the temporary folder its spool file lies in.
  QString writeFailure(int e) const {
    const QString reason = fileReason(e);
    if (toFile()) return QStringLiteral("PDFファイル %1 に書き込めません（%2）").arg(options_.outputPdf, reason);
    return QStringLiteral("一時フォルダ「%1」に印刷データを書き込めません（%2）").arg(QDir::tempPath(), reason);
  }

  // Makes sure the document is on disk whole: every write went through, the file holds all
  // of it, and it ends as a PDF ends. The spool file is handed over only then.
  bool finishFile() {
    const QString where = toFile() ? QStringLiteral("PDFファイル %1").arg(options_.outputPdf)
                                   : QStringLiteral("一時フォルダ「%1」").arg(QDir::tempPath());
    const auto cannot = [&](const QString& why) {
      fail(QStringLiteral("印刷データを%1 に最後まで書き込めませんでした（%2）").arg(where, why));
      return false;
    };
    const qint64 written = file_->pos();
    errno = 0;
    if (!file_->flush() || file_->error() != QFileDevice::NoError) {
      const int e = errno;
      return cannot(fileReason(e));
    }
    if (auto* save = qobject_cast<QSaveFile*>(file_.get())) {
      errno = 0;
      if (!save->commit()) {
        const int e = errno;
        return cannot(fileReason(e));
      }
      return true;
    }
    if (::fsync(file_->handle()) != 0) {
      const int e = errno;
      return cannot(fileReason(e));
    }
    // Asked of the open file: a spool file has no name (none is left behind however the
    // program ends).
    struct stat onDisk {};
    if (::fstat(file_->handle(), &onDisk) != 0 || onDisk.st_size != written || written == 0)
      return cannot(QStringLiteral("ファイルの大きさが書いた量と違います"));
    if (!file_->seek(qMax<qint64>(0, written - 64)))
      return cannot(QStringLiteral("書いた内容を読み返せません"));
    const QByteArray tail = file_->read(64);
    if (!tail.contains("%%EOF")) return cannot(QStringLiteral("PDFの終わりがありません"));
    return true;
  }

  // Hands the finished document to the print service.
  void submitJob() {
    QList<JobOption> opts{{"media", usedMedia_.toUtf8()}, {"sides", "one-sided"}};
    if (options_.noScaling) opts.append(JobOption{"print-scaling", "none"});
    ServiceError error;
    const int job = serviceSubmitData(current_, file_->handle(), options_.documentName, opts, &error);
    if (job <= 0)
      fail(QStringLiteral("プリンタ「%1」に印刷データを送れませんでした：%2").arg(current_, error.text));
    else
      lastJob_ = job;
  }
  int lastJob() const override { return lastJob_; }

  // Drops what was drawn so far; nothing of it reaches the print service.
  void dropDocument() {
    canvas_.reset();
    pending_.clear();
    if (painter_.isActive()) painter_.end();
    pdf_.reset();
    if (auto* save = qobject_cast<QSaveFile*>(file_.get())) save->cancelWriting();
    file_.reset();
  }

  QtPrinterOptions options_;
  QString current_;
  std::optional<PrinterPapers> papers_;  // of the current printer, from the print service
  QString papersError_;                  // why there are none
  std::unique_ptr<QFileDevice> file_;    // the spool file, or the PDF file being written
  std::unique_ptr<QPdfWriter> pdf_;      // the document being drawn
  std::unique_ptr<pdf::Canvas> canvas_;  // or our own writer's document
  QPainter painter_;
  bool shapePen_ = false;  // the painter holds a shape's pen, not the text's
  bool fillState_ = false;  // the painter holds no pen and the fore colour's brush
  bool documentClosed_ = false;
  QString error_;
  int lastJob_ = 0;  // the print service's job of the last ended document

  Sheet sheet_;
  QString usedMedia_;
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
  const auto papers = servicePrinterPapers(printerName);
  return papers ? papers->papers : QList<DriverPaper>();
}

QString printServiceDeviceUri(const QString& printerName) { return serviceDeviceUri(printerName); }

}  // namespace jx

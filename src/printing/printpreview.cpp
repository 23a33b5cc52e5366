/*
 * Shows the sheets of a checked print run in a dialog, painting them into an image instead of
 * sending them to a printer. PrintPreview::open checks the run and sends the paper settings to a
 * PreviewPrinterDevice, which passes them to a probe of the real printer if there is one. The
 * dialog then reads the resulting page once and uses it for its labels, its zoom and its drawing.
 * Page changes go through showPage to redraw, zoom changes go straight to redraw, and renderSheet
 * there lets drawSheet paint between beginPage and endPage.
 */
#include "printing/printpreview.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "layout/numbertext.h"
#include "printing/printplan.h"

namespace jx {

namespace {

constexpr double kMmPerInch = 25.4;
const QColor kPrintableLine(120, 160, 230);
constexpr double kLayoutDpi = 1200;

}  // namespace

// --- the device ---

PreviewPrinterDevice::PreviewPrinterDevice(std::unique_ptr<PrinterDevice> probe, const QString& name)
    : probe_(std::move(probe)), name_(name) {}

// The paper setters keep a copy beside the probe's, because pageAsSet works the page out from the
// copies when the probe gives no valid page.
void PreviewPrinterDevice::setPaperSize(qint16 code) {
  paperCode_ = code;
  if (probe_) probe_->setPaperSize(code);
}
void PreviewPrinterDevice::setWidth(qint32 twips) {
  width_ = twips;
  if (probe_) probe_->setWidth(twips);
}
void PreviewPrinterDevice::setHeight(qint32 twips) {
  height_ = twips;
  if (probe_) probe_->setHeight(twips);
}
void PreviewPrinterDevice::setOrientation(qint16 orientation) {
  landscape_ = orientation == 2;
  if (probe_) probe_->setOrientation(orientation);
}
void PreviewPrinterDevice::setScaleMode(qint16 mode) {
  // The marks come in millimetres (the run sets scale mode 6 before any of them).
  if (probe_) probe_->setScaleMode(mode);
}
// Without a probe this is the full paper width in mm, as the page worked out here has no margins.
float PreviewPrinterDevice::scaleWidth() {
  if (probe_) return probe_->scaleWidth();
  return float(pageAsSet().printableMm.width());
}
void PreviewPrinterDevice::setForeColor(qint32 colour) {
  // Red is in the lowest byte: 255 gives pure red, 0xFF0000 pure blue.
  colour_ = QColor(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
  if (probe_) probe_->setForeColor(colour);
}
void PreviewPrinterDevice::setFontName(const QString& name) { font_.setFamily(name); }
void PreviewPrinterDevice::setFontSize(float points) {
  // QFont takes only sizes above zero; for others the last size stays.
  if (points > 0) font_.setPointSizeF(points);
}
void PreviewPrinterDevice::setFontBold(bool on) { font_.setBold(on); }
void PreviewPrinterDevice::setFontItalic(bool on) { font_.setItalic(on); }
void PreviewPrinterDevice::setFontUnderline(bool on) { font_.setUnderline(on); }

PageAsSet PreviewPrinterDevice::pageAsSet() const {
  if (probe_) {
    const PageAsSet page = probe_->pageAsSet();
    if (page.isValid()) return page;
  }
  // The paper as it was set, without margins.
  QSizeF sheet(210, 297);
  // A custom sheet needs both lengths. If one is missing, the code is looked up like a standard
  // paper's.
  if (paperCode_ == kPaperUser && width_ > 0 && height_ > 0) {
    // Rounded to tenths of a millimetre to undo the rounding to whole twips: 11906 twips is
    // 210.0086 mm and becomes 210.0.
    sheet = QSizeF(std::round(width_ * 254.0 / 1440.0) / 10.0, std::round(height_ * 254.0 / 1440.0) / 10.0);
  } else {
    // The code is read as a Windows paper number, 9 being A4. A code Qt does not know leaves the
    // 210 × 297 sheet.
    const QPageSize size(QPageSize::id(int(paperCode_)));
    if (size.isValid()) sheet = size.size(QPageSize::Millimeter);
  }
  PageAsSet page;
  // pageMm is the page as it is read, so landscape A4 is 297 × 210. The turned flag lets sheetMm
  // swap it back to the upright sheet.
  page.pageMm = landscape_ ? sheet.transposed() : sheet;
  page.printableMm = QRectF(QPointF(0, 0), page.pageMm);
  page.turned = landscape_;
  return page;
}

// The painter is borrowed until endPage. The corner is read here because the marks are placed from
// the printable area's corner, not from the paper's.
void PreviewPrinterDevice::beginPage(QPainter* painter, double pxPerMm) {
  painter_ = painter;
  pxPerMm_ = pxPerMm;
  texts_.clear();
  corner_ = pageAsSet().printableMm.topLeft();
}

// Without a painter the drawing calls do nothing, so none of them can reach a painter that has
// ended.
void PreviewPrinterDevice::endPage() { painter_ = nullptr; }

// With the corner at 4 mm and 5 pixels per mm, x = 10 lands on pixel 70.
QPointF PreviewPrinterDevice::toPx(float x, float y) const {
  return QPointF((corner_.x() + x) * pxPerMm_, (corner_.y() + y) * pxPerMm_);
}

void PreviewPrinterDevice::print(const QString& text) {
  // Outside a page the text is neither recorded in texts_ nor does it move the print position.
  if (!painter_) return;
  texts_ << text;
  // Laid out as on a 1200 dpi page, the printer's own resolution, and drawn scaled down: at
  // the screen's resolution the glyphs' advances would be rounded to its pixels.
  const double deviceDpi = painter_->device()->logicalDpiY();
  // At 96 dpi k is 12.5: a 10 point font is laid out at 125 points and drawn at a scale of 0.08,
  // so it keeps its size.
  const double k = deviceDpi > 0 ? kLayoutDpi / deviceDpi : 1.0;
  QFont font = font_;
  font.setPointSizeF(font_.pointSizeF() * k);
  font.setHintingPreference(QFont::PreferNoHinting);
  // Measured with the enlarged font, so heights must be divided by k and then by the pixels per
  // mm: 250 units at k 12.5 and 5 pixels per mm are 4 mm.
  const QFontMetricsF metrics(font, painter_->device());
  painter_->save();
  // Moved before scaling, since the position is already in image pixels and must not shrink with
  // the text.
  painter_->translate(toPx(x_, y_));
  painter_->scale(1 / k, 1 / k);
  painter_->setFont(font);
  painter_->setPen(colour_);
  // As a printer draws it: the position is the top of the text's line box.
  painter_->drawText(QPointF(0, metrics.ascent()), text);
  painter_->restore();
  // The next text goes below this one.
  y_ += float(metrics.height() / k / pxPerMm_);
}

void PreviewPrinterDevice::fillRect(float x, float y, float width, float height) {
  if (!painter_) return;
  painter_->fillRect(QRectF(toPx(x, y), QSizeF(width * pxPerMm_, height * pxPerMm_)), colour_);
}

void PreviewPrinterDevice::drawLine(float x1, float y1, float x2, float y2, float penWidthMm) {
  if (!painter_) return;
  QPen pen(colour_);
  // A width of zero, or a negative one raised to zero, gives Qt's thinnest pen, one pixel wide at
  // any zoom.
  pen.setWidthF(qMax(0.0, double(penWidthMm)) * pxPerMm_);
  // Flat ends stop the line exactly at its end points; Qt's default square cap would lengthen it
  // by half the pen's width at each end.
  pen.setCapStyle(Qt::FlatCap);
  painter_->setPen(pen);
  painter_->drawLine(toPx(x1, y1), toPx(x2, y2));
}

void PreviewPrinterDevice::drawEllipse(float cx, float cy, float rx, float ry, float penWidthMm) {
  if (!painter_) return;
  QPen pen(colour_);
  pen.setWidthF(qMax(0.0, double(penWidthMm)) * pxPerMm_);
  painter_->setPen(pen);
  // Only the outline is drawn, so what lies inside the ellipse stays visible.
  painter_->setBrush(Qt::NoBrush);
  painter_->drawEllipse(toPx(cx, cy), rx * pxPerMm_, ry * pxPerMm_);
}

// --- the window ---

std::unique_ptr<PrintPreview> PrintPreview::open(const PrintInputs& in, PrinterDevice& printer,
                                                 QWidget* parent, const SheetMaker& sheet) {
  // Needed by both calls below but not handed on: the caller learns of a refusal only from the
  // null result.
  PrintOutcome outcome = PrintOutcome::Refused;
  std::optional<CheckedRun> run = checkRun(in, parent, &outcome);
  if (!run) return nullptr;
  QString what;
  if (sheet) what = sheet(in, *run);
  // makeProbe may yield nothing; the device then works from the settings it has kept.
  auto device = std::make_unique<PreviewPrinterDevice>(printer.makeProbe(), printer.deviceName());
  // Must come before the dialog is built, as the constructor reads the page these settings
  // produce.
  const std::optional<PageOffsets> offsets = setUpPage(*run, *device, parent, &outcome);
  if (!offsets) return nullptr;
  return std::unique_ptr<PrintPreview>(
      new PrintPreview(*run, *offsets, std::move(device), in.choice, what, parent));
}

// Takes over the device and builds the widgets first, because the first fit needs Area and the
// first showPage needs the buttons, the page box and the picture label.
PrintPreview::PrintPreview(const CheckedRun& run, const PageOffsets& offsets,
                           std::unique_ptr<PreviewPrinterDevice> device,
                           const PrinterChoice& choice, const QString& what, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      run_(run),
      offsets_(offsets),
      device_(std::move(device)) {
  setObjectName(QStringLiteral("PrintPreview"));
  setWindowTitle(QStringLiteral("印刷プレビュー"));
  // Read once and kept; the paper settings do not change while the dialog is open.
  pageSet_ = device_->pageAsSet();

  const auto tool = [this](const QString& name, const QString& text, const QString& tip) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(false);
    return b;
  };
  CommandFirst = tool(QStringLiteral("CommandFirst"), QStringLiteral("|◀"), QStringLiteral("最初のページ (Home)"));
  CommandPrev = tool(QStringLiteral("CommandPrev"), QStringLiteral("◀"), QStringLiteral("前のページ (PageUp)"));
  CommandNext = tool(QStringLiteral("CommandNext"), QStringLiteral("▶"), QStringLiteral("次のページ (PageDown)"));
  CommandLast = tool(QStringLiteral("CommandLast"), QStringLiteral("▶|"), QStringLiteral("最後のページ (End)"));
  TextPage = new QSpinBox(this);
  TextPage->setObjectName(QStringLiteral("TextPage"));
  // A run without sheets gets the range 0 to 0, matching the page 0 that showPage sets.
  TextPage->setRange(run_.sheets > 0 ? 1 : 0, qMax(0, run_.sheets));
  // The value counts only when typing is finished: on the way to 12, page 1 is not drawn.
  TextPage->setKeyboardTracking(false);
  TextPage->setAlignment(Qt::AlignRight);
  TextPage->setMinimumWidth(TextPage->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 24);
  LabelPages = new QLabel(QStringLiteral("／ %1 ページ").arg(run_.sheets > 0 ? run_.sheets : 0), this);
  LabelPages->setObjectName(QStringLiteral("LabelPages"));
  CommandFit = new QPushButton(QStringLiteral("全体"), this);
  CommandFit->setObjectName(QStringLiteral("CommandFit"));
  CommandFit->setToolTip(QStringLiteral("ページ全体を表示します"));
  CommandActual = new QPushButton(QStringLiteral("100%"), this);
  CommandActual->setObjectName(QStringLiteral("CommandActual"));
  CommandActual->setToolTip(QStringLiteral("実物の大きさで表示します"));
  CommandClose = new QPushButton(QStringLiteral("閉じる"), this);
  CommandClose->setObjectName(QStringLiteral("CommandClose"));
  // Push buttons in a dialog are auto-default, so Enter in the page box would otherwise press one
  // of them.
  for (QPushButton* b : {CommandFit, CommandActual, CommandClose}) b->setAutoDefault(false);

  LabelNumbers = new QLabel(this);
  LabelNumbers->setObjectName(QStringLiteral("LabelNumbers"));
  // A text from the caller's sheet maker takes the place of the number range.
  if (!what.isEmpty()) {
    LabelNumbers->setText(what);
  } else if (run_.sheets > 0) {
    const auto numberOf = [this](qint64 number) {
      return NumberText(run_.prefix, qint32(number), run_.digits);
    };
    LabelNumbers->setText(QStringLiteral("番号 %1 ～ %2（%3 枚）")
                              .arg(numberOf(run_.start), numberOf(lastRunNumber(run_)))
                              .arg(run_.sheets));
  } else {
    LabelNumbers->setText(QStringLiteral("印刷するページがありません"));
  }

  const QSizeF page = pageSet_.pageMm;
  const bool landscape = page.width() > page.height();
  QString paper = QStringLiteral("%1　%2　用紙 %3 × %4 mm（%5）")
                      .arg(device_->deviceName(), choice.text)
                      .arg(page.width(), 0, 'f', 1)
                      .arg(page.height(), 0, 'f', 1)
                      .arg(landscape ? QStringLiteral("横") : QStringLiteral("縦"));
  // The turn this printer's driver makes.
  if (pageSet_.turned)
    paper += pageSet_.turn == -90 ? QStringLiteral("、縦の用紙に右へ90°回して印刷")
                                  : QStringLiteral("、縦の用紙に左へ90°回して印刷");
  LabelPaper = new QLabel(paper, this);
  LabelPaper->setObjectName(QStringLiteral("LabelPaper"));

  // Made without a parent because setWidget hands it to the scroll area, which then owns it.
  PicturePage = new QLabel;
  PicturePage->setObjectName(QStringLiteral("PicturePage"));
  PicturePage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Area = new QScrollArea(this);
  Area->setObjectName(QStringLiteral("Area"));
  Area->setAlignment(Qt::AlignCenter);
  Area->setBackgroundRole(QPalette::Dark);
  Area->setWidget(PicturePage);
  // The label keeps the size redraw gives it, so a sheet larger than the view gets scroll bars.
  Area->setWidgetResizable(false);

  auto* bar = new QHBoxLayout;
  bar->addWidget(CommandFirst);
  bar->addWidget(CommandPrev);
  bar->addWidget(TextPage);
  bar->addWidget(LabelPages);
  bar->addWidget(CommandNext);
  bar->addWidget(CommandLast);
  bar->addSpacing(12);
  bar->addWidget(CommandFit);
  bar->addWidget(CommandActual);
  bar->addStretch(1);
  bar->addWidget(CommandClose);
  LabelPaper->setWordWrap(true);
  auto* info = new QVBoxLayout;
  info->addWidget(LabelNumbers);
  info->addWidget(LabelPaper);
  auto* column = new QVBoxLayout(this);
  column->addLayout(bar);
  column->addLayout(info);
  column->addWidget(Area, 1);

  connect(CommandFirst, &QToolButton::clicked, this, [this] { showPage(1); });
  connect(CommandPrev, &QToolButton::clicked, this, [this] { showPage(page_ - 1); });
  connect(CommandNext, &QToolButton::clicked, this, [this] { showPage(page_ + 1); });
  connect(CommandLast, &QToolButton::clicked, this, [this] { showPage(run_.sheets); });
  // Page numbers from the box come in here; showPage blocks this signal while it writes the box
  // itself.
  connect(TextPage, &QSpinBox::valueChanged, this, [this](int v) { showPage(v); });
  connect(CommandFit, &QPushButton::clicked, this, &PrintPreview::zoomToFit);
  connect(CommandActual, &QPushButton::clicked, this, &PrintPreview::zoomToActual);
  connect(CommandClose, &QPushButton::clicked, this, &QDialog::accept);

  resize(680, 760);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // At most nine tenths of the free screen: with 1366 × 728 available, the window becomes 680 ×
    // 655.
    const QSize room = screen->availableGeometry().size() * 9 / 10;
    resize(qMin(width(), room.width()), qMin(height(), room.height()));
  }
  // A first value only, since the layout has not settled yet; showEvent fits again while fit_ is
  // set.
  pxPerMm_ = fitPixelsPerMm();
  showPage(run_.sheets > 0 ? 1 : 0);
  // The page box, the buttons and the scroll area would take the paging keys for themselves.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

PrintPreview::~PrintPreview() = default;

double PrintPreview::actualPixelsPerMm() const {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // With no screen to ask, 96 dpi gives about 3.78 pixels per mm.
  const double dpi = screen ? screen->physicalDotsPerInch() : 96.0;
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  return dpi / ratio / kMmPerInch;
}

// The size of the paper as it leaves the printer: a turned 297 × 210 page lies on a 210 × 297
// sheet.
QSizeF PrintPreview::sheetMm() const {
  return pageSet_.turned ? pageSet_.pageMm.transposed() : pageSet_.pageMm;
}

// Takes the tighter direction after leaving 16 pixels free: a 616 × 916 view and an A4 sheet give
// 600 / 210 = 2.86 against 900 / 297 = 3.03, so 2.86. The scale never falls below 0.2, and a view
// without room gives 1.
double PrintPreview::fitPixelsPerMm() const {
  const QSize room = Area->viewport()->size() - QSize(16, 16);
  const QSizeF sheet = sheetMm();
  if (room.width() <= 0 || room.height() <= 0 || sheet.isEmpty()) return 1.0;
  return qMax(0.2, qMin(room.width() / sheet.width(), room.height() / sheet.height()));
}

void PrintPreview::zoomToFit() {
  // While this is set, resizing the window changes the scale; zoomToActual clears it to hold the
  // scale.
  fit_ = true;
  pxPerMm_ = fitPixelsPerMm();
  redraw();
}

void PrintPreview::zoomToActual() {
  fit_ = false;
  pxPerMm_ = actualPixelsPerMm();
  redraw();
}

// Brings any number into range, so the buttons and keys can pass page_ - 1 or page_ + 1 unchecked:
// 0 becomes 1, and one past the end stays on the last sheet.
void PrintPreview::showPage(int page) {
  if (run_.sheets <= 0) {
    page_ = 0;
  } else {
    page_ = qBound(1, page, int(run_.sheets));
  }
  {
    // Without the block, setting the box would call showPage again and draw the page twice.
    const QSignalBlocker block(TextPage);
    TextPage->setValue(page_);
  }
  CommandFirst->setEnabled(page_ > 1);
  CommandPrev->setEnabled(page_ > 1);
  CommandNext->setEnabled(page_ >= 1 && page_ < run_.sheets);
  CommandLast->setEnabled(page_ >= 1 && page_ < run_.sheets);
  TextPage->setEnabled(run_.sheets > 0);
  redraw();
}

// Draws the whole sheet upright, with the printable area as a dashed box. A page outside the run,
// such as page 0 of an empty one, shows only that box.
QImage PrintPreview::renderSheet(int page, double pxPerMm) {
  const QSizeF sheet = sheetMm();
  QImage image(qMax(1, int(std::lround(sheet.width() * pxPerMm))),
               qMax(1, int(std::lround(sheet.height() * pxPerMm))), QImage::Format_RGB32);
  // Points of the text at the page's own resolution.
  const int dotsPerMeter = int(std::lround(pxPerMm * 1000.0));
  // Set before the painter starts, because print takes its dpi from the image: 4 pixels per mm are
  // 4000 per metre, about 102 dpi.
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  // A turned page lies on the portrait sheet with its top edge on the sheet's left edge
  // (counter-clockwise) or on its right edge (clockwise), as the printer turns it.
  if (pageSet_.turned && pageSet_.turn == -90) {
    // The move comes first, as the rotation turns about the moved origin. For a 297 × 210 page the
    // origin goes to the sheet's top right corner; across the page then runs down the sheet.
    painter.translate(pageSet_.pageMm.height() * pxPerMm, 0);
    painter.rotate(90);
  } else if (pageSet_.turned) {
    // Here the origin goes to the bottom left corner, 297 mm down, and across the page runs up the
    // sheet.
    painter.translate(0, pageSet_.pageMm.width() * pxPerMm);
    painter.rotate(-90);
  }
  QPen line(kPrintableLine, 0, Qt::DashLine);
  // Stays one pixel wide at every zoom. Drawn before the marks, so they lie over it.
  line.setCosmetic(true);
  painter.setPen(line);
  const QRectF printable = pageSet_.printableMm;
  painter.drawRect(QRectF(printable.topLeft() * pxPerMm, printable.size() * pxPerMm));
  shownTexts_.clear();
  if (page >= 1 && page <= run_.sheets) {
    SheetMarks marks;
    runSheetMarks(run_, page, marks);
    device_->beginPage(&painter, pxPerMm);
    drawSheet(*device_, offsets_, run_.font, marks);
    device_->endPage();
    shownTexts_ = device_->pageTexts();
    ++drawn_;
  }
  // The painter must let go of the image before it is returned.
  painter.end();
  return image;
}

void PrintPreview::redraw() {
  // Drawn in the screen's own pixels and shown at its logical size.
  const double ratio = qMax(1.0, devicePixelRatioF());
  // At a ratio of 2, 3 pixels per mm become 6: a 210 mm sheet is drawn 1260 pixels wide and shown
  // 630 wide.
  QImage image = renderSheet(page_, pxPerMm_ * ratio);
  image.setDevicePixelRatio(ratio);
  shown_ = image;
  PicturePage->setPixmap(QPixmap::fromImage(image));
  PicturePage->resize(image.deviceIndependentSize().toSize());
}

void PrintPreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (fit_ && Area) {
    const double fit = fitPixelsPerMm();
    // Skips drawing when the scale stays the same, as when a window limited by its height is only
    // made wider.
    if (std::abs(fit - pxPerMm_) > 1e-6) {
      pxPerMm_ = fit;
      redraw();
    }
  }
}

void PrintPreview::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The native window exists only once the dialog is being shown, so the connection is made here,
  // and the flag keeps later shows from adding another.
  if (!followsScreen_ && windowHandle()) {
    // Moved to a screen of another scale: drawn again for its pixels.
    followsScreen_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] { redraw(); });
  }
  // The view has its real size by now, so the scale guessed in the constructor is replaced.
  if (fit_) zoomToFit();
  else redraw();
}

bool PrintPreview::pageKey(const QKeyEvent* event) {
  // The keypad flag is dropped so that the paging keys on the numeric keypad work too; with Shift,
  // Ctrl or Alt the key is left alone.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  switch (event->key()) {
    case Qt::Key_PageDown: showPage(page_ + 1); return true;
    case Qt::Key_PageUp: showPage(page_ - 1); return true;
    case Qt::Key_Home: showPage(1); return true;
    case Qt::Key_End: showPage(run_.sheets); return true;
    default: return false;
  }
}

bool PrintPreview::eventFilter(QObject* watched, QEvent* event) {
  // Accepting ShortcutOverride makes Qt deliver the key as a normal press instead of a shortcut.
  // The page turns only on KeyPress, or one stroke would turn two pages.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool paging = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                        (key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp ||
                         key->key() == Qt::Key_Home || key->key() == Qt::Key_End);
    if (paging) {
      if (event->type() == QEvent::KeyPress) pageKey(key);
      event->accept();
      // Ends the event here, so the page box does not step and the scroll area does not scroll.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Handles keys that reach the dialog itself. The others go on to QDialog, which closes on Escape.
void PrintPreview::keyPressEvent(QKeyEvent* event) {
  if (!pageKey(event)) QDialog::keyPressEvent(event);
}

}  // namespace jx

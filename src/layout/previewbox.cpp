/*
 * Shows a white sheet with a sunken border and, inside it, a grid that is drawn into a pixmap and
 * copied from there at each repaint. The millimetre setters store their value and derive the pixel
 * geometry of both widgets anew, so rounding does not build up over many moves. The inner widget
 * accepts drags of the number label and reports a drop through the box's signal.
 */
#include "layout/previewbox.h"

#include "common/units.h"
#include "layout/numberlabel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <qdrawutil.h>
#include <cmath>

namespace jx {

namespace {
constexpr int kBorderPx = 2;
}  // namespace

// The inner area of the preview: shows the persistent background and takes label drops.
class PreviewInner : public QWidget {
 public:
  explicit PreviewInner(PreviewBox* box) : QWidget(box), box_(box) {
    setObjectName(QStringLiteral("Picture1_inner"));
    setAcceptDrops(true);
    // Qt does not erase the background of an opaque widget, so paintEvent has to cover the whole
    // exposed rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    // White goes first because the pixmap is null, and paints nothing, until the grid has been
    // drawn.
    p.fillRect(e->rect(), Qt::white);
    // Source and target are the same rectangle, so the grid is neither scaled nor shifted when the
    // sheet changes size.
    p.drawPixmap(e->rect(), box_->background_, e->rect());
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasFormat(kNumberLabelMime)) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (e->mimeData()->hasFormat(kNumberLabelMime)) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    if (!e->mimeData()->hasFormat(kNumberLabelMime)) return;
    e->acceptProposedAction();
    QPointF p = e->position();
    // The position counts from the inner area's corner, so the border is not part of the
    // millimetres sent.
    emit box_->labelDropped(pxToMm(p.x()), pxToMm(p.y()));
  }

 private:
  PreviewBox* box_;
};

PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Picture1"));
  inner_ = new PreviewInner(this);
  inner_->move(kBorderPx, kBorderPx);
}

double PreviewBox::borderMm() { return pxToMm(kBorderPx); }

void PreviewBox::setLeftMm(float mm) {
  left_ = mm;
  updateGeometryPx();
}
void PreviewBox::setTopMm(float mm) {
  top_ = mm;
  updateGeometryPx();
}
void PreviewBox::setOuterWidthMm(float mm) {
  width_ = mm;
  updateGeometryPx();
}
void PreviewBox::setOuterHeightMm(float mm) {
  height_ = mm;
  updateGeometryPx();
}

void PreviewBox::updateGeometryPx() {
  int x = int(std::lround(mmToPx(left_)));
  int y = int(std::lround(mmToPx(top_)));
  // At least the two borders, so that the inner size cannot turn negative: a width of 0 gives w =
  // 4 and an inner width of 0.
  int w = std::max(2 * kBorderPx, int(std::lround(mmToPx(width_))));
  int h = std::max(2 * kBorderPx, int(std::lround(mmToPx(height_))));
  setGeometry(x, y, w, h);
  inner_->setGeometry(kBorderPx, kBorderPx, w - 2 * kBorderPx, h - 2 * kBorderPx);
}

void PreviewBox::drawPersistentGrid() {
  // Drawn while the sheet is 297 x 297 mm, so every smaller sheet shows its top-left part.
  QSize size = inner_->size();
  background_ = QPixmap(size);
  background_.fill(Qt::white);
  QPainter p(&background_);
  QPen pen(QColor(128, 128, 128));
  pen.setStyle(Qt::DotLine);
  // Width 0 is Qt's cosmetic pen, one pixel wide at whatever scale.
  pen.setWidth(0);
  p.setPen(pen);
  const double end = mmToPx(297.0);
  for (int d = 0; d <= 297; d += 5) {
    // Each line is rounded from its own millimetre value; adding up a rounded 5 mm step would let
    // the error grow across the sheet.
    double v = std::round(mmToPx(d));
    p.drawLine(QPointF(0, v), QPointF(end, v));
    p.drawLine(QPointF(v, 0), QPointF(v, end));
  }
  ++gridDraws_;
}

void PreviewBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  qDrawShadePanel(&p, rect(), palette(), true, kBorderPx);
}

}  // namespace jx

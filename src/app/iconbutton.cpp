#include "app/iconbutton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace jx {

IconButton::IconButton(int index, const QString& svgResource, const QString& toolTip, QWidget* parent)
    : QWidget(parent), index_(index), svg_(new QSvgRenderer(svgResource, this)) {
  setObjectName(QStringLiteral("CommandOption_%1").arg(index));
  setToolTip(toolTip);
  setFixedSize(48, 48);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x40, 0x40, 0x40));
  if (svg_->isValid()) svg_->render(&p, QRectF(rect()));
}

// Pressing takes the mouse until the release (Qt's implicit grab), so the release comes here
// wherever the pointer is.
void IconButton::mousePressEvent(QMouseEvent* e) { e->accept(); }

void IconButton::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  emit released(index_);
}

void IconButton::mouseMoveEvent(QMouseEvent* e) {
  // While a button is held the icon keeps the mouse; a hover is a move over the icon itself.
  if (rect().contains(e->position().toPoint())) emit hovered(index_);
}

MaskShape::MaskShape(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  resize(41, 33);  // 615 x 495 twips in the design
  hide();
}

void MaskShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  p.fillRect(rect(), QColor(255, 255, 128));
}

}  // namespace jx

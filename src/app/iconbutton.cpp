#include "app/iconbutton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace jx {

namespace {
// The light green of the band's texts: the focus frame reads on the dark icon as they do.
const QColor kFocusFrame(0xC0, 0xFF, 0xC0);
}  // namespace

IconButton::IconButton(int index, const QString& svgResource, const QString& toolTip, QWidget* parent)
    : QWidget(parent), index_(index), svg_(new QSvgRenderer(svgResource, this)) {
  setObjectName(QStringLiteral("CommandOption_%1").arg(index));
  setToolTip(toolTip);
  setFixedSize(48, 48);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Reached by Tab, not taken by a click: a click runs the command and leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x40, 0x40, 0x40));
  if (svg_->isValid()) svg_->render(&p, QRectF(rect()));
  if (hasFocus()) {
    // A dotted frame just inside the edge, clear of the symbol.
    QPen pen(kFocusFrame, 2, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
  }
}

void IconButton::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  update();
}

void IconButton::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  keyDown_ = false;
  update();
}

// Space and Enter act as a release of a mouse button does: Space on its release, as a push button
// does, Enter at once.
void IconButton::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Space:
      if (!e->isAutoRepeat()) keyDown_ = true;
      e->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      e->accept();
      if (!e->isAutoRepeat()) emit released(index_);
      return;
    default:
      QWidget::keyPressEvent(e);
  }
}

void IconButton::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
    e->accept();
    if (keyDown_) {
      keyDown_ = false;
      emit released(index_);
    }
    return;
  }
  QWidget::keyReleaseEvent(e);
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

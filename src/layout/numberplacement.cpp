/*
 * Keeps the two position boxes and the number label on the preview in step. An edit of a box goes
 * through placeCorrection, which either has one box rewritten or lets the label move. A press on
 * the label stores the grab offset, and the drop turns the pointer's place into box texts, so a
 * dragged number passes the same check as a typed one. The boxes count full-size millimetres and
 * the preview half of them, hence the factors of 2.
 */
#include "layout/numberplacement.h"

#include "app/form1.h"
#include "common/numtext.h"
#include "common/units.h"
#include "layout/numberlabel.h"
#include "layout/previewbox.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QTimer>

namespace jx {

NumberPlacement::NumberPlacement(Form1& form) : QObject(nullptr), form_(form) {
  for (int i = 0; i < 2; ++i) {
    connect(form.TextLIchi[i], &QLineEdit::textChanged, this, [this, i] { TextLIchi_Change(i); });
    form.TextLIchi[i]->installEventFilter(this);
  }
  form.TextStart->installEventFilter(this);
  form.TextStep->installEventFilter(this);
  form.TextMai->installEventFilter(this);
  connect(form.LabelNo, &NumberLabel::mouseDown, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers, double x, double y) { LabelNo_MouseDown(b, x, y); });
  connect(form.Picture1, &PreviewBox::labelDropped, this, [this](double x, double y) { Picture1_DragDrop(x, y); });
  // A short drag can end with the pointer still over the label, so the label takes drops too;
  // eventFilter hands them to LabelNo_DragDrop.
  form.LabelNo->setAcceptDrops(true);
  form.LabelNo->installEventFilter(this);
}

std::optional<PlaceCorrection> placeCorrection(const QString& xText, const QString& yText, QSizeF innerMm,
                                               QSizeF numberMm) {
  const qint16 x = clampInt16(valOf(xText));
  const qint16 y = clampInt16(valOf(yText));
  const float wi = float(innerMm.width()), hi = float(innerMm.height());
  const float lw = float(numberMm.width()), lh = float(numberMm.height());
  // The left edge is what is tested: with a preview sheet 105 mm wide and a number 20 mm wide, X
  // 300 is above 210 and becomes 170, while X 200 stays.
  if (x > 2 * wi) return PlaceCorrection{0, numberText(2 * wi - 2 * lw)};
  if (y > 2 * hi) return PlaceCorrection{1, numberText(2 * hi - 2 * lh)};
  if (x < 0) return PlaceCorrection{0, QStringLiteral("0")};
  if (y < 0) return PlaceCorrection{1, QStringLiteral("0")};
  return std::nullopt;
}

// The index is not used, since both boxes are read again. A correction's setText runs this anew
// before it returns, and that inner call corrects further or moves the label.
void NumberPlacement::TextLIchi_Change(int) {
  // Each write below changes a box and so runs this again; a bound keeps a fault from looping.
  if (depth_ > 16) return;
  ++depth_;
  const std::optional<PlaceCorrection> correction =
      placeCorrection(form_.TextLIchi[0]->text(), form_.TextLIchi[1]->text(),
                      QSizeF(form_.Picture1->innerWidthMm(), form_.Picture1->innerHeightMm()),
                      QSizeF(form_.LabelNo->widthMm(), form_.LabelNo->heightMm()));
  if (correction) {
    form_.TextLIchi[correction->box]->setText(correction->text);
  } else {
    form_.LabelNo->setLeftMm(float(clampInt16(valOf(form_.TextLIchi[0]->text()))) / 2);
    form_.LabelNo->setTopMm(float(clampInt16(valOf(form_.TextLIchi[1]->text()))) / 2);
  }
  --depth_;
}

// The offset must be stored before startDrag, because the drop is handled, and reads it, while
// exec is still running.
void NumberPlacement::LabelNo_MouseDown(Qt::MouseButton, double xTwips, double yTwips, bool realDrag) {
  grabX_ = float(xTwips * kLabelTwipsToMm);
  grabY_ = float(yTwips * kLabelTwipsToMm);
  if (realDrag) startDrag();
}

// Pointer less grab offset is the label's corner, doubled for the box: a drop at 60 mm with a grab
// of 4 gives 112.
void NumberPlacement::Picture1_DragDrop(double xMm, double yMm) {
  form_.TextLIchi[0]->setText(numberText((float(xMm) - grabX_) * 2.0f));
  form_.TextLIchi[1]->setText(numberText((float(yMm) - grabY_) * 2.0f));
}

// Here the drop point counts from the label's own corner, so the move is drop less grab: a label
// at 10 mm, grabbed at 4 and dropped at 7, gives 20 + 6 = 26.
void NumberPlacement::LabelNo_DragDrop(double xTwips, double yTwips) {
  NumberLabel* label = form_.LabelNo;
  form_.TextLIchi[0]->setText(numberText(double(label->leftMm()) * 2 + (xTwips * kLabelTwipsToMm - double(grabX_)) * 2));
  form_.TextLIchi[1]->setText(numberText(double(label->topMm()) * 2 + (yTwips * kLabelTwipsToMm - double(grabY_)) * 2));
}

void NumberPlacement::startDrag() {
  NumberLabel* label = form_.LabelNo;
  auto* drag = new QDrag(label);
  auto* mime = new QMimeData;
  mime->setData(kNumberLabelMime, QByteArray("LabelNo"));
  drag->setMimeData(mime);
  // An outline of the label follows the pointer; the label stays until the drop.
  QPixmap outline(label->size());
  outline.fill(Qt::transparent);
  {
    // The block ends the painter before the pixmap goes to the drag.
    QPainter p(&outline);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(outline.rect().adjusted(0, 0, -1, -1));
  }
  drag->setPixmap(outline);
  QPointF grabPx(mmToPx(grabX_), mmToPx(grabY_));
  drag->setHotSpot(grabPx.toPoint());
  drag->exec(Qt::MoveAction);
}

bool NumberPlacement::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_.LabelNo) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
      auto* e = static_cast<QDragMoveEvent*>(event);
      if (e->mimeData()->hasFormat(kNumberLabelMime)) {
        e->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      if (e->mimeData()->hasFormat(kNumberLabelMime)) {
        e->acceptProposedAction();
        QPointF p = e->position();
        LabelNo_DragDrop(pxToTwips(p.x()), pxToTwips(p.y()));
        return true;
      }
    }
    return false;
  }
  if (event->type() == QEvent::FocusIn) {
    // The next key typed replaces the whole text. Deferred: a mouse press would undo it.
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box) QTimer::singleShot(0, box, [box] { box->selectAll(); });
  }
  return false;
}

}  // namespace jx

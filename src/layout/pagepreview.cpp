/*
 * Sizes and places the sheet preview and fills it with copies of the number label. PreparePreview
 * lays out the scroll bar and has the grid drawn at its largest size. PlacePreview then reads the
 * chosen paper row, halves its millimetres and either centres the sheet or leaves its top to the
 * scroll bar. ShowItems works from the current geometry of the label and the box, so it has to run
 * again after either has moved. The copies are kept in a pool and hidden, not deleted, when fewer
 * are needed.
 */
#include "layout/pagepreview.h"

#include "app/form1.h"
#include "common/numtext.h"
#include "common/units.h"
#include "layout/extension.h"
#include "layout/imposition.h"
#include "layout/numberlabel.h"
#include "layout/paperpresets.h"
#include "layout/previewbox.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace jx {

PagePreview::PagePreview(Form1& form) : form_(form) {
  QObject::connect(form.VScroll1, &QScrollBar::valueChanged, [this] { VScroll1_Change(); });
}

float PagePreview::freeHeightMm() { return float(Form1::innerHeightMm()) - float(Form1::bandHeightMm()); }

void PagePreview::PreparePreview() {
  QScrollBar* bar = form_.VScroll1;
  const double topMm = 33.867;
  int top = int(std::lround(mmToPx(topMm)));
  int width = tw(255);
  int left = int(std::lround(mmToPx(Form1::innerWidthMm()))) - width;
  int height = int(std::lround(mmToPx(Form1::innerHeightMm()))) - top;
  bar->setGeometry(left, top, width, height);

  PreviewBox* box = form_.Picture1;
  // The box is opened to 297 mm square before the grid is drawn, because the grid's pixmap takes
  // the size the inner area has at that moment.
  box->setOuterWidthMm(297);
  box->setOuterHeightMm(297);
  box->drawPersistentGrid();
}

void PagePreview::PlacePreview() {
  PreviewBox* box = form_.Picture1;
  NumberLabel* label = form_.LabelNo;
  const QString row = form_.ComboP->currentText();
  // Half scale: a row with 210 at position 8 and 297 at position 14 gives w = 105 and h = 148.5.
  const float w = float(valOf(paperField(row, 8, 3)) / 2);
  const float h = float(valOf(paperField(row, 14, 3)) / 2);
  box->setOuterWidthMm(w);
  box->setOuterHeightMm(h);

  // A label whose corner lies beyond a now smaller sheet is pulled back until its far edge meets
  // the inner edge; one that merely hangs over the edge stays where it is.
  if (label->leftMm() > box->innerWidthMm()) label->setLeftMm(box->innerWidthMm() - label->widthMm());
  if (label->topMm() > box->innerHeightMm()) label->setTopMm(box->innerHeightMm() - label->heightMm());

  const float innerWidth = float(Form1::innerWidthMm());
  const float f = freeHeightMm();
  QScrollBar* bar = form_.VScroll1;
  if (h > f) {
    bar->setEnabled(true);
    box->setLeftMm((innerWidth - w) / 2);
    // The 8 is a gap of 4 mm at each end: at value 0 the sheet's top lies 4 mm below the band, and
    // at the maximum its bottom ends 4 mm above the window's inner edge, up to rounding.
    bar->setMaximum(int(roundHalfEven(double(h - f + 8))));
    // A changed value runs VScroll1_Change through the signal, but a bar already at 0 sends none,
    // so the direct call below is what places the sheet then.
    if (bar->value() != 0) bar->setValue(0);
    VScroll1_Change();
  } else {
    bar->setEnabled(false);
    box->setLeftMm((innerWidth - w) / 2);
    box->setTopMm((f - h) / 2 + float(Form1::bandHeightMm()));
  }
}

void PagePreview::VScroll1_Change() {
  form_.Picture1->setTopMm(float(Form1::bandHeightMm()) - float(form_.VScroll1->value()) + 4.0f);
}

int PagePreview::ShowItems(const LayoutExtension& ext) {
  NumberLabel* label = form_.LabelNo;
  PreviewBox* box = form_.Picture1;
  const float innerW = box->innerWidthMm();
  const float innerH = box->innerHeightMm();
  const auto fits = [&](float left, float top, float w, float h) {
    // A thousandth of a millimetre is forgiven, so that float rounding does not reject a label
    // lying exactly on the edge.
    constexpr float slack = 1e-3f;
    return left >= -slack && top >= -slack && left + w <= innerW + slack && top + h <= innerH + slack;
  };
  int used = 0;
  // A copy of the label's look, at `left`, `top` in preview mm, with its own size (points on
  // the paper, 0 the label's). Its size in preview mm is given back.
  const auto place = [&](float left, float top, float points) -> QSizeF {
    // The pool grows only when this pass has used up every copy in it; as children of the inner
    // area the copies are clipped by it.
    if (used == copies_.size()) {
      auto* copy = new QLabel(box->inner());
      copy->setObjectName(QStringLiteral("LabelNoCopy"));
      copy->setAttribute(Qt::WA_TransparentForMouseEvents);  // the label alone is dragged
      copy->setAutoFillBackground(true);
      copy->setBackgroundRole(QPalette::Button);
      copy->setForegroundRole(QPalette::WindowText);
      copy->setMargin(0);
      copy->setIndent(0);
      copy->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      copies_.append(copy);
    }
    QLabel* copy = copies_[used++];
    QFont f = label->font();
    // Type is halved like the sheet: a 12 point stub is shown at 6 points.
    if (points > 0) f.setPointSizeF(points / 2);
    if (copy->font() != f) copy->setFont(f);
    if (copy->palette() != label->palette()) copy->setPalette(label->palette());
    if (copy->text() != label->text()) copy->setText(label->text());
    QSize size = label->size();
    if (points > 0) {
      const QFontMetricsF fm(f);
      // The label's own size does not fit another font size, so the text is measured and rounded
      // up; the minimum of 1 keeps an empty text from giving a width of 0.
      size = QSize(std::max(1, int(std::ceil(fm.horizontalAdvance(label->text())))),
                   std::max(1, int(std::ceil(fm.height()))));
    }
    copy->setGeometry(int(std::lround(mmToPx(left))), int(std::lround(mmToPx(top))),
                      size.width(), size.height());
    copy->show();
    return QSizeF(pxToMm(size.width()), pxToMm(size.height()));
  };

  int off = 0;
  if (!ext.isOff()) {
    const float x0 = label->leftMm(), y0 = label->topMm();
    const int items = ext.items();
    QList<bool> itemFits(items, true);
    for (int k = 0; k < items; ++k) {
      const QPointF d = itemOffset(ext, k);
      // Offsets are in paper millimetres: an item 100 mm to the right lies 50 preview mm from the
      // label.
      const float left = float(x0 + d.x() / 2), top = float(y0 + d.y() / 2);
      // Item 0 is the label itself, so it is checked but not copied.
      const QSizeF s = k == 0 ? QSizeF(label->widthMm(), label->heightMm()) : place(left, top, 0);
      if (!fits(left, top, float(s.width()), float(s.height()))) itemFits[k] = false;
    }
    // Stubs wait for a second pass so that the pool holds the items first, the order itemCopies
    // gives. A stub that sticks out marks its whole item, which counts once however many of its
    // parts do.
    for (int k = 0; k < items; ++k) {
      const QPointF d = itemOffset(ext, k);
      for (const StubStyle& stub : ext.stubs) {
        if (!stub.on) continue;
        const float left = float(x0 + (d.x() + stub.dx) / 2), top = float(y0 + (d.y() + stub.dy) / 2);
        const QSizeF s = place(left, top, stub.fontSize);
        if (!fits(left, top, float(s.width()), float(s.height()))) itemFits[k] = false;
      }
    }
    off = int(itemFits.count(false));
  }
  for (int i = used; i < shown_; ++i) copies_[i]->hide();
  // New child widgets stack above older ones, so the label is brought back over its copies.
  if (used > 0) label->raise();
  shown_ = used;
  return off;
}

QList<QLabel*> PagePreview::itemCopies() const { return copies_.mid(0, shown_); }

}  // namespace jx

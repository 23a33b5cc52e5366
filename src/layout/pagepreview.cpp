#include "layout/pagepreview.h"

#include "app/form1.h"
#include "common/numtext.h"
#include "common/units.h"
#include "layout/numberlabel.h"
#include "layout/paperpresets.h"
#include "layout/previewbox.h"

#include <QComboBox>
#include <QScrollBar>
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
  box->setOuterWidthMm(297);
  box->setOuterHeightMm(297);
  box->drawPersistentGrid();
}

void PagePreview::PlacePreview() {
  PreviewBox* box = form_.Picture1;
  NumberLabel* label = form_.LabelNo;
  const QString row = form_.ComboP->currentText();
  const float w = float(valOf(paperField(row, 8, 3)) / 2);
  const float h = float(valOf(paperField(row, 14, 3)) / 2);
  box->setOuterWidthMm(w);
  box->setOuterHeightMm(h);

  if (label->leftMm() > box->innerWidthMm()) label->setLeftMm(box->innerWidthMm() - label->widthMm());
  if (label->topMm() > box->innerHeightMm()) label->setTopMm(box->innerHeightMm() - label->heightMm());

  const float innerWidth = float(Form1::innerWidthMm());
  const float f = freeHeightMm();
  QScrollBar* bar = form_.VScroll1;
  if (h > f) {
    bar->setEnabled(true);
    box->setLeftMm((innerWidth - w) / 2);
    bar->setMaximum(int(roundHalfEven(double(h - f + 8))));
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

}  // namespace jx

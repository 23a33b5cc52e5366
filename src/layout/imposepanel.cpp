#include "layout/imposepanel.h"

#include "app/form1.h"
#include "common/boxtext.h"
#include "common/numtext.h"
#include "common/units.h"
#include "layout/imposition.h"
#include "layout/numberlabel.h"
#include "layout/pagepreview.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace jx {

namespace {

QLineEdit* numberBox(QWidget* parent, const QString& name, const QString& text, int maxLength) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  guardTextBox(e, BoxKind::Number);
  e->setText(text);
  guardTextBox(e, BoxKind::Number);  // one line; full-width digits typed come in half-width
  e->setFixedWidth(tw(615));
  e->setAlignment(Qt::AlignRight);
  e->setStyleSheet(QStringLiteral(
      "QLineEdit { background: white; color: black; border: 1px solid #7a7a7a; padding: 0px 1px; }"
      "QLineEdit:disabled { background: #f0f0f0; color: #808080; }"));
  return e;
}

QLabel* text(QWidget* parent, const QString& caption) {
  auto* l = new QLabel(caption, parent);
  return l;
}

// A length box read as the print run reads the X and Y boxes.
double lengthOf(const QLineEdit* box) {
  const double v = valOf(box->text());
  return std::isfinite(v) ? qBound(-1000.0, v, 1000.0) : 0.0;
}

// The scroll area gives its widget at least the minimum size hint: here the height every group
// and wrapped message wants at the width it has, so nothing is squeezed below its own height.
class PanelBody : public QWidget {
 public:
  QSize minimumSizeHint() const override {
    QSize m = QWidget::minimumSizeHint();
    if (const QLayout* l = layout())
      m.setHeight(qMax(m.height(), l->hasHeightForWidth() ? l->totalHeightForWidth(width())
                                                            : l->totalSizeHint().height()));
    return m;
  }

 protected:
  // A control that grows or a message that wraps anew: the scroll area fits the body again.
  bool event(QEvent* e) override {
    const bool done = QWidget::event(e);
    if (e->type() == QEvent::LayoutRequest)
      if (QWidget* area = parentWidget() ? parentWidget()->parentWidget() : nullptr)
        QCoreApplication::postEvent(area, new QEvent(QEvent::LayoutRequest));
    return done;
  }
};

}  // namespace

ImposePanel::ImposePanel(Form1& form) : QObject(nullptr), form_(form) {
  QWidget* panel = form.PictureImpose;
  // The groups are taller than the panel once every row and message shows: they scroll under
  // the header, each control at its own height.
  auto* scroll = new QScrollArea(panel);
  scroll->setObjectName(QStringLiteral("ScrollImpose"));
  scroll->setGeometry(0, tw(720), panel->width(), panel->height() - tw(720));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* body = new PanelBody;
  body->setObjectName(QStringLiteral("ImposeBody"));
  body->setAutoFillBackground(false);
  groups_ = new QVBoxLayout(body);
  groups_->setContentsMargins(2, 4, 2, 4);
  groups_->setSpacing(2);

  FrameImpose = new QGroupBox(QStringLiteral("配置"), body);
  FrameImpose->setObjectName(QStringLiteral("FrameImpose"));
  auto* g = new QGridLayout(FrameImpose);
  g->setContentsMargins(6, 4, 6, 6);
  g->setHorizontalSpacing(4);
  g->setVerticalSpacing(4);
  TextCols = numberBox(FrameImpose, QStringLiteral("TextCols"), QStringLiteral("1"), 2);
  TextRows = numberBox(FrameImpose, QStringLiteral("TextRows"), QStringLiteral("1"), 2);
  TextPitch[0] = numberBox(FrameImpose, QStringLiteral("TextPitch_0"), QStringLiteral("0"), 6);
  TextPitch[1] = numberBox(FrameImpose, QStringLiteral("TextPitch_1"), QStringLiteral("0"), 6);
  for (QLineEdit* box : TextPitch) box->setFixedWidth(tw(720));  // six characters, "-102.5"
  TextRows->setFixedWidth(tw(450));                                // two digits
  ComboOrder = new QComboBox(FrameImpose);
  ComboOrder->setObjectName(QStringLiteral("ComboOrder"));
  ComboOrder->addItems({QStringLiteral("用紙ごと"), QStringLiteral("切り重ね")});
  ComboOrder->setToolTip(QStringLiteral("切り重ね：切って重ねると、置き場所ごとの束が連番になります"));
  g->addWidget(text(FrameImpose, QStringLiteral("列")), 0, 0);
  g->addWidget(TextCols, 0, 1);
  g->addWidget(text(FrameImpose, QStringLiteral("行")), 0, 2);
  g->addWidget(TextRows, 0, 3);
  g->addWidget(text(FrameImpose, QStringLiteral("横の間隔")), 1, 0);
  g->addWidget(TextPitch[0], 1, 1);
  g->addWidget(text(FrameImpose, QStringLiteral("mm")), 1, 2);
  g->addWidget(text(FrameImpose, QStringLiteral("縦の間隔")), 2, 0);
  g->addWidget(TextPitch[1], 2, 1);
  g->addWidget(text(FrameImpose, QStringLiteral("mm")), 2, 2);
  g->addWidget(text(FrameImpose, QStringLiteral("番号の順")), 3, 0);
  g->addWidget(ComboOrder, 3, 1, 1, 3);
  g->setColumnStretch(4, 1);
  groups_->addWidget(FrameImpose);

  FrameStub = new QGroupBox(QStringLiteral("控え番号"), body);
  FrameStub->setObjectName(QStringLiteral("FrameStub"));
  auto* s = new QGridLayout(FrameStub);
  s->setContentsMargins(2, 4, 2, 6);
  s->setHorizontalSpacing(2);
  s->setVerticalSpacing(4);
  s->addWidget(text(FrameStub, QStringLiteral("X(mm)")), 0, 1);
  s->addWidget(text(FrameStub, QStringLiteral("Y(mm)")), 0, 2);
  s->addWidget(text(FrameStub, QStringLiteral("サイズ")), 0, 3);
  for (int i = 0; i < 2; ++i) {
    CheckStub[i] = new QCheckBox(QStringLiteral("控え%1").arg(i + 1), FrameStub);
    CheckStub[i]->setObjectName(QStringLiteral("CheckStub_%1").arg(i));
    TextStubX[i] = numberBox(FrameStub, QStringLiteral("TextStubX_%1").arg(i), QStringLiteral("0"), 6);
    TextStubY[i] = numberBox(FrameStub, QStringLiteral("TextStubY_%1").arg(i), QStringLiteral("0"), 6);
    TextStubSize[i] = numberBox(FrameStub, QStringLiteral("TextStubSize_%1").arg(i), QString(), 3);
    TextStubSize[i]->setPlaceholderText(QStringLiteral("同じ"));
    TextStubSize[i]->setToolTip(QStringLiteral("文字サイズ(pt)。空欄は番号と同じ"));
    for (QLineEdit* box : {TextStubX[i], TextStubY[i], TextStubSize[i]}) {
      // Wide enough for an offset such as "-12.5", sign and all.
      box->setFixedWidth(box == TextStubSize[i] ? tw(480) : tw(585));
      box->setEnabled(false);
    }
    s->addWidget(CheckStub[i], i + 1, 0);
    s->addWidget(TextStubX[i], i + 1, 1);
    s->addWidget(TextStubY[i], i + 1, 2);
    s->addWidget(TextStubSize[i], i + 1, 3);
  }
  s->setColumnStretch(4, 1);
  groups_->addWidget(FrameStub);

  LabelFit = new QLabel(body);
  LabelFit->setObjectName(QStringLiteral("LabelFit"));
  LabelFit->setWordWrap(true);
  groups_->addWidget(LabelFit);
  groups_->addStretch(1);
  scroll->setWidget(body);

  const auto changed = [this] { ImposeControls_Change(); };
  for (QLineEdit* box : {TextCols, TextRows, TextPitch[0], TextPitch[1]})
    connect(box, &QLineEdit::textChanged, this, changed);
  connect(TextCols, &QLineEdit::editingFinished, this, [this] { normaliseCount(TextCols, kMostColumns); });
  connect(TextRows, &QLineEdit::editingFinished, this, [this] { normaliseCount(TextRows, kMostRows); });
  connect(ComboOrder, &QComboBox::currentIndexChanged, this, changed);
  for (int i = 0; i < 2; ++i) {
    connect(CheckStub[i], &QCheckBox::toggled, this, [this, i](bool on) {
      for (QLineEdit* box : {TextStubX[i], TextStubY[i], TextStubSize[i]}) box->setEnabled(on);
      ImposeControls_Change();
    });
    for (QLineEdit* box : {TextStubX[i], TextStubY[i], TextStubSize[i]})
      connect(box, &QLineEdit::textChanged, this, changed);
  }
  // The items are placed from the number label and clipped by the sheet.
  connect(form.LabelNo, &NumberLabel::changed, this, changed);
  connect(form.ComboP, &QComboBox::currentIndexChanged, this, changed);
  ImposeControls_Change();
}

void ImposePanel::addGroup(QGroupBox* group) {
  groups_->insertWidget(groups_->indexOf(LabelFit), group);
}

void ImposePanel::normaliseCount(QLineEdit* box, int most) {
  const QString shown = QString::number(qBound(1, int(clampInt16(valOf(box->text()))), most));
  if (box->text() != shown) box->setText(shown);
}

LayoutExtension ImposePanel::extension() const {
  LayoutExtension ext;
  ext.columns = qBound(1, int(clampInt16(valOf(TextCols->text()))), kMostColumns);
  ext.rows = qBound(1, int(clampInt16(valOf(TextRows->text()))), kMostRows);
  ext.pitchX = lengthOf(TextPitch[0]);
  ext.pitchY = lengthOf(TextPitch[1]);
  ext.cutAndStack = ComboOrder->currentIndex() == 1;
  for (int i = 0; i < 2; ++i) {
    StubStyle& stub = ext.stubs[i];
    stub.on = CheckStub[i]->isChecked();
    stub.dx = lengthOf(TextStubX[i]);
    stub.dy = lengthOf(TextStubY[i]);
    const double size = valOf(TextStubSize[i]->text());
    stub.fontSize = std::isfinite(size) ? float(qBound(0.0, size, 300.0)) : 0.0f;
  }
  ext.barcode = barcode_;
  return ext;
}

void ImposePanel::setExtension(const LayoutExtension& ext) {
  // One refresh at the end, not one per control.
  setting_ = true;
  TextCols->setText(QString::number(ext.columns));
  TextRows->setText(QString::number(ext.rows));
  TextPitch[0]->setText(numberText(ext.pitchX));
  TextPitch[1]->setText(numberText(ext.pitchY));
  ComboOrder->setCurrentIndex(ext.cutAndStack ? 1 : 0);
  for (int i = 0; i < 2; ++i) {
    const StubStyle& stub = ext.stubs[i];
    CheckStub[i]->setChecked(stub.on);
    TextStubX[i]->setText(numberText(stub.dx));
    TextStubY[i]->setText(numberText(stub.dy));
    TextStubSize[i]->setText(stub.fontSize > 0 ? numberText(stub.fontSize) : QString());
  }
  barcode_ = ext.barcode;
  setting_ = false;
  ImposeControls_Change();
}

void ImposePanel::setBarcode(const BarcodeStyle& style) {
  barcode_ = style;
  ImposeControls_Change();
}

void ImposePanel::ImposeControls_Change() {
  if (setting_) return;
  const LayoutExtension ext = extension();
  offSheet_ = form_.preview().ShowItems(ext);
  if (ext.isOff()) {
    LabelFit->setText(QStringLiteral("１枚に番号１つ"));
    LabelFit->setStyleSheet(QString());
  } else if (offSheet_ == 0) {
    LabelFit->setText(QStringLiteral("１枚に %1 個、すべて用紙に収まります").arg(ext.items()));
    LabelFit->setStyleSheet(QString());
  } else {
    LabelFit->setText(QStringLiteral("１枚に %1 個のうち %2 個が用紙からはみ出します")
                          .arg(ext.items()).arg(offSheet_));
    LabelFit->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
  }
  emit extensionChanged();
}

}  // namespace jx

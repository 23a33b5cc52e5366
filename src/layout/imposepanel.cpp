/*
 * Builds the imposition controls in a scrolling panel, turns them into a LayoutExtension and
 * checks whether the items fit the sheet. A change runs through ImposeControls_Change: the preview
 * shows the items, extensionChanged lets the barcode group hand back its parts, and updateCheck
 * judges number, stubs and barcodes together. The barcode style is merely held here, while the
 * other values live in the controls and are read anew each time. While setExtension fills the
 * controls, a flag holds the refresh back until all of them are set. confirmPrint asks the user
 * according to the latest check.
 */
#include "layout/imposepanel.h"

#include "app/form1.h"
#include "app/messageboxes.h"
#include "common/boxtext.h"
#include "common/numtext.h"
#include "common/units.h"
#include "layout/imposition.h"
#include "layout/layoutparts.h"
#include "layout/numberlabel.h"
#include "layout/pagepreview.h"
#include "layout/previewbox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace jx {

namespace {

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
    // QWidget handles the event first. The direct parent is the scroll area's viewport and its
    // parent the area itself; there is neither until setWidget. The request is posted, not sent,
    // so the area lays out after this event is done.
    const bool done = QWidget::event(e);
    if (e->type() == QEvent::LayoutRequest)
      if (QWidget* area = parentWidget() ? parentWidget()->parentWidget() : nullptr)
        QCoreApplication::postEvent(area, new QEvent(QEvent::LayoutRequest));
    return done;
  }
};

}  // namespace

PanelNumberValidator::PanelNumberValidator(Form form, QObject* parent)
    : BoxTextValidator(BoxKind::Number, parent), form_(form) {}

// Runs on copies, since the base validator may rewrite text and cursor; they are written back only
// when the form allows the result. Half-typed text such as "-" or "1." is Acceptable, so typing is
// not interrupted and readers must cope with it. "-1.5" passes as Length, but not as Size, which
// has no sign, nor as Count, which takes digits only.
QValidator::State PanelNumberValidator::validate(QString& input, int& pos) const {
  QString text = input;
  int at = pos;
  BoxTextValidator::validate(text, at);
  static const QRegularExpression count(QStringLiteral("^[0-9]*$"));
  static const QRegularExpression size(QStringLiteral("^[0-9]*\\.?[0-9]*$"));
  static const QRegularExpression length(QStringLiteral("^[+-]?[0-9]*\\.?[0-9]*$"));
  const QRegularExpression& allowed = form_ == Form::Count ? count : form_ == Form::Size ? size : length;
  if (!allowed.match(text).hasMatch()) return Invalid;
  input = text;
  pos = at;
  return Acceptable;
}

QLineEdit* panelNumberBox(QWidget* parent, const QString& name, PanelNumberValidator::Form form,
                          int maxLength) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  e->setValidator(new PanelNumberValidator(form, e));
  e->setAlignment(Qt::AlignRight);
  e->setStyleSheet(QStringLiteral(
      "QLineEdit { background: white; color: black; border: 1px solid #7a7a7a; padding: 0px 1px; }"
      "QLineEdit:disabled { background: #f0f0f0; color: #808080; }"));
  return e;
}

namespace {

QLineEdit* numberBox(QWidget* parent, const QString& name, const QString& text, int maxLength,
                     PanelNumberValidator::Form form = PanelNumberValidator::Form::Length) {
  QLineEdit* e = panelNumberBox(parent, name, form, maxLength);
  e->setText(text);
  e->setFixedWidth(tw(615));
  return e;
}

}  // namespace

ImposePanel::ImposePanel(Form1& form) : QObject(nullptr), form_(form) {
  QWidget* panel = form.PictureImpose;
  // The groups are taller than the panel once every row and message shows: they scroll under
  // the header, each control at its own height.
  auto* scroll = new QScrollArea(panel);
  scroll->setObjectName(QStringLiteral("ScrollImpose"));
  scroll->setGeometry(0, tw(720), panel->width(), panel->height() - tw(720));
  scroll->setFrameShape(QFrame::NoFrame);
  // The area sizes the body itself but keeps it at least at its minimum size hint, which is why
  // PanelBody computes one.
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
  using Form = PanelNumberValidator::Form;
  TextCols = numberBox(FrameImpose, QStringLiteral("TextCols"), QStringLiteral("1"), 2, Form::Count);
  TextRows = numberBox(FrameImpose, QStringLiteral("TextRows"), QStringLiteral("1"), 2, Form::Count);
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
    TextStubSize[i] = numberBox(FrameStub, QStringLiteral("TextStubSize_%1").arg(i), QString(), 3, Form::Size);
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
  for (QLineEdit* box : {TextPitch[0], TextPitch[1]})
    connect(box, &QLineEdit::textChanged, this, changed);
  connect(TextCols, &QLineEdit::textChanged, this, [this] {
    countChanged(TextCols, kMostColumns, columnsWere_, TextPitch[0], true);
  });
  connect(TextRows, &QLineEdit::textChanged, this, [this] {
    countChanged(TextRows, kMostRows, rowsWere_, TextPitch[1], false);
  });
  // The text is put right only when the user leaves the box or presses Enter; until then a passing
  // state such as an empty box is clamped for the layout but left as typed.
  connect(TextCols, &QLineEdit::editingFinished, this, [this] { normaliseCount(TextCols, kMostColumns); });
  connect(TextRows, &QLineEdit::editingFinished, this, [this] { normaliseCount(TextRows, kMostRows); });
  connect(ComboOrder, &QComboBox::currentIndexChanged, this, changed);
  for (int i = 0; i < 2; ++i) {
    // Also fires while setExtension sets the check; then only the enabling takes effect, as the
    // refresh is held back.
    connect(CheckStub[i], &QCheckBox::toggled, this, [this, i](bool on) {
      for (QLineEdit* box : {TextStubX[i], TextStubY[i], TextStubSize[i]}) box->setEnabled(on);
      ImposeControls_Change();
    });
    for (QLineEdit* box : {TextStubX[i], TextStubY[i], TextStubSize[i]})
      connect(box, &QLineEdit::textChanged, this, changed);
  }
  // The items are placed from the number label and clipped by the sheet.
  connect(form.LabelNo, &NumberLabel::changed, this, changed);
  connect(form.ComboP, &QComboBox::currentIndexChanged, this, [this] {
    keepSheetBeside();
    ImposeControls_Change();
  });
  panel->installEventFilter(this);
  ImposeControls_Change();
}

// Showing or hiding the panel decides where the sheet may stand. The event is only watched: the
// base class's result lets it go on to the panel.
bool ImposePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_.PictureImpose && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
    keepSheetBeside();
  return QObject::eventFilter(watched, event);
}

// Centres the sheet unless the open panel would cover it. In a 200 mm window a 100 mm sheet starts
// at 50; with the panel's right edge at 60 mm it starts at 61.
void ImposePanel::keepSheetBeside() {
  PreviewBox* box = form_.Picture1;
  // The paper list's place for it: centred across the window.
  const float centred = (float(Form1::innerWidthMm()) - box->outerWidthMm()) / 2;
  float left = centred;
  if (form_.PictureImpose->isVisibleTo(&form_)) {
    constexpr float kGapMm = 1.0f;
    left = qMax(left, float(pxToMm(form_.PictureImpose->geometry().right() + 1)) + kGapMm);
  }
  if (box->leftMm() != left) box->setLeftMm(left);
}

// Inserts above LabelFit, so the fit message stays below the groups and these appear in the order
// they are added. The layout gives the group its parent.
void ImposePanel::addGroup(QGroupBox* group) {
  groups_->insertWidget(groups_->indexOf(LabelFit), group);
}

// Suggests a spacing when a count goes from one to several and the spacing is still 0; a spacing
// already set is left alone. The old count is replaced before the spacing is written, as that
// already triggers a refresh. Values coming from setExtension get no suggestion, so a stored 0
// stays 0.
void ImposePanel::countChanged(QLineEdit* box, int most, int& was, QLineEdit* pitch, bool across) {
  const int now = qBound(1, int(clampInt16(valOf(box->text()))), most);
  const int before = was;
  was = now;
  if (!setting_ && before <= 1 && now > 1 && valOf(pitch->text()) == 0) {
    // Items side by side without touching: the first item's own size and a gap.
    const QSizeF size = itemExtent(parts_, 0);
    // The parts still come from the last check, made before this change. An extent with gap of
    // 25.2 mm gives 26: rounding up keeps the gap at least as wide as asked.
    const double step = std::ceil((across ? size.width() : size.height()) + kItemGapMm);
    pitch->setText(numberText(step));  // its handler refreshes the preview
  }
  ImposeControls_Change();
}

// Clamps as extension() does, so the layout stays the same and only the text is put right: "0"
// becomes "1".
void ImposePanel::normaliseCount(QLineEdit* box, int most) {
  const QString shown = QString::number(qBound(1, int(clampInt16(valOf(box->text()))), most));
  if (box->text() != shown) box->setText(shown);
}

// Counts are clamped here as well, because a box may hold an empty or too large number while the
// user types. The barcode is the one value not read from a control of this class.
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
    // A size of 0 is shown as a blank box, so the placeholder tells the user it is the same as the
    // number's.
    TextStubSize[i]->setText(stub.fontSize > 0 ? numberText(stub.fontSize) : QString());
  }
  barcode_ = ext.barcode;
  columnsWere_ = ext.columns;
  rowsWere_ = ext.rows;
  // Has to be cleared before the call, which returns at once while it is set.
  setting_ = false;
  ImposeControls_Change();
}

// BarcodeGroup answers the resulting signal with RefreshPreview, which stores nothing back when
// its controls already hold this style, so a change made there does not loop.
void ImposePanel::setBarcode(const BarcodeStyle& style) {
  barcode_ = style;
  ImposeControls_Change();
}

// The order matters: the group's slot runs during the emit, so the barcode parts are up to date
// when updateCheck reads them. The check is also called here because nothing may be listening yet,
// as in the constructor.
void ImposePanel::ImposeControls_Change() {
  if (setting_) return;
  form_.preview().ShowItems(extension());
  emit extensionChanged();  // the barcode group gives its symbols back
  updateCheck();
}

// Checks on its own because the symbols can change without a change in this panel, for instance
// when the start number is edited.
void ImposePanel::setBarcodeParts(const QList<ItemPart>& parts) {
  barcodeParts_ = parts;
  if (!setting_) updateCheck();
}

void ImposePanel::updateCheck() {
  const LayoutExtension ext = extension();
  // The parts as the preview shows them, in mm on the sheet (the preview is at half size).
  const NumberLabel* label = form_.LabelNo;
  // Built even for a single item, which is not checked: countChanged takes the spacing it suggests
  // from the extent of item 0.
  parts_ = numberAndStubParts(ext, QPointF(label->leftMm(), label->topMm()),
                              QSizeF(label->widthMm(), label->heightMm()), label->font(), label->text());
  if (ext.barcode.kind != BarcodeKind::None)
    for (const ItemPart& p : barcodeParts_)
      if (p.item < ext.items()) parts_.append(p);

  if (ext.isOff()) {
    // One number per sheet: as without the extension, nothing is checked.
    check_ = LayoutCheck{};
    check_.items = 1;
    LabelFit->setText(QStringLiteral("１枚に番号１つ"));
    LabelFit->setStyleSheet(QString());
    return;
  }
  // The preview is at half scale: an inner width of 105 mm stands for a 210 mm sheet.
  const QSizeF sheet(form_.Picture1->innerWidthMm() * 2.0, form_.Picture1->innerHeightMm() * 2.0);
  check_ = checkLayout(parts_, ext.items(), sheet);
  LabelFit->setText(layoutCheckText(check_));
  LabelFit->setStyleSheet(check_.ok() ? QString() : QStringLiteral("QLabel { color: #c00000; }"));
}

// Relies on the check left by the latest refresh and does not run a new one. Without a problem it
// agrees without asking; otherwise only Yes lets the printing go on.
bool ImposePanel::confirmPrint(QWidget* parent) {
  if (check_.ok()) return true;
  return showMessage(parent, layoutCheckText(check_) + QStringLiteral("\nこのまま印刷しますか？"),
                     MsgIcon::Warning, MsgButtons::YesNo, QStringLiteral("印刷")) == MsgAnswer::Yes;
}

}  // namespace jx

/*
 * Turns the barcode controls of the 面付け panel into a BarcodeStyle and draws the resulting symbols
 * over the preview sheet. A change in a control goes to ImposePanel, which holds the style in
 * effect; its extensionChanged signal comes back to RefreshPreview, which encodes the first
 * sheet's number texts, passes the symbols to the overlay and returns their parts to the panel for
 * its layout check. Values put into the panel from outside reach the controls by the same signal.
 * A flag silences the handlers while the controls are being filled.
 */
#include "layout/barcodegroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <cmath>
#include <optional>

#include "app/form1.h"
#include "common/boxtext.h"
#include "common/numtext.h"
#include "common/units.h"
#include "layout/imposepanel.h"
#include "layout/imposition.h"
#include "layout/layoutparts.h"
#include "layout/numberlabel.h"
#include "layout/numbertext.h"
#include "layout/previewbox.h"
#include "layout/swatch.h"

namespace jx {

namespace {

QLineEdit* lengthBox(QWidget* parent, const QString& name,
                     PanelNumberValidator::Form form = PanelNumberValidator::Form::Length) {
  QLineEdit* e = panelNumberBox(parent, name, form, 6);
  e->setFixedWidth(tw(540));
  return e;
}

const QString kBoxStyle = QStringLiteral(
    "QLineEdit { background: white; color: black; border: 1px solid #7a7a7a; padding: 0px 1px; }"
    "QLineEdit:disabled { background: #f0f0f0; color: #808080; }");
// Padding and border width are those of the normal style, so the text does not shift when a box
// turns red. The disabled rule is the same too, so the red goes once the kind stops using the box.
const QString kRefusedBoxStyle = QStringLiteral(
    "QLineEdit { background: #ffe0e0; color: black; border: 1px solid #c00000; padding: 0px 1px; }"
    "QLineEdit:disabled { background: #f0f0f0; color: #808080; }");

// An offset beyond the limits is pulled to the nearer one, and a value that is not finite counts
// as 0; the box keeps its text. With limits of ±1000, "-2500" gives -1000.
double lengthOf(const QLineEdit* box, double lo, double hi) {
  const double v = valOf(box->text());
  return std::isfinite(v) ? qBound(lo, v, hi) : 0.0;
}

// How far the symbol may lie from its number, in mm.
constexpr double kMostOffset = 1000;

// A size box's value when the symbol can be printed at it.
std::optional<double> sizeOf(const QLineEdit* box, double least, double most) {
  // Unlike an offset, a size out of range is not clamped but reported as missing, so the caller
  // can keep the size in effect. For the narrowest bar "0.05" lies under 0.1 and gives nothing,
  // while "0.1" itself is taken.
  const double v = valOf(box->text());
  if (box->text().trimmed().isEmpty() || !std::isfinite(v) || v < least || v > most) return std::nullopt;
  return v;
}

// The sizes the style holds, for the note beside a refused box.
QString sizesInEffect(const BarcodeStyle& s) {
  if (s.kind == BarcodeKind::Qr) return QStringLiteral("QR %1 mm").arg(numberText(s.size));
  return QStringLiteral("細バー %1 mm、高さ %2 mm").arg(numberText(s.module), numberText(s.height));
}

}  // namespace

BarcodePreview::BarcodePreview(QWidget* previewInner) : QWidget(previewInner) {
  setObjectName(QStringLiteral("PictureBarcode"));
  setAttribute(Qt::WA_TransparentForMouseEvents);  // drops and drags go to the sheet and label
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(previewInner->rect());
}

void BarcodePreview::setItems(const QList<Item>& items, bool humanText, const QColor& colour) {
  items_ = items;
  humanText_ = humanText;
  colour_ = colour;
  if (parentWidget() && geometry() != parentWidget()->rect()) setGeometry(parentWidget()->rect());
  update();
}

void BarcodePreview::paintEvent(QPaintEvent*) {
  if (items_.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Preview millimetres; the symbols are in paper millimetres, at half scale here.
  p.scale(mmToPx(1), mmToPx(1));
  QFont font(kBarcodeTextFont);
  font.setPointSizeF(kBarcodeTextPoints / 2.0);
  for (const Item& it : items_) {
    p.save();
    // The place is in preview mm, the bars in paper mm. With the symbol at x = 20, a bar 10 mm
    // from its left edge lands at 20 + 10 × 0.5 = 25 preview mm.
    p.translate(it.x, it.y);
    p.scale(0.5, 0.5);
    for (const QRectF& r : it.symbol.bars) p.fillRect(r, colour_);
    p.restore();
    if (humanText_ && !it.symbol.humanText.isEmpty()) {
      // Drawn in pixels so the type is hinted as the label's is.
      p.save();
      p.resetTransform();
      p.setFont(font);
      p.setPen(colour_);
      const QFontMetricsF fm(font);
      const double top = mmToPx(it.y + (it.symbol.height + kBarcodeTextGapMm) / 2);
      // The division by 4 is one half for centring and one for the preview's scale: under a 40 mm
      // symbol, 20 mm of text is indented by 5 preview mm. Text wider than the symbol starts at
      // its left edge.
      const double left = it.x + qMax(0.0, it.symbol.width - barcodeTextWidthMm(it.symbol.humanText)) / 4;
      p.drawText(QPointF(mmToPx(left), top + fm.ascent()), it.symbol.humanText);
      p.restore();
    }
  }
}

BarcodeGroup::BarcodeGroup(Form1& form, ImposePanel& panel)
    : QObject(nullptr), form_(form), panel_(panel) {
  FrameBarcode = new QGroupBox(QStringLiteral("バーコード"));
  FrameBarcode->setObjectName(QStringLiteral("FrameBarcode"));
  auto* g = new QGridLayout(FrameBarcode);
  g->setContentsMargins(6, 4, 6, 6);
  g->setHorizontalSpacing(3);
  g->setVerticalSpacing(4);

  ComboBarcode = new QComboBox(FrameBarcode);
  ComboBarcode->setObjectName(QStringLiteral("ComboBarcode"));
  for (BarcodeKind kind : offeredBarcodeKinds())
    ComboBarcode->addItem(barcodeKindName(kind), QVariant::fromValue(int(kind)));
  ComboBarcode->setToolTip(QStringLiteral("番号の文字（前に付ける文字も含む）をバーコードにします"));
  TextBarX = lengthBox(FrameBarcode, QStringLiteral("TextBarX"));
  TextBarY = lengthBox(FrameBarcode, QStringLiteral("TextBarY"));
  using Form = PanelNumberValidator::Form;
  TextBarHeight = lengthBox(FrameBarcode, QStringLiteral("TextBarHeight"), Form::Size);
  TextBarSize = lengthBox(FrameBarcode, QStringLiteral("TextBarSize"), Form::Size);
  TextBarModule = lengthBox(FrameBarcode, QStringLiteral("TextBarModule"), Form::Size);
  TextBarX->setToolTip(QStringLiteral("番号の位置からバーコードの左上までの距離(mm)"));
  TextBarY->setToolTip(TextBarX->toolTip());
  TextBarHeight->setToolTip(QStringLiteral("Code 128 と JAN のバーの高さ(mm)、%1～%2")
                                .arg(kLeastBarcodeHeight).arg(kMostBarcodeSize));
  TextBarSize->setToolTip(QStringLiteral("QR コードの一辺の長さ(mm)、%1～%2")
                              .arg(kLeastQrSize).arg(kMostBarcodeSize));
  TextBarModule->setToolTip(QStringLiteral("Code 128 と JAN のいちばん細いバーの幅(mm)、%1～%2")
                                .arg(kLeastBarcodeModule).arg(kMostBarcodeModule));
  CheckBarText = new QCheckBox(QStringLiteral("下に文字を印刷"), FrameBarcode);
  CheckBarText->setObjectName(QStringLiteral("CheckBarText"));
  LabelBarNote = new QLabel(FrameBarcode);
  LabelBarNote->setObjectName(QStringLiteral("LabelBarNote"));
  LabelBarNote->setWordWrap(true);
  LabelBarNote->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));

  const auto caption = [&](const QString& t) { return new QLabel(t, FrameBarcode); };
  g->addWidget(caption(QStringLiteral("種類")), 0, 0);
  g->addWidget(ComboBarcode, 0, 1, 1, 3);
  g->addWidget(caption(QStringLiteral("X")), 1, 0);
  g->addWidget(TextBarX, 1, 1);
  g->addWidget(caption(QStringLiteral("Y")), 1, 2);
  g->addWidget(TextBarY, 1, 3);
  g->addWidget(caption(QStringLiteral("高さ")), 2, 0);
  g->addWidget(TextBarHeight, 2, 1);
  g->addWidget(caption(QStringLiteral("QR")), 2, 2);
  g->addWidget(TextBarSize, 2, 3);
  g->addWidget(caption(QStringLiteral("細バー")), 3, 0);
  g->addWidget(TextBarModule, 3, 1);
  g->addWidget(caption(QStringLiteral("mm")), 3, 2, 1, 2);
  g->addWidget(CheckBarText, 4, 0, 1, 4);
  g->addWidget(LabelBarNote, 5, 0, 1, 5);
  g->setColumnStretch(4, 1);
  panel.addGroup(FrameBarcode);

  PictureBarcode = new BarcodePreview(form.Picture1->inner());
  PictureBarcode->show();

  // The message is set once here and RefreshPreview reads it back from the label, so this has to
  // come before the first refresh.
  if (!barcodesAvailable()) {
    LabelBarNote->setText(QStringLiteral("バーコードのライブラリ (libzint) がないため、バーコードは使えません"));
    ComboBarcode->setEnabled(false);
  }

  // Filled before the signals are connected, so taking over the panel's style does not count as a
  // change by the user.
  showStyle(panel.barcode());
  const auto changed = [this] { BarcodeControls_Change(); };
  // The boxes are switched first because refusedSizes skips disabled ones: in the other order the
  // refresh would judge the boxes of the kind just left.
  connect(ComboBarcode, &QComboBox::currentIndexChanged, this, [this] {
    updateEnabled();  // only the kind decides which boxes count
    BarcodeControls_Change();
  });
  for (QLineEdit* box : {TextBarX, TextBarY, TextBarHeight, TextBarSize, TextBarModule})
    connect(box, &QLineEdit::textChanged, this, changed);

  connect(CheckBarText, &QCheckBox::toggled, this, changed);
  // The panel is told of every change and tells back; a file opened or the reset puts its
  // values into the panel, and the group shows them from there.
  connect(&panel, &ImposePanel::extensionChanged, this, [this] { RefreshPreview(); });
  // These inputs are not part of the panel's extension, so its signal does not report them, yet
  // they change the texts that are encoded.
  for (QLineEdit* box : {form.TextStart, form.TextStep, form.TextMai, form.TextHead})
    connect(box, &QLineEdit::textChanged, this, [this] { RefreshPreview(); });
  connect(form.ComboKeta, &QComboBox::currentIndexChanged, this, [this] { RefreshPreview(); });
  updateEnabled();
  RefreshPreview();
}

// Starts from the panel's style and overwrites what the controls can supply. A height box reading
// "400" is above 300, so the panel's height stays, and the result can equal the panel's style
// although a box was edited.
BarcodeStyle BarcodeGroup::style() const {
  BarcodeStyle s = panel_.barcode();  // a kind this build cannot make stays as the file had it
  if (barcodesAvailable()) s.kind = BarcodeKind(ComboBarcode->currentData().toInt());
  s.dx = lengthOf(TextBarX, -kMostOffset, kMostOffset);
  s.dy = lengthOf(TextBarY, -kMostOffset, kMostOffset);
  // A size box that holds a size the symbol cannot be printed at keeps the size in effect.
  s.height = sizeOf(TextBarHeight, kLeastBarcodeHeight, kMostBarcodeSize).value_or(s.height);
  s.size = sizeOf(TextBarSize, kLeastQrSize, kMostBarcodeSize).value_or(s.size);
  s.module = sizeOf(TextBarModule, kLeastBarcodeModule, kMostBarcodeModule).value_or(s.module);
  s.humanText = CheckBarText->isChecked();
  return s;
}

// The limits are those of style(), so an enabled box counts as refused exactly when its value is
// not taken over. An empty box is refused too, but one the kind does not use is skipped: with QR
// an empty height box raises no note.
QList<QLineEdit*> BarcodeGroup::refusedSizes() const {
  QList<QLineEdit*> out;
  const auto check = [&](QLineEdit* box, double least, double most) {
    if (box->isEnabled() && !sizeOf(box, least, most)) out << box;
  };
  check(TextBarHeight, kLeastBarcodeHeight, kMostBarcodeSize);
  check(TextBarSize, kLeastQrSize, kMostBarcodeSize);
  check(TextBarModule, kLeastBarcodeModule, kMostBarcodeModule);
  return out;
}

// The setters below fire the handlers; showing_ keeps those from reading a style that is half old,
// half new and storing it in the panel. A kind missing from the list shows the first entry.
void BarcodeGroup::showStyle(const BarcodeStyle& s) {
  showing_ = true;
  const int index = ComboBarcode->findData(QVariant::fromValue(int(s.kind)));
  ComboBarcode->setCurrentIndex(index >= 0 ? index : 0);
  const auto put = [](QLineEdit* box, double v) {
    // A box that already reads as the value keeps what the user typed ("1." stays).
    if (valOf(box->text()) != v || box->text().isEmpty()) box->setText(numberText(v));
  };
  put(TextBarX, s.dx);
  put(TextBarY, s.dy);
  put(TextBarHeight, s.height);
  put(TextBarSize, s.size);
  put(TextBarModule, s.module);
  CheckBarText->setChecked(s.humanText);
  showing_ = false;
  updateEnabled();
}

void BarcodeGroup::updateEnabled() {
  const auto kind = BarcodeKind(ComboBarcode->currentData().toInt());
  const bool on = kind != BarcodeKind::None;
  const bool linear = kind == BarcodeKind::Code128 || kind == BarcodeKind::Ean13;
  TextBarX->setEnabled(on);
  TextBarY->setEnabled(on);
  TextBarHeight->setEnabled(linear);
  TextBarModule->setEnabled(linear);
  TextBarSize->setEnabled(kind == BarcodeKind::Qr);
  CheckBarText->setEnabled(on);
}

// A refused size leaves the style as it was, so there is nothing to store, but the red box and its
// note still have to appear; hence the refresh when the styles are equal.
void BarcodeGroup::BarcodeControls_Change() {
  if (showing_) return;
  const BarcodeStyle s = style();
  if (!(s == panel_.barcode())) panel_.setBarcode(s);  // the panel's change refreshes the preview
  else RefreshPreview();
}

QStringList BarcodeGroup::previewTexts() const {
  return barcodePreviewTexts(panel_.extension(), form_.TextHead->text(), form_.TextStart->text(),
                             form_.TextStep->text(), form_.TextMai->text(), form_.ComboKeta->currentText());
}

void BarcodeGroup::RefreshPreview() {
  // Values put into the panel from outside (a file, the reset) come into the controls first.
  if (!(style() == panel_.barcode())) showStyle(panel_.barcode());

  const LayoutExtension ext = panel_.extension();
  const BarcodeStyle& s = ext.barcode;
  QList<BarcodePreview::Item> items;
  QList<ItemPart> parts;
  QString note;
  const QList<QLineEdit*> refused = refusedSizes();
  for (QLineEdit* box : {TextBarHeight, TextBarSize, TextBarModule})
    box->setStyleSheet(refused.contains(box) ? kRefusedBoxStyle : kBoxStyle);
  // This note is set first and the refusals below fill only an empty one, so a bad size goes
  // before a bad text, and of several bad texts the first is named.
  if (!refused.isEmpty())
    note = QStringLiteral("この大きさでは印刷できません（%1）。印刷と保存には前の値（%2）を使います")
               .arg(barcodeSizeRangeText(), sizesInEffect(s));
  if (!barcodesAvailable()) {
    note = LabelBarNote->text();
  } else if (s.kind != BarcodeKind::None) {
    const QStringList texts = previewTexts();
    const NumberLabel* label = form_.LabelNo;
    for (int place = 0; place < texts.size(); ++place) {
      const BarcodeResult r = encodeBarcode(texts[place], s);
      if (!r.ok()) {
        if (note.isEmpty()) note = barcodeRefusalText(texts[place], s.kind, r.refusal);
        // The other items are still drawn. The place counts on, so a later part keeps its own item
        // although the lists are shorter.
        continue;
      }
      const QPointF at = barcodePreviewPlace(ext, place, QPointF(label->leftMm(), label->topMm()));
      items.append({r.symbol, at.x(), at.y()});
      parts.append(barcodePart(r, s, place, at));
    }
  }
  LabelBarNote->setText(note);
  LabelBarNote->setVisible(!note.isEmpty());
  PictureBarcode->setItems(items, s.humanText, colourFromValue(form_.LabelNo->textColour()));
  PictureBarcode->raise();
  // This updates the panel's check and emits no extensionChanged, so the round ends here instead
  // of calling this method again.
  panel_.setBarcodeParts(parts);
}

}  // namespace jx

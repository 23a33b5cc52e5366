/*
 * Lets the user pick a colour from a drawn palette or type it as three channel numbers. The
 * palette starts as a picture of one pixel per cell, is enlarged once into PaletteBox's unit grid,
 * and is scaled from there to widget pixels. A click maps back to a unit, whose colour goes to the
 * preview and the boxes; an edit goes from the boxes to the preview. OK stores the preview colour
 * in the preview's tag as the result, so a caller must reset the tag before showing the dialog.
 */
#include "colour/formcol.h"

#include "common/boxtext.h"
#include "common/numtext.h"
#include "common/units.h"
#include "layout/swatch.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace jx {

namespace {

// Channel levels of a hue's own channels in columns 1 to 6, and of the others in columns 7 to 9.
constexpr int kRising[6] = {0x60, 0x80, 0xA0, 0xC0, 0xE0, 0xFF};
constexpr int kPaling[3] = {0x40, 0x80, 0xC0};
constexpr int kGreys[9] = {0x00, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0, 0xFF};
// The hue rows' channels as red, green, blue bits: red, red+green, green, green+blue, blue, red+blue.
constexpr int kHues[6] = {0b001, 0b011, 0b010, 0b110, 0b100, 0b101};

constexpr int kCell = 32;                  // units per picture pixel on the palette
// Nine cells of 32 units make 288; the one unit left over at the right edge keeps the white fill.
constexpr int kPaletteScaleWidth = 289;    // the palette box's scale across its 4335 twips
constexpr int kPaletteScaleHeight = 225;   // and down its 3360 twips

const QString kNoColour = QStringLiteral("-1");
const char* const kTagProperty = "tag";

// Red sits in the lowest byte: (255, 128, 0) gives 255 + 128 * 256 = 33023. Channels must be 0 to
// 255, or they spill into the next byte; within that range the result is never negative and cannot
// be mistaken for the tag "-1".
qint32 rgbValue(int r, int g, int b) { return qint32(r | (g << 8) | (b << 16)); }

QFont dialogFont() {
  QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
  f.setPointSizeF(9);
  return f;
}

}  // namespace

// Row 0 is the greys. In the hue rows the first six columns brighten the hue's own channels, and
// the last three hold them at 255 and raise the others towards white: row 2, column 7 gives red
// and green 255, blue 128. The indexes are not checked, so they must stay within the tables.
qint32 paletteColour(int row, int col) {
  if (row == 0) return rgbValue(kGreys[col], kGreys[col], kGreys[col]);
  const int hue = kHues[row - 1];
  const int own = col < 6 ? kRising[col] : 0xFF;
  const int other = col < 6 ? 0x00 : kPaling[col - 6];
  auto level = [&](int bit) { return (hue & bit) ? own : other; };
  return rgbValue(level(0b001), level(0b010), level(0b100));
}

QImage palettePicture() {
  QImage img(kPaletteColumns, kPaletteRows, QImage::Format_RGB32);
  for (int j = 0; j < kPaletteRows; ++j)
    for (int i = 0; i < kPaletteColumns; ++i) img.setPixelColor(i, j, colourFromValue(paletteColour(j, i)));
  return img;
}

// The reverse of rgbValue: 33023 gives 255, 128, 0. The top byte is dropped.
std::array<int, 3> splitColour(qint32 colour) {
  const quint32 c = quint32(colour);
  return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
}

// ---------------------------------------------------------------------------------------------

PaletteBox::PaletteBox(int scaleWidth, int scaleHeight, QWidget* parent)
    : QWidget(parent), content_(scaleWidth, scaleHeight, QImage::Format_RGB32) {
  content_.fill(Qt::white);
  // paintEvent covers the whole widget with shown_, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// A pixel shows the unit under its centre.
int PaletteBox::unitRow(int pixelRow) const {
  // With 225 units over 450 pixels, pixel row 3 gives 3.5 * 225 / 450 = 1.75, so unit 1. The clamp
  // keeps a position outside the widget on the grid, and max(1, ...) avoids dividing by a zero
  // height.
  return std::clamp(int(std::floor((pixelRow + 0.5) * content_.height() / std::max(1, height()))), 0,
                    content_.height() - 1);
}

int PaletteBox::unitColumn(int pixelColumn) const {
  return std::clamp(int(std::floor((pixelColumn + 0.5) * content_.width() / std::max(1, width()))), 0,
                    content_.width() - 1);
}

QPoint PaletteBox::unitsAt(QPointF pixel) const {
  return {unitColumn(int(std::floor(pixel.x()))), unitRow(int(std::floor(pixel.y())))};
}

QRgb PaletteBox::point(QPoint units) const { return content_.pixel(units); }

// Must run after drawing into content(), as painting reads only the scaled copy shown_. Each
// widget pixel takes one unit without blending, by the mapping that clicks use, so a click reads
// the colour seen there.
void PaletteBox::contentChanged() {
  shown_ = QImage(size(), QImage::Format_RGB32);
  for (int y = 0; y < shown_.height(); ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(content_.constScanLine(unitRow(y)));
    QRgb* dst = reinterpret_cast<QRgb*>(shown_.scanLine(y));
    for (int x = 0; x < shown_.width(); ++x) dst[x] = src[unitColumn(x)];
  }
  update();
}

void PaletteBox::resizeEvent(QResizeEvent*) { contentChanged(); }

void PaletteBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, shown_);
}

void PaletteBox::mousePressEvent(QMouseEvent* event) {
  event->accept();
  emit mouseDown(event->button(), unitsAt(event->position()));
}

// ---------------------------------------------------------------------------------------------

FormCol::FormCol(const QIcon& icon, QWidget* parent) : QDialog(parent) {
  // Form_Load reads Image1 and draws into Picture1, so the controls must exist first.
  createControls();
  Form_Load(icon);
}

void FormCol::createControls() {
  setObjectName(QStringLiteral("FormCol"));
  setWindowTitle(QStringLiteral("色の変更"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(tw(6840), tw(3840));
  setFont(dialogFont());

  Picture1 = new PaletteBox(kPaletteScaleWidth, kPaletteScaleHeight, this);
  Picture1->setObjectName(QStringLiteral("Picture1"));
  Picture1->setGeometry(tw(240), tw(240), tw(4335), tw(3360));
  Picture1->setFocusPolicy(Qt::StrongFocus);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, tw(135), tw(105));
  Image1->setPixmap(QPixmap::fromImage(palettePicture()));
  Image1->hide();

  const QString names[3] = {QStringLiteral("赤"), QStringLiteral("緑"), QStringLiteral("青")};
  const int lefts[3] = {4920, 5520, 6120};
  for (int k = 0; k < 3; ++k) {
    Label1[k] = new QLabel(names[k], this);
    Label1[k]->setObjectName(QStringLiteral("Label1_%1").arg(k));
    Label1[k]->setGeometry(tw(lefts[k]), tw(960), tw(180), tw(180));
    Label1[k]->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Text1[k] = new QLineEdit(QStringLiteral("255"), this);
    Text1[k]->setObjectName(QStringLiteral("Text1_%1").arg(k));
    Text1[k]->setGeometry(tw(lefts[k]), tw(1200), tw(495), tw(270));
    Text1[k]->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; color: black; border: 1px solid #7a7a7a; padding: 0px 1px; }"));
    guardTextBox(Text1[k], BoxKind::Number);
  }

  PictureCol = new QLabel(this);
  PictureCol->setObjectName(QStringLiteral("PictureCol"));
  PictureCol->setGeometry(tw(4920), tw(1680), tw(1695), tw(855));
  PictureCol->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PictureCol->setAutoFillBackground(true);
  PictureCol->setFocusPolicy(Qt::StrongFocus);
  setPreviewColour(rgbValue(0xFF, 0xFF, 0xFF));

  CheckEco = new QCheckBox(QStringLiteral("ECOプリント"), this);
  CheckEco->setObjectName(QStringLiteral("CheckEco"));
  CheckEco->setGeometry(tw(4920), tw(2640), tw(1695), tw(255));

  Command1[0] = new QPushButton(QStringLiteral("OK"), this);
  Command1[0]->setObjectName(QStringLiteral("Command1_0"));
  Command1[0]->setGeometry(tw(4920), tw(3000), tw(1695), tw(615));
  Command1[1] = new QPushButton(QStringLiteral("キャンセル"), this);
  Command1[1]->setObjectName(QStringLiteral("Command1_1"));
  Command1[1]->setGeometry(tw(4920), tw(240), tw(1695), tw(495));
  // Enter is OK (or the button that has the focus), Esc is キャンセル.
  for (QPushButton* b : Command1) b->setAutoDefault(true);
  Command1[0]->setDefault(true);

  // As the eye reads: the palette, then the column beside it from the top.
  QWidget* order[] = {Picture1, Command1[1], Text1[0], Text1[1], Text1[2], PictureCol, CheckEco, Command1[0]};
  for (size_t k = 1; k < std::size(order); ++k) setTabOrder(order[k - 1], order[k]);

  connect(Picture1, &PaletteBox::mouseDown, this, &FormCol::Picture1_MouseDown);
  for (int k = 0; k < 3; ++k)
    connect(Text1[k], &QLineEdit::textChanged, this, [this, k] { Text1_Change(k); });
  for (int k = 0; k < 2; ++k)
    connect(Command1[k], &QPushButton::clicked, this, [this, k] { Command1_Click(k); });
}

void FormCol::Form_Load(const QIcon& icon) {
  setWindowIcon(icon);

  // The palette is drawn once into the box's persistent content, in the box's own units.
  const QImage picture = Image1->pixmap().toImage();
  QPainter p(&Picture1->content());
  // Enlarged 32 times without smoothing, so each pixel becomes a cell of one plain colour.
  p.drawImage(QRect(0, 0, picture.width() * kCell, picture.height() * kCell), picture);
  p.setPen(QPen(Qt::black, 0));
  p.setBrush(Qt::NoBrush);
  // The outline of a 31-unit rectangle covers 32 units, so neighbouring cells' lines do not
  // overlap. A click on a line picks black.
  for (int i = 0; i < picture.width(); ++i)
    for (int j = 0; j < picture.height(); ++j)
      // The box from (32i, 32j) to (32i + 32, 32j + 32), right and bottom coordinates excluded.
      p.drawRect(QRect(kCell * i, kCell * j, kCell - 1, kCell - 1));
  p.end();
  Picture1->contentChanged();
}

QString FormCol::previewTag() const { return PictureCol->property(kTagProperty).toString(); }

void FormCol::setPreviewTag(const QString& tag) { PictureCol->setProperty(kTagProperty, tag); }

qint32 FormCol::previewColour() const { return valueFromColour(PictureCol->palette().color(QPalette::Window)); }

void FormCol::setPreviewColour(qint32 colour) {
  QPalette pal = PictureCol->palette();
  pal.setColor(QPalette::Window, colourFromValue(colour));
  PictureCol->setPalette(pal);
}

// Each setText that alters a box runs Text1_Change, so the preview follows too unless
// SuppressTextChange is 1.
void FormCol::SplitColourIntoBoxes(qint32 colour) {
  const auto rgb = splitColour(colour);
  for (int k = 0; k < 3; ++k) Text1[k]->setText(numberText(rgb[k]));
}

// close() leads to closeEvent, which keeps the dialog alive for the next use.
void FormCol::Unload() { close(); }

void FormCol::Picture1_MouseDown(Qt::MouseButton, QPoint units) {
  const qint32 colour = valueFromColour(QColor(Picture1->point(units)));
  setPreviewColour(colour);
  // The preview is already set; without the flag, each box filled would recompute it from a mix of
  // old and new channels.
  SuppressTextChange = 1;
  SplitColourIntoBoxes(colour);
  SuppressTextChange = 0;
}

// A box holding 300 is set to 255, and that setText runs this handler in full before the loop goes
// on. The corrected value is in range, so the nesting ends there.
void FormCol::Text1_Change(int) {
  if (SuppressTextChange == 1) return;
  for (int k = 0; k < 3; ++k) {
    // Each correction is an edit of its own and runs these steps again.
    const double v = valOf(Text1[k]->text());
    if (v < 0)
      Text1[k]->setText(QStringLiteral("0"));
    else if (v > 255)
      Text1[k]->setText(QStringLiteral("255"));
  }
  int rgb[3];
  // Read again, since the loop above may have replaced a text.
  for (int k = 0; k < 3; ++k) rgb[k] = std::clamp(clampInt32(valOf(Text1[k]->text())), 0, 255);
  setPreviewColour(rgbValue(rgb[0], rgb[1], rgb[2]));
}

// Only OK writes the tag; キャンセル leaves it as the caller set it, which is how the caller tells the
// two apart.
void FormCol::Command1_Click(int index) {
  if (index == 0) setPreviewTag(numberText(previewColour()));
  hide();
}

void FormCol::closeEvent(QCloseEvent* event) {
  // Never unloaded while the program runs: the close is refused and the dialog hidden.
  event->ignore();
  // The tag is left alone, so closing from the title bar counts as キャンセル.
  hide();
}

void FormCol::keyPressEvent(QKeyEvent* event) {
  // Esc presses キャンセル; Enter the focused button, else OK (the default button).
  if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
    event->accept();
    Command1[1]->click();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    event->accept();
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    (focused ? focused : Command1[0])->click();
    return;
  }
  // Enter on the keypad carries the keypad modifier, so it skips the branch above and QDialog
  // presses its default button.
  QDialog::keyPressEvent(event);
}

}  // namespace jx

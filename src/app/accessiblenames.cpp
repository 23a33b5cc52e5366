/*
 * Gives screen readers Japanese names and descriptions for the main window and the colour dialog.
 * Widgets that need more than a fixed name get their own accessible interface: Qt asks factory for
 * one by class name, and the interface then works out its text, place or children from the live
 * widget at each question. Ordinary controls get fixed strings from nameMainWindow and
 * nameColourDialog, while nameByCaptions derives a name from the labels and check boxes that
 * captionsOf finds around a control. Names already set are left alone by nameByCaptions, so
 * hand-written ones must be set before it runs.
 */
#include "app/accessiblenames.h"

#include "app/form1.h"
#include "app/iconbutton.h"
#include "colour/formcol.h"
#include "layout/numberlabel.h"
#include "layout/previewbox.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <algorithm>
#include <vector>

namespace jx {

namespace {

// Drops each & that stands before another character, unless that character is & too. "&Open"
// becomes "Open", and "A&&B" becomes "A&B", because only the second & of the pair is followed by
// something else. A & at the very end stays.
QString stripAmpersand(QString text) {
  text.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
  return text.trimmed();
}

// A tool tip without the key it lists: "開く (Ctrl+O)" is "開く".
QString tipName(const QString& tip) {
  // The last " (" is searched for, so "A (B) (Ctrl+O)" becomes "A (B)". A tip that begins with "
  // (" is returned whole, since cutting at 0 would leave no name.
  const qsizetype key = tip.lastIndexOf(QStringLiteral(" ("));
  return key > 0 && tip.endsWith(u')') ? tip.left(key) : tip;
}

// A null widget is passed over, so callers need not test controls that may be absent. An empty
// description leaves the widget's present one in place instead of clearing it.
void name(QWidget* w, const QString& text, const QString& description = QString()) {
  if (!w) return;
  w->setAccessibleName(text);
  if (!description.isEmpty()) w->setAccessibleDescription(description);
}

// The number label: its text and where it stands on the sheet.
class NumberLabelAccessible : public QAccessibleWidget {
 public:
  explicit NumberLabelAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    // The cast relies on factory, which builds this interface only for jx::NumberLabel. The form
    // is looked up at each call, and when the label's window is not a Form1 the description falls
    // back to Qt's own.
    auto* label = static_cast<QLabel*>(widget());
    auto* form = qobject_cast<Form1*>(label->window());
    if (t == QAccessible::Name) return QStringLiteral("番号 ") + label->text();
    // The position is taken from the text of the two coordinate boxes, so what is spoken is what
    // the user typed there, not a place measured on the preview.
    if (t == QAccessible::Description && form)
      return QStringLiteral("座標X %1 mm、座標Y %2 mm").arg(form->TextLIchi[0]->text(), form->TextLIchi[1]->text());
    return QAccessibleWidget::text(t);
  }
};

// One cell of the palette, read by its colour.
class PaletteCell : public QAccessibleInterface {
 public:
  // index counts the cells row by row: the row is index / kPaletteColumns and the column is the
  // remainder. With nine columns, index 20 would be row 2, column 2, both counted from 0.
  PaletteCell(PaletteBox* box, int index) : box_(box), index_(index) {}
  bool isValid() const override { return box_ != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return box_ ? box_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(box_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return paletteCellName(index_ / kPaletteColumns, index_ % kPaletteColumns);
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!box_) return {};
    // Cells are 32 units square in the box's unscaled size, and sx and sy stretch that to its
    // present size. If the box is twice scaleWidth() wide, column 3 starts at 3 * 32 * 2 = 192 and
    // is 64 pixels wide.
    const double sx = double(box_->width()) / box_->scaleWidth(), sy = double(box_->height()) / box_->scaleHeight();
    const int col = index_ % kPaletteColumns, row = index_ / kPaletteColumns;
    const QRect r(int(col * 32 * sx), int(row * 32 * sy), int(32 * sx), int(32 * sy));
    // Accessibility rectangles are in screen coordinates, so the corner is mapped out of the box.
    // PaletteAccessible::childAt compares its screen point with this result.
    return QRect(box_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.invisible = !box_ || !box_->isVisible();
    return s;
  }

 private:
  // Becomes null when the box is destroyed. A cell that outlives its box then reports itself
  // invalid and invisible instead of following a dangling pointer.
  QPointer<PaletteBox> box_;
  int index_;
};

// The palette: a table of its 63 cells.
class PaletteAccessible : public QAccessibleWidget {
 public:
  // cells_ starts as null pointers, one per cell; child() makes each PaletteCell when it is first
  // asked for.
  explicit PaletteAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Table), cells_(kPaletteColumns * kPaletteRows) {}
  // A registered interface belongs to Qt's accessibility cache, so it is removed through its id. A
  // plain delete would leave the cache holding a freed pointer.
  ~PaletteAccessible() override {
    for (QAccessibleInterface* cell : cells_)
      if (cell) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cell));
  }
  int childCount() const override { return int(cells_.size()); }
  // Returns the same pointer for the same index on every call, which indexOfChild depends on.
  // Registration comes before the cell is handed out because it has no QObject through which Qt
  // could find or own it.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (!cells_[size_t(index)]) {
      auto* cell = new PaletteCell(static_cast<PaletteBox*>(widget()), index);
      QAccessible::registerAccessibleInterface(cell);
      cells_[size_t(index)] = cell;
    }
    return cells_[size_t(index)];
  }
  // Compares pointers only and creates nothing: a cell that child() has not made yet cannot be the
  // one passed in.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (size_t i = 0; i < cells_.size(); ++i)
      if (cells_[i] == child) return int(i);
    return -1;
  }
  // x and y are screen coordinates. The search goes through child(), so it creates the cells it
  // passes on the way; a point outside every cell gives null.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i)
      if (child(i)->rect().contains(x, y)) return child(i);
    return nullptr;
  }

 private:
  // mutable because the const child() fills it on demand.
  mutable std::vector<QAccessibleInterface*> cells_;
};

// A toolbar icon is a button that a press runs.
class IconAccessible : public QAccessibleWidget {
 public:
  explicit IconAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
  void doAction(const QString& action) override {
    // A press reaches the button directly, without a mouse event, so the enabled state has to be
    // checked here for a disabled icon to stay inert.
    if (action == QAccessibleActionInterface::pressAction() && widget()->isEnabled())
      static_cast<IconButton*>(widget())->activate();
  }
};

// Qt calls this with the meta-object's class name, which includes the namespace, and climbs to the
// base classes when nothing answers. Null therefore means "not one of ours" and lets Qt's own
// interfaces serve the widget.
QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (className == QLatin1String("jx::IconButton")) return new IconAccessible(static_cast<QWidget*>(object));
  if (className == QLatin1String("jx::NumberLabel")) return new NumberLabelAccessible(static_cast<QWidget*>(object));
  if (className == QLatin1String("jx::PaletteBox")) return new PaletteAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

// Tests for any UTF-16 unit from U+3000 up, which takes in kana, kanji and full-width forms.
// "W(mm)" has none and so counts as a bare letter or unit in nameByCaptions.
bool hasJapanese(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x3000) return true;
  return false;
}

// The caption text of a label or a check box.
QString captionText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return stripAmpersand(l->text());
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return stripAmpersand(b->text());
  return QString();
}

// Visibility is asked relative to the parent, so captions still count while their whole panel is
// hidden, as long as they were not hidden themselves. Push buttons have a text too, but only
// labels and check boxes pass the last test.
bool isCaption(QWidget* w) {
  return w->isVisibleTo(w->parentWidget()) && !captionText(w).isEmpty() &&
         (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w));
}

}  // namespace

// Row 0 holds the greys, with black in the first column and white in the last. Rows 1 to 6 take
// hues[row - 1], so row 1 is 赤 and row 6 is 赤紫; a larger row would read past the array.
QString paletteCellName(int row, int col) {
  static const QString hues[] = {QStringLiteral("赤"), QStringLiteral("黄"), QStringLiteral("緑"),
                                 QStringLiteral("水色"), QStringLiteral("青"), QStringLiteral("赤紫")};
  const auto rgb = splitColour(paletteColour(row, col));
  const QString hue = row > 0 ? hues[row - 1] : col == 0 ? QStringLiteral("黒") : col == kPaletteColumns - 1 ? QStringLiteral("白") : QStringLiteral("灰色");
  return QStringLiteral("%1（赤 %2、緑 %3、青 %4）").arg(hue).arg(rgb[0]).arg(rgb[1]).arg(rgb[2]);
}

// The flag keeps the factory from being added twice, since both windows call this. It should run
// before a widget is first queried, because Qt caches the interface an object was given.
void installAccessibility() {
  static bool done = false;
  if (done) return;
  done = true;
  QAccessible::installFactory(factory);
}

namespace {

// The captions at the left of a control and above it. In a grid, by the grid's rows and columns
// (a table's header is its first row); elsewhere by the places of the controls.
void captionsOf(QWidget* w, QWidget** left, QWidget** above) {
  *left = *above = nullptr;
  // w must have a parent; nameByCaptions skips controls without one.
  QWidget* parent = w->parentWidget();
  if (auto* grid = qobject_cast<QGridLayout*>(parent->layout()); grid && grid->indexOf(w) >= 0) {
    int row, col, rows, cols;
    grid->getItemPosition(grid->indexOf(w), &row, &col, &rows, &cols);
    // Yields a widget only when the position exists and holds a caption other than w itself, which
    // a spanning control could otherwise find in its own cells.
    const auto at = [&](int r, int c) -> QWidget* {
      QLayoutItem* item = r >= 0 && c >= 0 ? grid->itemAtPosition(r, c) : nullptr;
      QWidget* x = item ? item->widget() : nullptr;
      return x && x != w && isCaption(x) ? x : nullptr;
    };
    // A table: the caption at the start of the row with the column's header.
    QWidget* start = col > 0 ? at(row, 0) : nullptr;
    // Row 0 serves as the header only for controls below it. For a control at row 2, column 3, the
    // header is the caption at (0, 3) and the row's start is the one at (2, 0).
    QWidget* header = row > 0 ? at(0, col) : nullptr;
    *left = at(row, col - 1);
    // The row's start stands in only when the cell directly to the left has no caption, as when
    // another edit box is there, and only when the column has a header.
    if (header && start && !*left) *left = start;
    *above = header;
    return;
  }
  const QRect r = w->geometry();
  for (QObject* o : parent->children()) {
    auto* c = qobject_cast<QWidget*>(o);
    if (!c || c == w || !isCaption(c)) continue;
    QRect g = c->geometry();
    // A caption is as wide as its text, whatever room it was given.
    if (qobject_cast<QLabel*>(c)) g.setWidth(std::min(g.width(), c->sizeHint().width()));
    // A caption at the left must overlap the control in height and may reach 2 pixels past its
    // left edge: for a control at x = 100, a right edge of 102 still counts.
    if (g.top() < r.bottom() && g.bottom() > r.top() && g.right() <= r.left() + 2 &&
        (!*left || g.right() > (*left)->geometry().right()))
      *left = c;
    // A caption above may begin up to 4 pixels left of the control, must begin before its right
    // end, and may overlap its top by 2 pixels.
    if (g.left() >= r.left() - 4 && g.left() <= r.right() && g.bottom() <= r.top() + 2 &&
        (!*above || g.bottom() > (*above)->geometry().bottom()))
      *above = c;
  }
}

}  // namespace

// Edit fields inside combo boxes and spin boxes are left out, because the outer control is the one
// to be named.
void nameByCaptions(QWidget* root) {
  QList<QWidget*> controls;
  for (QWidget* w : root->findChildren<QWidget*>())
    if ((qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget()) &&
         !qobject_cast<QAbstractSpinBox*>(w->parentWidget())) ||
        qobject_cast<QComboBox*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QListWidget*>(w))
      controls.append(w);
  for (QWidget* w : controls) {
    if (!w->accessibleName().isEmpty() || !w->parentWidget()) continue;
    QWidget* left = nullptr;
    QWidget* above = nullptr;
    captionsOf(w, &left, &above);
    QString text;
    // A check box at the left marks a table row, so its text is joined with the column's header.
    // Otherwise the left caption wins and the one above is only a fallback.
    if (left && qobject_cast<QCheckBox*>(left) && above) text = captionText(left) + u' ' + captionText(above);
    else if (left) text = captionText(left);
    else if (above) text = captionText(above);
    auto* group = qobject_cast<QGroupBox*>(w->parentWidget());
    // A caption without Japanese says too little alone: "W" in a group titled "用紙" becomes "用紙 W".
    // Only a group box that is the direct parent is considered.
    if (group && !text.isEmpty() && !hasJapanese(text)) text = stripAmpersand(group->title()) + u' ' + text;
    text = text.trimmed();
    if (text.isEmpty() && group) text = stripAmpersand(group->title());
    if (!text.isEmpty()) w->setAccessibleName(text);
    // A combo box is read with the caption it is labelled by.
    if (auto* label = qobject_cast<QLabel*>(left ? left : above); label && !label->buddy()) label->setBuddy(w);
    if (w->accessibleDescription().isEmpty() && !w->toolTip().isEmpty()) w->setAccessibleDescription(w->toolTip());
  }
}

void nameMainWindow(Form1& f) {
  installAccessibility();
  // The captions beside the lists and boxes label them (a reader speaks a list by its caption).
  const QPair<QLabel*, QWidget*> captions[] = {
      {f.Label1[4], f.TextStart}, {f.Label1[6], f.TextStep}, {f.Label1[5], f.TextMai},   {f.Label2[2], f.ComboP},
      {f.Label1[0], f.ComboFont}, {f.Label1[1], f.ComboFontSize}, {f.Label1[8], f.CommandCol},
      {f.Label2[5], f.TextHead},  {f.Label1[7], f.ComboKeta}, {f.Label2[1], f.TextLIchi[0]},
      {f.LabelF[5], f.TextIchi[0]}, {f.LabelF[1], f.TextIchi[1]}, {f.Label1[10], f.TextOPEN}};
  for (const auto& [label, control] : captions)
    if (label && control) label->setBuddy(control);
  name(&f, QStringLiteral("ペルノア"));
  name(f.TextStart, QStringLiteral("開始番号"), QStringLiteral("最初に印刷する番号"));
  name(f.TextStep, QStringLiteral("増減"), QStringLiteral("一枚ごとに番号に足す数"));
  name(f.TextMai, QStringLiteral("枚数"), QStringLiteral("印刷する枚数"));
  name(f.ComboP, QStringLiteral("用紙"));
  name(f.ComboFont, QStringLiteral("書体"));
  name(f.Check1[0], QStringLiteral("太字"));
  name(f.Check1[1], QStringLiteral("斜体"));
  name(f.Check1[2], QStringLiteral("下線"));
  name(f.ComboFontSize, QStringLiteral("文字サイズ"));
  name(f.CommandCol, QStringLiteral("文字色"), QStringLiteral("番号の文字の色を選びます"));
  name(f.TextHead, QStringLiteral("頭文字"), QStringLiteral("番号の前に付ける文字"));
  name(f.ComboKeta, QStringLiteral("桁数"));
  name(f.TextLIchi[0], QStringLiteral("座標X(mm)"), QStringLiteral("用紙の左端から番号までの距離"));
  name(f.TextLIchi[1], QStringLiteral("座標Y(mm)"), QStringLiteral("用紙の上端から番号までの距離"));
  name(f.LabelLWH[0], QStringLiteral("サイズW(mm)"));
  name(f.LabelLWH[1], QStringLiteral("サイズH(mm)"));
  // The icons by their tool tips; the close icons by the panel they close.
  for (IconButton* icon : f.findChildren<IconButton*>()) {
    const QString tip = icon->toolTip();
    name(icon, tipName(tip), tip);
  }
  // These three follow the icon loop so that the names given here are the ones that remain.
  if (f.CommandOption[6]) name(f.CommandOption[6], QStringLiteral("閉じる"), QStringLiteral("設定を閉じます (Esc)"));
  if (f.CommandOption[8]) name(f.CommandOption[8], QStringLiteral("閉じる"), QStringLiteral("ファイルの一覧を閉じます (Esc)"));
  if (f.CommandOption[12]) name(f.CommandOption[12], QStringLiteral("閉じる"), QStringLiteral("面付けを閉じます (Esc)"));
  // The number label's place is told again whenever it moves.
  for (QLineEdit* box : f.TextLIchi)
    QObject::connect(box, &QLineEdit::textChanged, f.LabelNo, [label = f.LabelNo] {
      // Skips the work while no assistive technology is listening. The event carries no text; a
      // reader that receives it asks NumberLabelAccessible again, which reads the boxes afresh.
      if (!QAccessible::isActive()) return;
      QAccessibleEvent moved(label, QAccessible::DescriptionChanged);
      QAccessible::updateAccessibility(&moved);
    });
  name(f.Picture1, QStringLiteral("用紙のプレビュー"));
  name(f.VScroll1, QStringLiteral("プレビューの縦スクロール"));
  // Settings panel.
  name(f.PictureOption, QStringLiteral("設定"));
  name(f.TextIchi[0], QStringLiteral("印刷位置調節 上(-)下(+)"), QStringLiteral("mm"));
  name(f.TextIchi[1], QStringLiteral("印刷位置調節 左(-)右(+)"), QStringLiteral("mm"));
  name(f.LabelIchiPrt, QStringLiteral("調節するプリンタ"));
  // File panel.
  name(f.PictureOPEN, QStringLiteral("ファイル"));
  name(f.FileOPEN, QStringLiteral("レイアウトの一覧"), f.LayoutFolder);
  name(f.TextOPEN, QStringLiteral("ファイル名"));
  // 面付け panel and its groups.
  name(f.PictureImpose, QStringLiteral("面付け"));
  // Comes last and fills in only the controls of this panel that have no name yet.
  nameByCaptions(f.PictureImpose);
}

void nameColourDialog(FormCol& d) {
  installAccessibility();
  name(d.Picture1, QStringLiteral("色の一覧"), QStringLiteral("クリックした色を選びます"));
  name(d.PictureCol, QStringLiteral("選んだ色"));
  // Each colour box takes its name from the label of the same index, as that label reads at this
  // moment.
  for (int k = 0; k < 3; ++k) name(d.Text1[k], d.Label1[k]->text(), QStringLiteral("0〜255"));
}

}  // namespace jx

/*
 * Keeps the number label, the size display and the paper boxes in step with the window's lists and
 * boxes. The constructor connects the Qt signals to the handlers. The typeface, size, digits,
 * prefix and style handlers hand their value to LabelNo and then call UpdateSizeDisplay, which
 * reads the label's new size back. A paper pick fills the size and flap boxes and then places the
 * preview. FillLayoutLists has to run before ResetLayoutToDefaults, which looks its defaults up in
 * the filled lists and sets them through the same handlers.
 */
#include "layout/layoutcontrols.h"

#include "printing/runinputs.h"

#include "app/form1.h"
#include "common/numtext.h"
#include "layout/numberlabel.h"
#include "layout/pagepreview.h"
#include "layout/paperpresets.h"
#include "layout/swatch.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace jx {

namespace {
// The key two names are compared by: "OCR B" and "ocrb" both become "ocrb".
QString squeezed(const QString& s) {
  QString out;
  for (QChar c : s)
    if (!c.isSpace()) out.append(c.toCaseFolded());
  return out;
}
}  // namespace

// The exact name goes first, so a list holding both "OCRB" and "OCR B" gives the one spelled as
// asked; among looser matches the first in list order wins.
int findTypeface(const QStringList& families, const QString& name) {
  int exact = int(families.indexOf(name));
  if (exact >= 0) return exact;
  const QString key = squeezed(name);
  for (int i = 0; i < families.size(); ++i)
    if (squeezed(families[i]) == key) return i;
  return -1;
}

QStringList screenTypefaces(const QStringList& systemFamilies, const std::function<bool(const QString&)>& isAlias) {
  // The part before the bracket must end in a non-blank, so the blanks before "[" are dropped and
  // a name that is nothing but "[x]" does not match and stays whole.
  static const QRegularExpression foundry(QStringLiteral("^(.*\\S)\\s*\\[[^\\]]*\\]$"));
  QStringList out;
  for (const QString& name : systemFamilies) {
    const QRegularExpressionMatch m = foundry.match(name);
    const QString family = m.hasMatch() ? m.captured(1) : name;
    if (family.isEmpty() || out.contains(family) || isAlias(family)) continue;
    out << family;
  }
  std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    // Names that differ only in letter case can both be in the list, as contains() above is
    // case-sensitive; the second comparison gives them a fixed order.
    return c != 0 ? c < 0 : a < b;
  });
  return out;
}

bool isGenericAlias(const QString& family) {
  static const QStringList generic = {QStringLiteral("Sans Serif"), QStringLiteral("Serif"),
                                      QStringLiteral("Monospace"), QStringLiteral("Sans"),
                                      QStringLiteral("Mono"), QStringLiteral("System-ui")};
  if (!generic.contains(family, Qt::CaseInsensitive)) return false;
  // QFontInfo tells the family really used. If it has the generic name itself, a family of that
  // name is installed and stays in the list.
  return QFontInfo(QFont(family)).family().compare(family, Qt::CaseInsensitive) != 0;
}

// Qt sends no currentIndexChanged when the index stays the same, so it is emitted by hand then;
// either way the handler runs once.
void selectEntry(QComboBox* combo, int index) {
  if (combo->currentIndex() == index) emit combo->currentIndexChanged(index);
  else combo->setCurrentIndex(index);
}

void setBoxText(QLineEdit* box, const QString& text) {
  // Cut before comparing: a text longer than the box allows would look different from the one
  // held, yet setText would cut it to the same text and send no signal.
  QString cut = box->maxLength() > 0 ? text.left(box->maxLength()) : text;
  if (box->text() == cut) emit box->textChanged(cut);
  else box->setText(cut);
}

LayoutControls::LayoutControls(Form1& form) : form_(form) {
  // The prefix has no length limit (a line edit's own default would cut it at 32767).
  form.TextHead->setMaxLength(std::numeric_limits<int>::max());
  QObject::connect(form.ComboFont, &QComboBox::currentIndexChanged, [this] { ComboFont_Click(); });
  QObject::connect(form.ComboFontSize, &QComboBox::currentIndexChanged, [this] { ComboFontSize_Click(); });
  QObject::connect(form.ComboKeta, &QComboBox::currentIndexChanged, [this] { ComboKeta_Click(); });
  QObject::connect(form.TextHead, &QLineEdit::textChanged, [this] { TextHead_Change(); });
  // A Windows list's Click also runs when the user picks the row already selected; a pick
  // that changes the row runs it once, through the change.
  QObject::connect(form.ComboP, &QComboBox::currentIndexChanged, [this] {
    // Qt sends currentIndexChanged before activated for a user's pick, so this flag tells the
    // activated handler that the pick is already dealt with. A change made by code has no
    // activated after it; the timer then clears the flag once control is back in the event loop,
    // or the user's next pick of the same row would be swallowed.
    paperJustChanged_ = true;
    QTimer::singleShot(0, form_.ComboP, [this] { paperJustChanged_ = false; });
    ComboP_Click();
  });
  QObject::connect(form.ComboP, &QComboBox::activated, [this] {
    if (std::exchange(paperJustChanged_, false)) return;
    ComboP_Click();
  });
  for (int i = 0; i < 3; ++i)
    QObject::connect(form.Check1[i], &QPushButton::toggled, [this, i] { Check1_Click(i); });
}

void LayoutControls::FillLayoutLists() {
  const QStringList families = screenTypefaces(QFontDatabase::families(), isGenericAlias);
  {
    // Adding rows to an empty list selects its first one; blocked, this does not reach
    // ComboFont_Click and change the label's typeface.
    QSignalBlocker block(form_.ComboFont);
    form_.ComboFont->addItems(families);
  }
  // Read before the selections are cleared below: ComboFont is no longer blocked there, so
  // clearing a selected row runs ComboFont_Click with an empty name.
  defaultTypeface_ = form_.LabelNo->typeface();
  // These blockers last to the end of the function, so filling the three lists and clearing their
  // selection runs none of their handlers.
  QSignalBlocker b1(form_.ComboFontSize), b2(form_.ComboKeta), b3(form_.ComboP);
  for (int i = 9; i <= 50; ++i) form_.ComboFontSize->addItem(QString::number(i));
  for (int i = 1; i <= 24; ++i) form_.ComboKeta->addItem(QString::number(i));
  form_.ComboP->addItems(paperPresetRows());
  form_.ComboFontSize->setCurrentIndex(-1);
  form_.ComboKeta->setCurrentIndex(-1);
  form_.ComboP->setCurrentIndex(-1);
  form_.ComboFont->setCurrentIndex(-1);
}

void LayoutControls::ResetLayoutToDefaults() {
  QStringList families;
  for (int i = 0; i < form_.ComboFont->count(); ++i) families << form_.ComboFont->itemText(i);
  const PrintInputs d = defaultLayoutInputs(families);
  const auto pick = [](QComboBox* list, const QString& text) {
    // A default that is not in the list leaves the selection as it was, and no handler runs for
    // it.
    const int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) selectEntry(list, index);
  };
  if (!d.fontName.isEmpty()) pick(form_.ComboFont, d.fontName);
  pick(form_.ComboFontSize, d.fontSizeText);
  pick(form_.ComboKeta, d.digitsText);
  selectEntry(form_.ComboP, d.presetIndex);
  setSwatchColour(form_.CommandCol, d.colour);
  form_.LabelNo->setTextColour(swatchColour(form_.CommandCol));
  for (int i = 0; i < 3; ++i) {
    // setChecked signals only on a change, so a button that is already off has its handler called
    // directly; the label gets all three styles set either way.
    if (form_.Check1[i]->isChecked()) form_.Check1[i]->setChecked(false);
    else Check1_Click(i);
  }
  setBoxText(form_.TextLIchi[0], d.xText);
  setBoxText(form_.TextLIchi[1], d.yText);
  // Plain setText here, unlike the two position boxes above: a box that already holds its default
  // sends no textChanged.
  form_.TextStart->setText(d.startText);
  form_.TextStep->setText(d.stepText);
  form_.TextMai->setText(d.sheetsText);
}

void LayoutControls::UpdateSizeDisplay() {
  // The label is drawn at half size, so a label 20.5 mm wide is shown as 41 mm.
  float w = form_.LabelNo->widthMm() * 2.0f;
  float h = form_.LabelNo->heightMm() * 2.0f;
  form_.LabelLWH[0]->setText(oneDecimalText(w));
  form_.LabelLWH[1]->setText(oneDecimalText(h));
}

void LayoutControls::ComboFont_Click() {
  form_.LabelNo->setTypeface(form_.ComboFont->currentText());
  UpdateSizeDisplay();
}

void LayoutControls::ComboFontSize_Click() {
  double size = valOf(form_.ComboFontSize->currentText());
  // Halved for the preview: 24 points in the list become 12 on the label. A size of 0 leaves the
  // label's size alone, because setSizePoints takes only values above 0.
  form_.LabelNo->setSizePoints(size / 2.0);
  UpdateSizeDisplay();
}

void LayoutControls::updateLabelText() {
  // Held to 16 bits and then to 0 or more, so the count of zeros is never negative. Prefix "A-"
  // with 4 digits gives "A-0000".
  int n = std::max(0, int(clampInt16(valOf(form_.ComboKeta->currentText()))));
  form_.LabelNo->setLabelText(form_.TextHead->text() + QString(n, u'0'));
  UpdateSizeDisplay();
}

void LayoutControls::ComboKeta_Click() { updateLabelText(); }
void LayoutControls::TextHead_Change() { updateLabelText(); }

void LayoutControls::Check1_Click(int index) {
  bool on = form_.Check1[index]->isChecked();
  if (index == 0) form_.LabelNo->setBold(on);
  else if (index == 1) form_.LabelNo->setItalic(on);
  else form_.LabelNo->setUnderline(on);
  UpdateSizeDisplay();
}

void LayoutControls::ComboP_Click() {
  ++paperClicks_;
  const QString row = form_.ComboP->currentText();
  // The row's own text is taken apart into width, height and flap. The boxes are filled before
  // PlacePreview is called, so it runs with the new paper already in the window.
  PaperFields f = paperFields(row);
  form_.LabelSize[0]->setText(numberText(f.width));
  form_.LabelSize[1]->setText(numberText(f.height));
  form_.TextIchi[3]->setText(numberText(f.flap));
  form_.preview().PlacePreview();
}

}  // namespace jx

#pragma once
// The layout's values live in the main window's controls. This piece fills their lists, puts
// the default layout into them and keeps the number label and the size display in step.
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QLineEdit;

namespace jx {

class Form1;

// The typeface list entry that a typeface name selects: equal ignoring blanks and letter case
// ("OCRB" selects "OCR B"). -1 when none.
int findTypeface(const QStringList& families, const QString& name);

// The typeface list from the system's family names: each family once, by its family name
// ("C059 [urw]" and "C059 [UKWN]" are the one family "C059"), without the generic names that
// only stand for another family ("Sans Serif", "Serif", "Monospace": isAlias says which do),
// sorted ignoring letter case.
QStringList screenTypefaces(const QStringList& systemFamilies, const std::function<bool(const QString&)>& isAlias);
// Whether the font system draws another family for this generic name.
bool isGenericAlias(const QString& family);

// Selects the entry and runs the list's handler even when the entry was selected already.
void selectEntry(QComboBox* combo, int index);
// Puts a text into a box and runs the box's handler even when the text was there already.
void setBoxText(QLineEdit* box, const QString& text);

class LayoutControls {
 public:
  explicit LayoutControls(Form1& form);

  void FillLayoutLists();
  void ResetLayoutToDefaults();
  void UpdateSizeDisplay();

  const QString& defaultTypeface() const { return defaultTypeface_; }
  // How often the paper list's handler has run (for the tests of one run per pick).
  int paperClicks() const { return paperClicks_; }

  // Handlers.
  void ComboFont_Click();
  void ComboFontSize_Click();
  void ComboKeta_Click();
  void TextHead_Change();
  void Check1_Click(int index);
  void ComboP_Click();

 private:
  void updateLabelText();
  Form1& form_;
  bool paperJustChanged_ = false;
  int paperClicks_ = 0;  // the pick that changed the row has run the handler
  QString defaultTypeface_;
};

}  // namespace jx

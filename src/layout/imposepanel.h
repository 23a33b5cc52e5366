#pragma once
// The panel "面付け": several numbers per sheet in columns and rows, their order, and up to two
// stub copies of each number. Its controls hold the layout's extension values; the preview
// shows every item of the first sheet from them. One group box per group, stacked, so a group
// is added with addGroup().
#include <QList>
#include <QObject>

#include "common/boxtext.h"
#include "layout/extension.h"
#include "layout/imposition.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace jx {

class Form1;

// What a number box of the panel takes: digits only for a count, a decimal for a size, a
// signed decimal for a length. Anything else typed or pasted is refused (the box keeps what it
// held); full-width digits come in half-width as in every number box.
class PanelNumberValidator : public BoxTextValidator {
  Q_OBJECT
 public:
  enum class Form { Count, Size, Length };
  PanelNumberValidator(Form form, QObject* parent);
  State validate(QString& input, int& pos) const override;

 private:
  Form form_;
};

// A number box of the panels: right-aligned, its validator of that form.
QLineEdit* panelNumberBox(QWidget* parent, const QString& name, PanelNumberValidator::Form form,
                          int maxLength);

class ImposePanel : public QObject {
  Q_OBJECT
 public:
  explicit ImposePanel(Form1& form);  // builds the groups into form.PictureImpose

  // The extension as the controls hold it now (columns and rows kept within 1 to 20).
  LayoutExtension extension() const;
  // Puts values into the controls; their handlers run, so the preview follows.
  void setExtension(const LayoutExtension& ext);
  void resetExtension() { setExtension(LayoutExtension{}); }

  // Adds a group below the others (above the line that tells what does not fit).
  void addGroup(QGroupBox* group);

  // The barcode group's values, carried with the rest of the extension.
  const BarcodeStyle& barcode() const { return barcode_; }
  void setBarcode(const BarcodeStyle& style);

  // Items of the first sheet that reach beyond the sheet on the preview.
  int itemsOffSheet() const { return check_.itemsOffSheet; }
  // What the first sheet's numbers, stubs and barcodes do wrong: parts that leave the sheet or
  // lie on each other (always fine with the extension off).
  const LayoutCheck& layoutCheck() const { return check_; }
  // The parts of the first sheet, in mm on the sheet.
  const QList<ItemPart>& itemParts() const { return parts_; }
  // The barcode group's symbols of the first sheet, in mm on the sheet.
  void setBarcodeParts(const QList<ItemPart>& parts);
  // Before a run: a layout whose parts overlap or leave the sheet is printed only when the
  // user answers はい.
  bool confirmPrint(QWidget* parent);

  // Handler of every control of the panel, of the number label and of the paper list: the
  // preview's items and the fit line follow.
  void ImposeControls_Change();

  // While the panel is open the sheet lies beside it, never under it (every preset fits beside
  // it); closed, the sheet is centred again.
  void keepSheetBeside();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:

  // --- controls ---
  QGroupBox* FrameImpose = nullptr;     // 配置: columns, rows, pitch, order
  QLineEdit* TextCols = nullptr;        // 列
  QLineEdit* TextRows = nullptr;        // 行
  QLineEdit* TextPitch[2] = {};         // 横の間隔, 縦の間隔 (mm)
  QComboBox* ComboOrder = nullptr;      // 0 用紙ごと, 1 切り重ね
  QGroupBox* FrameStub = nullptr;       // 控え番号
  QCheckBox* CheckStub[2] = {};         // 控え1, 控え2
  QLineEdit* TextStubX[2] = {};         // mm from the item's number
  QLineEdit* TextStubY[2] = {};
  QLineEdit* TextStubSize[2] = {};      // points; empty or 0 is the layout's size
  QLabel* LabelFit = nullptr;           // how many items do not fit

 signals:
  // The extension, or the number label it is placed from, changed; the preview shows it.
  void extensionChanged();

 private:
  void normaliseCount(QLineEdit* box, int most);
  // 列 or 行 raised from one while its pitch is 0: the pitch becomes the item's size and a gap.
  void countChanged(QLineEdit* box, int most, int& was, QLineEdit* pitch, bool across);
  void updateCheck();
  Form1& form_;
  QVBoxLayout* groups_ = nullptr;
  BarcodeStyle barcode_;  // carried for the barcode group
  QList<ItemPart> parts_;
  QList<ItemPart> barcodeParts_;
  LayoutCheck check_;
  int columnsWere_ = 1;
  int rowsWere_ = 1;
  bool setting_ = false;
};

}  // namespace jx

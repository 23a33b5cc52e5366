#pragma once
// The panel "面付け": several numbers per sheet in columns and rows, their order, and up to two
// stub copies of each number. Its controls hold the layout's extension values; the preview
// shows every item of the first sheet from them. One group box per group, stacked, so a group
// is added with addGroup().
#include <QObject>

#include "layout/extension.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace jx {

class Form1;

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
  int itemsOffSheet() const { return offSheet_; }

  // Handler of every control of the panel, of the number label and of the paper list: the
  // preview's items and the fit line follow.
  void ImposeControls_Change();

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
  Form1& form_;
  QVBoxLayout* groups_ = nullptr;
  BarcodeStyle barcode_;  // carried for the barcode group
  int offSheet_ = 0;
  bool setting_ = false;
};

}  // namespace jx

#pragma once
// The group "バーコード" on the 面付け panel: the kind, its place from the number, its size and
// whether its text is printed under it. The preview shows the symbol of every item of the first
// sheet at half scale, made from the number text that sheet prints.
#include <QObject>
#include <QString>
#include <QWidget>

#include "layout/barcode.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace jx {

class Form1;
class ImposePanel;

// The symbols on the preview: above the sheet's grid, below nothing the user drags.
class BarcodePreview : public QWidget {
  Q_OBJECT
 public:
  explicit BarcodePreview(QWidget* previewInner);
  struct Item {
    BarcodeSymbol symbol;
    double x = 0;  // the symbol's top-left corner, preview mm
    double y = 0;
  };
  void setItems(const QList<Item>& items, bool humanText, const QColor& colour);
  const QList<Item>& items() const { return items_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QList<Item> items_;
  bool humanText_ = false;
  QColor colour_;
};

class BarcodeGroup : public QObject {
  Q_OBJECT
 public:
  // Builds the group into the 面付け panel and the symbols into the preview.
  BarcodeGroup(Form1& form, ImposePanel& panel);

  // The style as the controls hold it now.
  BarcodeStyle style() const;
  // The number texts the preview encodes: the first sheet's, item by item.
  QStringList previewTexts() const;

  // Handler of every control of the group.
  void BarcodeControls_Change();
  // The preview follows the panel, the number label, the number boxes and the prefix.
  void RefreshPreview();

  // --- controls ---
  QGroupBox* FrameBarcode = nullptr;   // バーコード
  QComboBox* ComboBarcode = nullptr;   // なし, Code 128, QR コード, JAN (EAN-13)
  QLineEdit* TextBarX = nullptr;       // mm from the number's place to the symbol's corner
  QLineEdit* TextBarY = nullptr;
  QLineEdit* TextBarHeight = nullptr;  // mm, Code 128 and JAN
  QLineEdit* TextBarSize = nullptr;    // mm, the side of a QR code
  QLineEdit* TextBarModule = nullptr;  // mm, the narrowest bar of Code 128 and JAN
  QCheckBox* CheckBarText = nullptr;   // the text under the symbol
  QLabel* LabelBarNote = nullptr;      // what the preview could not make, or why none is offered
  BarcodePreview* PictureBarcode = nullptr;

 private:
  void showStyle(const BarcodeStyle& style);
  // The enabled size boxes that hold a size the symbol cannot be printed at.
  QList<QLineEdit*> refusedSizes() const;
  void updateEnabled();
  Form1& form_;
  ImposePanel& panel_;
  bool showing_ = false;
};

}  // namespace jx

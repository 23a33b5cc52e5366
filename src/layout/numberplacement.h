#pragma once
// Placing the number: the X and Y boxes are checked against the sheet and move the label; a
// drag of the label writes the drop point into the boxes.
#include <QObject>
#include <QSizeF>
#include <QString>
#include <Qt>
#include <optional>

namespace jx {

class Form1;

// The rule of the X and Y boxes, for texts `xText`, `yText` on the preview's sheet `innerMm`
// with the number `numberMm` (both at half size): an X past the sheet goes back to the sheet's
// width less the number's, then a Y likewise, a negative X, then Y, to 0. One correction at a
// time (the box changed runs the rule again); none when the number stands on the sheet.
struct PlaceCorrection {
  int box = 0;  // 0 X, 1 Y
  QString text;
};
std::optional<PlaceCorrection> placeCorrection(const QString& xText, const QString& yText, QSizeF innerMm,
                                               QSizeF numberMm);

class NumberPlacement : public QObject {
  Q_OBJECT
 public:
  explicit NumberPlacement(Form1& form);

  void TextLIchi_Change(int index);
  // Starts a drag; with realDrag false only the grab offset is taken (the drop comes from the
  // caller), which is how the drop formulas are driven without a pointer.
  void LabelNo_MouseDown(Qt::MouseButton button, double xTwips, double yTwips, bool realDrag = true);
  void Picture1_DragDrop(double xMm, double yMm);
  void LabelNo_DragDrop(double xTwips, double yTwips);

  float grabOffsetX() const { return grabX_; }
  float grabOffsetY() const { return grabY_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startDrag();
  Form1& form_;
  float grabX_ = 0;
  float grabY_ = 0;
  int depth_ = 0;
};

}  // namespace jx

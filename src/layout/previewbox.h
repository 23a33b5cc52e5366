#pragma once
// The page preview: a white sheet with a dotted grid kept as its persistent background, and a
// border around its inner area. Geometry is kept in window millimetres; pixels are derived.
#include <QPixmap>
#include <QWidget>

namespace jx {

// The drag data of the number label; only the sheet and the label itself take it.
inline const QString kNumberLabelMime = QStringLiteral("application/x-jx-numberlabel");

class PreviewBox : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewBox(QWidget* parent);

  static double borderMm();

  float leftMm() const { return left_; }
  float topMm() const { return top_; }
  float outerWidthMm() const { return width_; }
  float outerHeightMm() const { return height_; }
  float innerWidthMm() const { return float(width_ - 2 * borderMm()); }
  float innerHeightMm() const { return float(height_ - 2 * borderMm()); }
  void setLeftMm(float mm);
  void setTopMm(float mm);
  void setOuterWidthMm(float mm);
  void setOuterHeightMm(float mm);

  // The inner area: the label and the grid lie in it.
  QWidget* inner() const { return inner_; }
  // Draws the persistent background (the grid) once; later paints only show it.
  void drawPersistentGrid();
  const QPixmap& background() const { return background_; }
  int gridDrawCount() const { return gridDraws_; }

 signals:
  // A drag of the number label dropped on the sheet, at x, y in preview millimetres.
  void labelDropped(double xMm, double yMm);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  friend class PreviewInner;
  void updateGeometryPx();
  QWidget* inner_ = nullptr;
  QPixmap background_;
  float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int gridDraws_ = 0;
};

}  // namespace jx

#pragma once
// A toolbar or close icon: a 48 x 48 picture whose command runs on the release of any mouse
// button that was pressed on it, wherever the pointer is then.
#include <QWidget>

class QSvgRenderer;

namespace jx {

class IconButton : public QWidget {
  Q_OBJECT
 public:
  IconButton(int index, const QString& svgResource, const QString& toolTip, QWidget* parent);
  int index() const { return index_; }

 signals:
  void released(int index);
  void hovered(int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  int index_;
  QSvgRenderer* svg_;
};

// A hover highlight: a rectangle combined with what lies under it by bitwise AND.
class MaskShape : public QWidget {
  Q_OBJECT
 public:
  explicit MaskShape(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace jx

#pragma once
// A toolbar or close icon: a 48 x 48 picture whose command runs on the release of any mouse
// button that was pressed on it, wherever the pointer is then. Reached by Tab, it shows the
// focus as a frame, and Space or Enter runs its command as a release does.
#include <QWidget>

class QSvgRenderer;

namespace jx {

class IconButton : public QWidget {
  Q_OBJECT
 public:
  IconButton(int index, const QString& svgResource, const QString& toolTip, QWidget* parent);
  int index() const { return index_; }
  // Runs the icon's command as a release does (assistive technology's press).
  void activate() { emit released(index_); }

 signals:
  void released(int index);
  void hovered(int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;

 private:
  int index_;
  bool keyDown_ = false;  // Space pressed while the icon had the focus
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

#pragma once
// The number label on the preview. It sizes itself to its text; its place is kept in preview
// millimetres (single precision, as the rules compute it) and the pixel position is derived.
#include <QLabel>
#include <QSize>

namespace jx {

// The label's look for a layout, at the preview's half size: the family at half the size's
// points, the three toggles; and its text, the prefix followed by as many 0s as the digits.
QFont numberLabelFont(const QString& family, const QString& sizeText, bool bold, bool italic, bool underline);
QString numberLabelText(const QString& prefix, const QString& digitsText);
// The label's size in pixels: as wide as its text, slanted glyphs reaching past their advance
// included, and as high as its font's line.
QSize numberLabelPx(const QFont& font, const QString& text);

class NumberLabel : public QLabel {
  Q_OBJECT
 public:
  explicit NumberLabel(QWidget* previewInner);

  float leftMm() const { return left_; }
  float topMm() const { return top_; }
  void setLeftMm(float mm);
  void setTopMm(float mm);
  // Size on the preview in preview millimetres (derived from the label's whole-pixel size).
  float widthMm() const;
  float heightMm() const;

  void setLabelText(const QString& text);
  void setTypeface(const QString& family);
  QString typeface() const { return font().family(); }
  void setSizePoints(double points);
  void setBold(bool on);
  void setItalic(bool on);
  void setUnderline(bool on);
  void setTextColour(qint32 value);
  qint32 textColour() const { return colour_; }

 signals:
  // Any mouse button pressed on the label; the position is in twips from its top-left corner.
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, double xTwips, double yTwips);
  // The label moved, or its text, size or colour changed: what is placed from it follows.
  void changed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void applyFont(const QFont& f);
  void autoSize();
  void reposition();
  float left_ = 0;
  float top_ = 0;
  qint32 colour_ = 0;
};

}  // namespace jx

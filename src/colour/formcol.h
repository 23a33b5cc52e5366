#pragma once
// The colour dialog FormCol: a 63-colour palette, red, green and blue boxes, a preview whose tag
// carries the result, "OK" and "キャンセル". Loaded once; closing it only hides it.
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QString>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace jx {

// The palette picture: 9 columns by 7 rows. Row 0 is the greys; rows 1 to 6 the hues red,
// yellow, green, cyan, blue, magenta. row 0..6, col 0..8; a colour value (red in the low byte).
inline constexpr int kPaletteColumns = 9;
inline constexpr int kPaletteRows = 7;
qint32 paletteColour(int row, int col);
QImage palettePicture();  // kPaletteColumns x kPaletteRows, RGB32

// A colour's low 24 bits as red, green, blue.
std::array<int, 3> splitColour(qint32 colour);

// A picture box with a scale of its own and a persistent drawing kept in that scale: one pixel
// of content() is one unit. The box shows it stretched to its pixel size, and a pointer press is
// mapped to the unit shown under it, so point() reads exactly what is on the screen there.
class PaletteBox : public QWidget {
  Q_OBJECT
 public:
  PaletteBox(int scaleWidth, int scaleHeight, QWidget* parent);

  int scaleWidth() const { return content_.width(); }
  int scaleHeight() const { return content_.height(); }
  QImage& content() { return content_; }
  void contentChanged();  // after drawing into content()
  QPoint unitsAt(QPointF pixel) const;
  QRgb point(QPoint units) const;

 signals:
  void mouseDown(Qt::MouseButton button, QPoint units);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int unitRow(int pixelRow) const;
  int unitColumn(int pixelColumn) const;
  QImage content_;
  QImage shown_;  // content_ as the box shows it, one pixel per screen pixel
};

class FormCol : public QDialog {
  Q_OBJECT
 public:
  // Loads the dialog: builds its controls, copies the icon, paints the palette once.
  explicit FormCol(const QIcon& icon, QWidget* parent = nullptr);

  // --- controls ---
  PaletteBox* Picture1 = nullptr;  // the palette, 289 x 225 units
  QLabel* Image1 = nullptr;        // hidden, holds the 9 x 7 palette picture
  QLabel* Label1[3] = {};
  QLineEdit* Text1[3] = {};        // red, green, blue
  QLabel* PictureCol = nullptr;    // preview; its tag carries the result
  QCheckBox* CheckEco = nullptr;   // read by nothing
  QPushButton* Command1[2] = {};   // 0 "OK" (Enter), 1 "キャンセル" (Esc)

  // While 1, edits of the three boxes do nothing more.
  qint16 SuppressTextChange = 0;

  // The preview's tag: "-1" while no colour was taken, else the colour as decimal text.
  QString previewTag() const;
  void setPreviewTag(const QString& tag);
  qint32 previewColour() const;
  void setPreviewColour(qint32 colour);

  // Writes the colour's low 24 bits into the boxes, red, green, blue in this order.
  void SplitColourIntoBoxes(qint32 colour);

  // Asks for the dialog to be unloaded: the close handling refuses and hides it.
  void Unload();

  // --- handlers ---
  void Picture1_MouseDown(Qt::MouseButton button, QPoint units);
  void Text1_Change(int index);
  void Command1_Click(int index);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void createControls();
  void Form_Load(const QIcon& icon);
};

}  // namespace jx

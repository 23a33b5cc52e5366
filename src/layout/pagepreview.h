#pragma once
// The page preview: the chosen sheet at half scale, centred, or scrolled when it is taller than
// the room below the band. With several numbers per sheet it shows every item and stub of the
// first sheet beside the number label.
#include <QList>

class QLabel;

namespace jx {

class Form1;
struct LayoutExtension;

class PagePreview {
 public:
  explicit PagePreview(Form1& form);

  void PreparePreview();
  void PlacePreview();
  void VScroll1_Change();

  // The room for the preview below the band, in window millimetres (single precision).
  static float freeHeightMm();

  // Copies of the number label at every other item and at every stub of the first sheet,
  // placed from the label and clipped to the sheet; none when the extension is off. Gives how
  // many items (a number with its stubs) reach beyond the sheet, the label's own included.
  int ShowItems(const LayoutExtension& ext);
  // The copies shown now, items first (place 1 up), then the stubs of each place.
  QList<QLabel*> itemCopies() const;

 private:
  Form1& form_;
  QList<QLabel*> copies_;  // reused from one showing to the next
  int shown_ = 0;
};

}  // namespace jx

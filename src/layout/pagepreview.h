#pragma once
// The page preview: the chosen sheet at half scale, centred, or scrolled when it is taller than
// the room below the band.
namespace jx {

class Form1;

class PagePreview {
 public:
  explicit PagePreview(Form1& form);

  void PreparePreview();
  void PlacePreview();
  void VScroll1_Change();

  // The room for the preview below the band, in window millimetres (single precision).
  static float freeHeightMm();

 private:
  Form1& form_;
};

}  // namespace jx

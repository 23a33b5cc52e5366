#pragma once
// The colour swatch's click: opens the colour dialog with the swatch colour and takes its result.
#include <QPointer>

namespace jx {

class Form1;
class FormCol;

class ColourChooser {
 public:
  explicit ColourChooser(Form1& form);
  ~ColourChooser();
  void CommandCol_Click();

  // The dialog, loaded on first use (its load steps run then); it lives with the main window.
  FormCol& dialog();
  bool dialogLoaded() const { return !dialog_.isNull(); }

 private:
  Form1& form_;
  QPointer<FormCol> dialog_;
};

}  // namespace jx

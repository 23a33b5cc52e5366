#pragma once
// The colour swatch's click: opens the colour dialog with the swatch colour and takes its result.
namespace jx {

class Form1;

class ColourChooser {
 public:
  explicit ColourChooser(Form1& form);
  ~ColourChooser();
  void CommandCol_Click();

 private:
  Form1& form_;
};

}  // namespace jx

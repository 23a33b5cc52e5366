#pragma once
// The file panel: lists the layouts folder, opens, saves and deletes layouts by name.
namespace jx {

class Form1;

class FilePanel {
 public:
  explicit FilePanel(Form1& form);  // connects the panel's controls
  // 9: save mode, 10: open mode.
  void ShowFilePanel(int index);

 private:
  Form1& form_;
};

}  // namespace jx

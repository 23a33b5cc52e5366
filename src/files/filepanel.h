#pragma once
// The file panel: lists the layouts folder, opens, saves and deletes layouts by name.
#include <QString>

namespace jx {

class Form1;

class FilePanel {
 public:
  explicit FilePanel(Form1& form);  // connects the panel's controls
  // 9: save mode, 10: open mode.
  void ShowFilePanel(int index);

  // Handlers of the panel's controls.
  void FileOPEN_Click();
  void CommandOPEN_Click(int index);  // 0: open or save, 1: delete

  // Read the name box and LayoutFolder.
  void OpenLayoutFile();
  void SaveLayoutFile();
  void DeleteLayoutFile();

  // Reads the layouts folder into the file list again.
  void RefreshFileList();

 private:
  // The layout's extension in its companion folder: read after the layout, written after it.
  void openExtension(const QString& name);
  bool saveExtension(const QString& name, QString* errorText);
  Form1& form_;
  bool refilling_ = false;
};

}  // namespace jx

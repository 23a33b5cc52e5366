#pragma once
// The file panel: lists the layouts folder, opens, saves and deletes layouts by name.
#include <QByteArray>
#include <QString>

#include "files/extensionfile.h"

namespace jx {

class Form1;

// The warning for a companion file that cannot be read (Damaged, with why) or that belongs
// to other contents of the layout (Stale). In the window it says what a save will do.
QString damagedExtensionText(const QString& name, const QString& why);
QString companionWarningText(const QString& name, CompanionRead read, const QString& why, bool window);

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

  // Puts the extension of the layout named by its bytes in folder into the 面付け panel: its
  // values when its companion file reads and belongs to the layout's contents (layoutKey),
  // else one number per sheet. Tells nobody.
  CompanionRead loadExtension(const QString& folder, const QByteArray& native, QString* why,
                              const QByteArray& layoutKey = {});

  // Reads the layouts folder into the file list again. Each row keeps its file name's bytes.
  void RefreshFileList();
  // The bytes of the file the name box names: a listed row's own bytes where a row shows
  // that name (the selected row first), else the name as typed, in UTF-8.
  QByteArray nativeNameInBox() const;

 private:
  // The layout's extension in its companion folder: read after the layout, written after it.
  void openExtension(const QByteArray& native, const QString& name, const QByteArray& layoutKey);
  Form1& form_;
  bool refilling_ = false;
};

}  // namespace jx

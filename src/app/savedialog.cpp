/*
 * Asks for a file name in a loop: the dialog runs through runModal(), and a name already in use is
 * put to the user through showMessage(). Declining the replacement brings the same dialog back;
 * cancelling it ends the loop with an empty string.
 */
#include "app/savedialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "app/messageboxes.h"
#include "app/modal.h"

namespace jx {

QString askSaveFileName(QWidget* parent, const QString& title, const QString& suggestedPath,
                        const QString& filter, const QString& suffix) {
  QFileDialog dialog(parent, title);
  dialog.setObjectName(QStringLiteral("SaveFileDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);  // asked below, as every question is
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(suffix);
  const QFileInfo suggested(suggestedPath);
  dialog.setDirectory(suggested.absolutePath());
  dialog.selectFile(suggested.fileName());
  while (true) {
    runModal(&dialog);
    if (dialog.result() != QDialog::Accepted) return {};
    const QString path = dialog.selectedFiles().value(0);
    if (path.isEmpty()) return {};
    if (!QFileInfo::exists(path)) return path;
    if (showMessage(parent, QStringLiteral("「%1」は既にあります。\n置き換えますか？").arg(path),
                    MsgIcon::Warning, MsgButtons::YesNo, title) == MsgAnswer::Yes)
      return path;
    // With a hook installed, runModal() only shows the dialog and leaves its result alone. The
    // Accepted of the declined name would otherwise count as a new choice.
    dialog.setResult(QDialog::Rejected);
  }
}

}  // namespace jx

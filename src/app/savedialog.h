#pragma once
// Asking for the name of a file to write, through the modal-run hook so tests can answer it.
#include <QString>

class QWidget;

namespace jx {

// Shows a save dialog titled `title` in the folder and with the name of `suggestedPath`; a name
// typed without an extension gets `suffix`. A file already under the chosen name is replaced
// only when the user says so. Empty when the user cancels.
QString askSaveFileName(QWidget* parent, const QString& title, const QString& suggestedPath,
                        const QString& filter, const QString& suffix);

}  // namespace jx

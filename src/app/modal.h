#pragma once
// Modal runs of the program's dialogs go through here so that a test can answer them.
#include <functional>

class QWidget;

namespace jx {

// Shows the dialog modally and returns once it has been hidden again.
void runModal(QWidget* dialog);

// A test hook: called in place of the modal run, with the dialog shown. It acts on the
// dialog (presses its buttons) and returns; a dialog still visible then is hidden.
using ModalHook = std::function<void(QWidget* dialog)>;
void setModalHook(ModalHook hook);

}  // namespace jx

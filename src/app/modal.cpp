/*
 * Runs a dialog until it is hidden: through the installed hook, through exec() for a QDialog, or
 * through a local event loop for a plain widget.
 */
#include "app/modal.h"

#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace jx {

namespace {
ModalHook& hook() {
  static ModalHook h;
  return h;
}
}  // namespace

void setModalHook(ModalHook h) { hook() = std::move(h); }

void runModal(QWidget* dialog) {
  if (!dialog) return;
  // Becomes null if the dialog is deleted while it runs.
  QPointer<QWidget> guard(dialog);
  if (hook()) {
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    // A copy, so a hook that calls setModalHook() does not destroy itself while running.
    ModalHook h = hook();
    h(dialog);
    if (guard && guard->isVisible()) guard->hide();
    return;
  }
  if (auto* d = qobject_cast<QDialog*>(dialog)) {
    d->exec();
    return;
  }
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  QEventLoop loop;
  while (guard && guard->isVisible()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace jx

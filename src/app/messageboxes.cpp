/*
 * Shows the program's message boxes through one replaceable object. showMessage() asks
 * messageBoxes() for the current one on each call, so a replacement takes effect from the next
 * message on. With none installed, a shared Qt implementation builds a modal box, runs it and
 * turns the button pressed into a MsgAnswer.
 */
#include "app/messageboxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace jx {

namespace {
MessageBoxes* g_boxes = nullptr;
}

MessageBoxes& messageBoxes() {
  static QtMessageBoxes qtBoxes;
  return g_boxes ? *g_boxes : qtBoxes;
}

// The pointer is kept but not owned: the object must stay alive until another one or nullptr is
// set.
void setMessageBoxes(MessageBoxes* boxes) { g_boxes = boxes; }

MsgAnswer showMessage(QWidget* parent, const QString& text, MsgIcon icon, MsgButtons buttons,
                      const QString& title) {
  return messageBoxes().show(parent, text, icon, buttons, title);
}

MsgAnswer QtMessageBoxes::show(QWidget* parent, const QString& text, MsgIcon icon, MsgButtons buttons,
                               const QString& title) {
  QMessageBox box(parent);
  box.setWindowTitle(title);
  box.setText(text);
  box.setIcon(icon == MsgIcon::Warning    ? QMessageBox::Warning
              : icon == MsgIcon::Critical ? QMessageBox::Critical
                                          : QMessageBox::NoIcon);
  if (buttons == MsgButtons::SaveDiscardCancel) {
    QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("保存しない"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    // Escape and closing the box count as this button, so dismissing the question neither saves
    // nor discards.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) return MsgAnswer::Save;
    if (box.clickedButton() == discard) return MsgAnswer::Discard;
    return MsgAnswer::Cancel;
  }
  if (buttons == MsgButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    // Escape gives No through the escape button set above, while Enter takes the default, Yes.
    return box.exec() == QMessageBox::No ? MsgAnswer::No : MsgAnswer::Yes;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return MsgAnswer::Ok;
}

}  // namespace jx

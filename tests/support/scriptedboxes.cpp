/*
 * Answers message boxes at once from a test's script while an instance lives.
 */
#include "support/scriptedboxes.h"

namespace jx::test {

ScriptedMessageBoxes::ScriptedMessageBoxes() { setMessageBoxes(this); }
ScriptedMessageBoxes::~ScriptedMessageBoxes() { setMessageBoxes(nullptr); }

MsgAnswer ScriptedMessageBoxes::show(QWidget*, const QString& text, MsgIcon icon, MsgButtons buttons,
                                     const QString& title) {
  shown.append({text, icon, buttons, title});
  // Runs before the queue is read, so the callback can still add this box's answer.
  if (whileShown) whileShown(shown.last());
  // An OK box uses up no queued answer.
  if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
  if (!answers.isEmpty()) return answers.takeFirst();
  return defaultAnswer;
}

}  // namespace jx::test

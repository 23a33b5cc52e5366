#pragma once
// Message boxes for tests: each one is recorded and answered as the test chose.
#include "app/messageboxes.h"

#include <QList>
#include <functional>
#include <QString>

namespace jx::test {

struct ShownMessage {
  QString text;
  MsgIcon icon;
  MsgButtons buttons;
  QString title;
};

class ScriptedMessageBoxes : public MessageBoxes {
 public:
  ScriptedMessageBoxes();   // installs itself
  ~ScriptedMessageBoxes() override;  // restores the Qt message boxes

  MsgAnswer show(QWidget* parent, const QString& text, MsgIcon icon, MsgButtons buttons,
                 const QString& title) override;

  // Answers for Yes/No boxes, taken in order; when none is left, defaultAnswer.
  QList<MsgAnswer> answers;
  MsgAnswer defaultAnswer = MsgAnswer::Yes;
  QList<ShownMessage> shown;
  // Called for each box as it is shown, before it is answered (what happens meanwhile).
  std::function<void(const ShownMessage&)> whileShown;
};

}  // namespace jx::test

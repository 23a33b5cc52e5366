#pragma once
// Message boxes go through this interface so tests can read and answer them.
#include <QString>

class QWidget;

namespace jx {

enum class MsgIcon { None, Warning, Critical };
// SaveDiscardCancel: 保存 / 保存しない / キャンセル, answered Save, Discard or Cancel.
enum class MsgButtons { Ok, YesNo, SaveDiscardCancel };
enum class MsgAnswer { Ok, Yes, No, Save, Discard, Cancel };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual MsgAnswer show(QWidget* parent, const QString& text, MsgIcon icon, MsgButtons buttons,
                         const QString& title) = 0;
};

// The one in use: the Qt one unless a test installed its own (nullptr restores the Qt one).
MessageBoxes& messageBoxes();
void setMessageBoxes(MessageBoxes* boxes);

// Shorthand for messageBoxes().show(...).
MsgAnswer showMessage(QWidget* parent, const QString& text, MsgIcon icon, MsgButtons buttons,
                      const QString& title);

class QtMessageBoxes : public MessageBoxes {
 public:
  MsgAnswer show(QWidget* parent, const QString& text, MsgIcon icon, MsgButtons buttons,
                 const QString& title) override;
};

}  // namespace jx

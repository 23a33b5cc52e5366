#pragma once
// The toolbar: each icon's command on release, the hover highlight, and the panels.
#include <QObject>

namespace jx {

class Form1;

class Toolbar : public QObject {
  Q_OBJECT
 public:
  explicit Toolbar(Form1& form);

  int ActiveMaskIndex = 0;

  void CommandOption_MouseUp(int index);
  void CommandOption_MouseMove(int index);
  void hideActiveMask();

  void printCommand();
  void openManual();
  void openHomePage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Form1& form_;
};

}  // namespace jx

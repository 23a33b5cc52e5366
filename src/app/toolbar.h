#pragma once
// The toolbar: each icon's command on release, the hover highlight, and the panels.
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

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
  // Esc: the file panel if it is shown, else the settings panel, by its close icon's command.
  void closeOpenPanel();
  // With the PDF entry current: asks where the file goes (`fileName` proposed, else the
  // layout's name) and makes it the PDF entry's target. False when the user cancelled or no
  // file can be made there (the user was told).
  bool choosePdfFile(const QString& fileName);

  // The keys that run the icons' commands, with the key in each icon's tool tip.
  struct Shortcut {
    int index;  // icon
    QKeySequence keys;
  };
  static QList<Shortcut> shortcuts();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void printToPdfFile();
  Form1& form_;
  QString pdfFolder_;  // where the last PDF file went
};

}  // namespace jx

#pragma once
// The printer dialog: the printer, the paper-selection entry, start or cancel.
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace jx {

class PrinterDevice;

// What the print run takes from the dialog once it has closed.
struct PrinterChoice {
  int index = -1;        // selected entry of ComboPSL: 0 Auto-1, 1 Auto-2, 2 NoSetting, 3+ driver paper
  QString text;          // its text
  QString postcardTag;   // the driver's postcard code as decimal text, "0" when none
};

class FormPrt : public QDialog {
  Q_OBJECT
 public:
  // Loading runs the dialog's load handler (restores the remembered choice).
  FormPrt(PrinterDevice& printer, const QString& settingsPath, QWidget* parent = nullptr);
  ~FormPrt() override;

  QComboBox* ComboPrt = nullptr;
  QComboBox* ComboPSL = nullptr;
  QLineEdit* TextPrt = nullptr;
  QPushButton* CommandC[2] = {};
  QPushButton* CommandPrt[2] = {};
  QPushButton* Command2 = nullptr;
  QLabel* LabelBool = nullptr;

  PrinterChoice choice() const;

 private:
  PrinterDevice& printer_;
  QString settingsPath_;
};

}  // namespace jx

#pragma once
// The calibration command of the settings panel: prints one calibration sheet through the
// printer dialog, then asks for the lengths the user measured on it and writes the print
// position adjustments that put the marks where they belong.
#include <QDialog>
#include <QObject>

#include "printing/printrun.h"

class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace jx {

class Form1;

// "位置合わせ": the two lengths measured on the sheet, in mm, each starting at 10.
class FormCalib : public QDialog {
  Q_OBJECT
 public:
  explicit FormCalib(QWidget* parent = nullptr);

  QLabel* LabelCalib[3] = {};           // the question, "左端から", "上端から"
  QDoubleSpinBox* TextCalib[2] = {};    // 0 from the left edge, 1 from the top edge
  QPushButton* CommandCalib[2] = {};    // 0 OK, 1 キャンセル
};

class CalibrationCommand : public QObject {
  Q_OBJECT
 public:
  explicit CalibrationCommand(Form1& form);

  // The button "位置合わせ印刷": the printer dialog, the sheet, then the question.
  void CommandCalib_Click();

  // The calibration sheet for the layout in the window and the choice of the printer dialog,
  // drawn with the run's own paper plan and offsets.
  PrintOutcome printCalibrationSheet();

  // Asks for the measured lengths; OK writes the new adjustments into the boxes. False when
  // the question was cancelled.
  bool askMeasurements();

 private:
  Form1& form_;
};

}  // namespace jx

#pragma once
// The printer dialog: the printer, the paper-selection entry, start or cancel.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace jx {

class PrinterDevice;
class PaperDriverQuery;
struct PrintInputs;
struct CheckedRun;

// What the print run takes from the dialog once it has closed.
struct PrinterChoice {
  int index = -1;        // selected entry of ComboPSL: 0 Auto-1, 1 Auto-2, 2 NoSetting, 3+ driver paper
  QString text;          // its text
  QString postcardTag;   // the driver's postcard code as decimal text, "0" when none
};

// The printer settings file's items: the remembered printer, then its paper-selection entry
// (either may be missing). Empty when there is no such visible file or it cannot be read.
QStringList rememberedPrinterItems(const QString& settingsPath);
// The entry the dialog selects for a remembered entry text in the printer's list: that entry,
// else the first.
int rememberedEntryIndex(const QStringList& entries, const QString& paper);

class FormPrt : public QDialog {
  Q_OBJECT
 public:
  // Loading runs the dialog's load handler (restores the remembered choice). The driver is
  // asked for the papers through `driver`, Qt's printing when it is null.
  FormPrt(PrinterDevice& printer, const QString& settingsPath, QWidget* parent = nullptr,
          std::shared_ptr<PaperDriverQuery> driver = nullptr);
  ~FormPrt() override;

  QLabel* LabelPrt[3] = {};
  QComboBox* ComboPrt = nullptr;
  QLabel* LabelF[2] = {};  // only LabelF[1], the hint beside the properties button
  QPushButton* Command2 = nullptr;
  QComboBox* ComboPSL = nullptr;
  QLineEdit* TextPrt = nullptr;
  QPushButton* CommandC[2] = {};
  QPushButton* CommandPrt[2] = {};
  QLabel* LabelBool = nullptr;
  QPushButton* CommandPreview = nullptr;  // "プレビュー"

  PrinterChoice choice() const;

  // The main window's inputs of a run as they are now; the preview puts the dialog's own
  // choice into them. Without it the preview button does nothing.
  std::function<PrintInputs()> printInputs;
  // What the preview shows instead of the numbered run (the calibration sheet); empty: the run.
  std::function<QString(const PrintInputs&, CheckedRun&)> previewSheet;

  // Opens an address with the desktop's handler; tests put their own in.
  std::function<bool(const QUrl&)> urlOpener;

  // The print service's own page of a printer's settings: its web interface on this machine,
  // at the server CUPS_SERVER names when that is a loopback host, else localhost:631.
  static QUrl printerPropertiesUrl(const QString& printerName);

  void ComboPrt_Click();
  void Command2_Click();
  void CommandPrt_Click(int index);
  void ClosePrinterDialog(int outcome);
  // Shows the pages as the run would send them for the printer and entry chosen now.
  void CommandPreview_Click();

 signals:
  // A printer selection has run: `name` is the current printer now.
  void printerMadeCurrent(const QString& name);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Form_Load();

  PrinterDevice& printer_;
  QString settingsPath_;
  std::shared_ptr<PaperDriverQuery> driver_;
  bool loading_ = false;
  bool shownOnce_ = false;
};

}  // namespace jx

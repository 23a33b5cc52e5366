#pragma once
// The main window: the top band with the toolbar and the layout controls, the page preview,
// the settings panel and the file panel. It creates the controls and hands each piece of
// behaviour the controls it works on; the controls hold the layout.
#include <QIcon>
#include <QString>
#include <QWidget>
#include <memory>

#include "app/startup.h"
#include "printing/printerdevice.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace jx {

class IconButton;
class MaskShape;
class PreviewBox;
class NumberLabel;
class LayoutControls;
class PagePreview;
class NumberPlacement;
class Toolbar;
class FilePanel;
class ImposePanel;
class BarcodeGroup;
class WindowHook;
class ColourChooser;
class FormPrt;
class Adjustments;
class CalibrationCommand;
class LayoutHistory;

// The window icon: at 16 and 32 pixels the drawings made for those sizes, above them the big
// picture.
QIcon programIcon();

class Form1 : public QWidget {
  Q_OBJECT
 public:
  // Runs the load handler: the whole start-up sequence. The printer device is used by the print
  // command; without one the Qt backend is made on first use.
  explicit Form1(const StartupEnv& env, std::unique_ptr<PrinterDevice> printer = nullptr,
                 QWidget* parent = nullptr);
  ~Form1() override;

  // Window-level geometry, in millimetres of the inner area.
  static double innerWidthMm();
  static double innerHeightMm();
  static double bandHeightMm();

  // --- controls, named as the program names them ---
  QWidget* PictureVVer = nullptr;        // top band
  QLabel* LabelVVer[4] = {};             // version band, settings header, file header, 面付け header
  QLabel* Label1[11] = {};               // captions (indexes 0,1,2,4,5,6,7,8,10 exist)
  QLabel* Label2[6] = {};                // captions (indexes 1..5 exist)
  QLineEdit* TextStart = nullptr;
  QLineEdit* TextStep = nullptr;
  QLineEdit* TextMai = nullptr;
  QLineEdit* TextHead = nullptr;
  QLineEdit* TextLIchi[2] = {};
  QComboBox* ComboP = nullptr;
  QComboBox* ComboFont = nullptr;
  QComboBox* ComboFontSize = nullptr;
  QComboBox* ComboKeta = nullptr;
  QPushButton* Check1[3] = {};           // checkable picture toggles
  QPushButton* CommandCol = nullptr;     // colour swatch (layout/swatch.h)
  QLabel* LabelLWH[2] = {};
  IconButton* CommandOption[14] = {};    // 5 and 7 do not exist; 11 and 12 are the 面付け panel's, 13 印刷履歴
  MaskShape* ShapeCMask[4] = {};         // top band, settings, file, 面付け panels

  QWidget* PictureOption = nullptr;      // settings panel
  QLabel* LabelF[7] = {};                // captions 1, 5, 6 exist
  QLineEdit* TextIchi[4] = {};
  QCheckBox* CheckPO[2] = {};
  QPushButton* CommandPrinterSettings = nullptr;  // hidden, no action
  QPushButton* CommandCalib = nullptr;   // "位置合わせ印刷", where the hidden button lies
  QLabel* LabelIchiPrt = nullptr;        // the printer the adjustments belong to
  QCheckBox* CheckContinue = nullptr;    // "印刷後に開始番号を進める"

  QWidget* PictureOPEN = nullptr;        // file panel
  QLabel* LabelOPEN = nullptr;
  QListWidget* FileOPEN = nullptr;
  QPushButton* CommandOPEN[2] = {};      // action, delete
  QLineEdit* TextOPEN = nullptr;

  QWidget* PictureImpose = nullptr;      // 面付け panel (layout/imposepanel.h builds its groups)

  PreviewBox* Picture1 = nullptr;        // page preview
  NumberLabel* LabelNo = nullptr;        // the number label on the preview
  QScrollBar* VScroll1 = nullptr;
  QLabel* LabelSEND = nullptr;           // key relay mailbox
  QLabel* LabelSize[2] = {};             // paper width and height of the chosen preset

  // --- set once at start-up ---
  QString LayoutFolder;                  // always ends in "/"
  QString UserSettingsFolder;
  const StartupEnv& env() const { return env_; }

  // --- behaviour pieces ---
  LayoutControls& layout() { return *layout_; }
  PagePreview& preview() { return *preview_; }
  NumberPlacement& placement() { return *placement_; }
  Toolbar& toolbar() { return *toolbar_; }
  FilePanel& filePanel() { return *filePanel_; }
  ImposePanel& imposePanel() { return *impose_; }
  BarcodeGroup& barcodeGroup() { return *barcode_; }
  WindowHook& hook() { return *hook_; }
  ColourChooser& colourChooser() { return *colour_; }
  Adjustments& adjustments() { return *adjustments_; }
  CalibrationCommand& calibration() { return *calibration_; }
  LayoutHistory& history() { return *history_; }
  PrinterDevice& printer();
  // The printer dialog, loaded on first use (its load handler runs then).
  FormPrt& printerDialog();
  bool printerDialogLoaded() const { return formPrt_ != nullptr; }

  // The main window's key-down handler; takes no action. Counts calls for the relay's tests.
  void Form_KeyDown(qint16 keyCode, qint16 shift);
  int keyDownCalls() const { return keyDownCalls_; }
  qint16 lastKeyCode() const { return lastKeyCode_; }
  qint16 lastShift() const { return lastShift_; }

 // The panel in front that has the keyboard: the file panel, else the settings panel, else the
  // 面付け panel; nullptr when none is shown.
  QWidget* activePanel() const;
  // What Tab walks through now, in reading order: the active panel's controls, else the
  // window's controls outside the panels.
  QList<QWidget*> tabChain() const;

  // Opens the layout file at path (from the command line or the file manager): a file in the
  // layouts folder under its name, any other as a copy whose name the name box shows. False
  // when it cannot be read (the user was told).
  bool openLayoutPath(const QByteArray& path);
  // The files the program was started with: the first is opened, more are told about.
  void openFiles(const QList<QByteArray>& paths);

  // Closing asks whether to save a changed layout: once saved, the window closes.
  bool closesAfterSave() const { return closeAfterSave_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createControls();
  void runStartup();
  void setUpKeyboard();
  void filePanelActed();

  StartupEnv env_;
  std::unique_ptr<LayoutControls> layout_;
  std::unique_ptr<PagePreview> preview_;
  std::unique_ptr<NumberPlacement> placement_;
  std::unique_ptr<Toolbar> toolbar_;
  std::unique_ptr<FilePanel> filePanel_;
  std::unique_ptr<ImposePanel> impose_;
  std::unique_ptr<BarcodeGroup> barcode_;
  std::unique_ptr<WindowHook> hook_;
  std::unique_ptr<ColourChooser> colour_;
  std::unique_ptr<Adjustments> adjustments_;
  std::unique_ptr<CalibrationCommand> calibration_;
  LayoutHistory* history_ = nullptr;  // a child of the window
  bool closeAfterSave_ = false;
  bool closing_ = false;
  std::unique_ptr<PrinterDevice> printer_;
  FormPrt* formPrt_ = nullptr;
  int keyDownCalls_ = 0;
  qint16 lastKeyCode_ = 0;
  qint16 lastShift_ = 0;
};

}  // namespace jx

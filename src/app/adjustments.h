#pragma once
// Per-user print settings kept in their own file of the user's settings folder (never in the
// printer settings file): the two print position adjustments of each printer, and whether the
// start number continues after a run. The adjustment boxes always show the values of the
// printer that is current.
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace jx {

class Form1;
struct CheckedRun;

struct PrinterAdjustment {
  QString up = QStringLiteral("0");     // TextIchi(0), 上(-)下(+)
  QString right = QStringLiteral("0");  // TextIchi(1), 左(-)右(+)
  friend bool operator==(const PrinterAdjustment&, const PrinterAdjustment&) = default;
};

// What the adjustments mean, by the file's "adjustments-version" line. 2: the printer's own
// error on the sheet as it leaves the printer, corrected (a positive 右 moves the print towards
// the sheet's right edge, a positive 下 towards its bottom edge, on every paper), turned onto a
// landscape page the way the printer turns it. A file without the line was written when a
// positive 右 moved the print left on A4, B5 and the postcard and right on the other papers:
// its values are read as they are, and the file is written as version 2 on the next save.
inline constexpr int kAdjustmentsVersion = 2;

struct UserPrintSettings {
  int version = kAdjustmentsVersion;  // as read; 1 for a file without the line
  QMap<QString, PrinterAdjustment> printers;  // by printer name
  bool continueNumbering = false;
  QStringList otherLines;  // lines of keys this program does not know, kept as they were
};

// The file's name in the user's settings folder: "jxtally-adjustments.txt".
QString adjustmentsFileName(const QString& programName);

// UTF-8 `key = value` lines: "continue-numbering = 1", "printer.<name> = <up> <right>" with the
// name and the two box texts percent-encoded. Whatever cannot be read counts as not there (a
// value a box cannot hold is 0), so a damaged file gives zeros.
UserPrintSettings parseUserPrintSettings(const QByteArray& bytes);
QByteArray formatUserPrintSettings(const UserPrintSettings& settings);
// The file at `path` read; zeros when it is missing, unreadable or damaged.
UserPrintSettings readUserPrintSettings(const QString& path);

// A text a three-character adjustment box can hold and read as a number.
bool isAdjustmentText(const QString& text);

class PrinterDevice;
// The printer the printer dialog will select when it is first opened, without opening it: the
// one remembered in the printer settings file when it is installed, else the current one, else
// the first listed. The printers are listed only when the file names another printer.
QString printerTheDialogSelects(const QString& printerSettingsPath, PrinterDevice& printer);
// The same from the file's items as rememberedPrinterItems read them.
QString printerTheDialogSelects(const QStringList& rememberedItems, PrinterDevice& printer);

class Adjustments : public QObject {
  Q_OBJECT
 public:
  // Works on TextIchi(0), TextIchi(1), the caption LabelIchiPrt, the check box CheckContinue
  // and the start-number box of `form`.
  explicit Adjustments(Form1& form);

  // At start-up: reads the file at `path` and shows the values of the printer the printer
  // dialog will select (printerTheDialogSelects with the printer settings file at
  // `printerSettingsPath`; the current printer when it is empty).
  void load(const QString& path, const QString& printerSettingsPath = QString());
  // The printer dialog has made a printer current: the boxes take that printer's values.
  void followPrinter(const QString& printerName);
  const QString& printerName() const { return printer_; }
  const UserPrintSettings& settings() const { return settings_; }
  const QString& path() const { return path_; }

  // Off: the boxes still follow the printer, but what is put into them is not remembered
  // (a run from the command line with adjustments of its own).
  void setRemembering(bool on) { remembering_ = on; }

  void TextIchi_Change(int index);
  void CheckContinue_Click();

  // After a run that printed every sheet: the start number continues where it ended, when the
  // user asked for it.
  void runPrinted(const CheckedRun& run);

 private:
  void showValues();
  // Reads the file again (another window may have written it since).
  void reread();
  // Changes only this window's part of the file, under its folder's lock: the line of the
  // current printer, or the continue-numbering line.
  enum class Part { Printer, Continue };
  void save(Part part);

  Form1& form_;
  QString path_;
  QString printer_;
  UserPrintSettings settings_;
  bool remembering_ = true;
  bool showing_ = false;     // the boxes are being set from the file
  bool toldFailure_ = false;  // a failed save is told once, not at every key
};

}  // namespace jx

#pragma once
// What a run from the command line works with, without a window: the layouts and settings
// folders found as the window finds them, the printers, the typefaces the window would list,
// the ledger; and the printer and paper-selection entry chosen as the printer dialog would
// choose them.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/adjustments.h"
#include "app/startup.h"
#include "printing/formprt.h"

namespace jx {

class Ledger;
class LedgerHolder;
struct LedgerPlace;
class PrinterDevice;
class PrinterWithPdf;

class CommandSession {
 public:
  // The start-up the window makes: the settings folder, the layouts folder (made when it is
  // missing, what saves cut short left in it removed) and the font names. `printer` is the
  // printers collection (the PDF entry is added to it).
  CommandSession(const StartupEnv& env, std::unique_ptr<PrinterDevice> printer);
  ~CommandSession();

  const StartupEnv& env() const { return env_; }
  const QString& layoutFolder() const { return layoutFolder_; }
  QString printerSettingsPath() const;
  QString adjustmentsPath() const;
  PrinterWithPdf& printer() { return *printer_; }
  // The typeface list of the window's 書体 box.
  const QStringList& typefaces();

  // The ledger runs are recorded in: the one the layouts folder's settings name, unless
  // setLedger chose another. Null, with the reason, when it cannot be named.
  Ledger* ledger(QString* why = nullptr);
  void setLedger(const LedgerPlace& place);

 private:
  StartupEnv env_;
  QString settingsFolder_;
  QString layoutFolder_;
  std::unique_ptr<PrinterWithPdf> printer_;
  std::optional<QStringList> typefaces_;
  std::unique_ptr<LedgerHolder> ledger_;
};

// The printer a run goes to and its paper-selection list, as the printer dialog leaves them
// when `printer` is picked in it: the entry the dialog restores for the printer it selects
// first (the remembered one), else 000 Auto-1; and the print position adjustments remembered
// for that printer.
struct CommandPrinter {
  QStringList entries;
  int entry = 0;
  QString postcardTag = QStringLiteral("0");
  PrinterAdjustment adjustment;
  PrinterChoice choice() const { return {entry, entries.value(entry), postcardTag}; }
};
// Makes `printer` current. Empty, with the reason, when the collection has no such printer.
std::optional<CommandPrinter> chooseCommandPrinter(CommandSession& session, const QString& printer,
                                                   QString* why);

}  // namespace jx

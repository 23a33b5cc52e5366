#pragma once
// The command line: prints a saved layout without a window, read as the window opens it and
// through the window's print run; lists printers and layouts; the ledger's history and reprints.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;

namespace jx {

class PrinterDevice;
struct StartupEnv;

// What the command line asked for.
struct CommandLine {
  enum class Action { Window, Print, ListPrinters, ListLayouts, Help, Version, History, Reprint, SetLedger };
  Action action = Action::Window;
  QString layout;  // --print: a name in the layouts folder, or a path (holding "/")
  QByteArray layoutBytes;  // the same as given to the program, when its bytes are known
  std::optional<QString> start, step, sheets, prefix, printer, pdf, paper, up, right;
  // The ledger: --ledger CONNECTION for this run, --no-ledger, --continue, --reprint-ok;
  // --set-ledger CONNECTION (held in `ledger`) names the layouts folder's shared ledger.
  std::optional<QString> ledger;
  bool noLedger = false, continueNumbering = false, reprintOk = false;
  // The print service: --queue-anyway sends to a stopped queue, --wait waits for the job's end.
  bool queueAnyway = false, wait = false;
  // --history [--layout NAME] [--csv]; --reprint RUN [--sheet-list LIST | --numbers LIST].
  std::optional<QString> historyLayout, reprintRun, sheetList, numbers;
  bool csv = false;
  bool force = false;  // --force: a PDF file the user may not write is replaced all the same
  bool allowOverlap = false;  // --allow-overlap: print items that overlap or leave the sheet
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the run was refused or failed; the message says why
inline constexpr int kExitUsage = 2;   // wrong use; the usage text is shown

// Reads the arguments after the program name. Empty with `error` set on wrong use: an unknown
// option, a missing value, or a value the window's box for it would not take (the error names
// the option and what it takes).
std::optional<CommandLine> parseCommandLine(const QStringList& args, QString* error);

// Whether these arguments ask for the command line rather than the window.
bool wantsCommandLine(const QStringList& args);

// The paper-selection entry an option names (auto-1, auto-2, nosetting or a paper code) in
// that list; -1 when it has none.
int paperEntryIndex(const QComboBox* list, const QString& option);
int paperEntryIndex(const QStringList& entries, const QString& option);

QString usageText();

// Why a run may not write its PDF file to `target` (absolute): it is the layout at
// `layoutPath` itself (or a link to it), its companion folder or inside it, a layout file, or
// a file the user may not write (unless `force`). Empty when it may.
QString pdfTargetRefusal(const QString& target, const QString& layoutPath, bool force);

// Output of a command-line run: what goes to standard output and to standard error, and
// whether standard error is a terminal (a progress bar is drawn there then).
struct CommandOutput {
  std::function<void(const QString&)> out;
  std::function<void(const QString&)> err;
  bool errIsTerminal = false;
};

// Runs an action other than Window with a QApplication in place. The printer is the Qt
// backend unless one is given (tests).
int runCommandLine(const CommandLine& cl, const StartupEnv& env, const CommandOutput& output,
                   std::unique_ptr<PrinterDevice> printer = nullptr);

// From main(): parses, makes the application without a display, runs; the exit code.
int commandLineMain(int argc, char** argv);

}  // namespace jx

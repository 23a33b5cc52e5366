/*
 * Sets up the folders, font names and printers that a run without a window needs, and picks the
 * printer and paper entry as the printer dialog would. The constructor resolves both folders once,
 * and the path methods and ledger() build on those stored values. chooseCommandPrinter works on
 * the session's own printer collection, so the printer it makes current stays current after it
 * returns.
 */
#include "app/commandsession.h"

#include <QFontDatabase>

#include "layout/layoutcontrols.h"
#include "ledger/ledger.h"
#include "ledger/runrecorder.h"
#include "printing/paperselection.h"
#include "printing/pdffile.h"

namespace jx {

CommandSession::CommandSession(const StartupEnv& env, std::unique_ptr<PrinterDevice> printer)
    : env_(env), ledger_(std::make_unique<LedgerHolder>()) {
  // Changes the session's copy; the caller's env keeps its value.
  env_.keyRelay = false;
  installFontSubstitutions();
  const QString root = resolveLayoutsRoot(env_);
  settingsFolder_ = ResolveUserSettingsFolder(env_);
  layoutFolder_ = makeLayoutFolder(env_, root);
  printer_ = std::make_unique<PrinterWithPdf>(std::move(printer));
}

// Defined here, where the types behind the unique_ptr members are complete; the header only
// declares them.
CommandSession::~CommandSession() = default;

QString CommandSession::printerSettingsPath() const {
  // No separator before the program name: "abc" gives <settings>/jxprtabc. Form1 builds the same
  // path, so both must change together.
  return settingsFolder_ + QStringLiteral("/jxprt") + env_.programName;
}

QString CommandSession::adjustmentsPath() const {
  return settingsFolder_ + u'/' + adjustmentsFileName(env_.programName);
}

const QStringList& CommandSession::typefaces() {
  // Filled on the first call and kept, so the returned reference stays good as long as the
  // session.
  if (!typefaces_) typefaces_ = screenTypefaces(QFontDatabase::families(), isGenericAlias);
  return *typefaces_;
}

Ledger* CommandSession::ledger(QString* why) { return ledger_->get(layoutFolder_, env_.dataDir, why); }

void CommandSession::setLedger(const LedgerPlace& place) { ledger_->set(place); }

std::optional<CommandPrinter> chooseCommandPrinter(CommandSession& session, const QString& printer,
                                                   QString* why) {
  PrinterWithPdf& printers = session.printer();
  if (!printers.printerNames().contains(printer)) {
    if (why) *why = QStringLiteral("プリンタ「%1」が見つかりません").arg(printer);
    return std::nullopt;
  }
  // The dialog first selects the remembered printer with its remembered entry; picking
  // another one builds that printer's list anew, at its first entry.
  const QStringList remembered = rememberedPrinterItems(session.printerSettingsPath());
  // Worked out before makeCurrent below can change the current printer.
  const QString first = printerTheDialogSelects(remembered, printers);
  // The PDF entry may share its name with the collection's own PDF printer: it is current only
  // when the collection says so.
  const bool current = printer == kPdfPrinterName
                           ? printers.pdfIsCurrent()
                           : !printers.pdfIsCurrent() && printers.deviceName() == printer;
  if (!current && !printers.makeCurrent(printer)) {
    if (why) *why = QStringLiteral("プリンタ「%1」を選べませんでした").arg(printer);
    return std::nullopt;
  }
  PdfPaperDriverQuery driver(std::make_shared<QtPaperDriverQuery>());
  const PaperSelection list = paperSelectionEntries(printers, driver);
  CommandPrinter chosen;
  chosen.entries = list.entries;
  chosen.postcardTag = list.postcardTag;
  if (printer == first) chosen.entry = rememberedEntryIndex(list.entries, remembered.value(1));
  // Looked up by the name of the printer now current; one without a record gets a default
  // adjustment.
  chosen.adjustment = readUserPrintSettings(session.adjustmentsPath()).printers.value(printers.deviceName());
  return chosen;
}

}  // namespace jx

/*
 * Runs the command line's history listing and reprints, and follows the print job a run leaves
 * behind. historyOptionsWrong belongs before the two commands, which rely on its checks of the run
 * number and of options that exclude each other. Both commands open the ledger through
 * commandLedger. A reprint then goes from record to plan, printer, paper entry and target, and
 * prints with a recorder attached, so that a failure in the earlier steps ends it before anything
 * is printed. The job number it gets goes to followCommandJob, whose exit code becomes the
 * command's.
 */
#include "ledger/historycommand.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>

#include "app/adjustments.h"
#include "app/commandline.h"
#include "app/commandsession.h"
#include "common/boxtext.h"
#include "ledger/historycsv.h"
#include "ledger/historyjobs.h"
#include "ledger/historyreprint.h"
#include "ledger/runrecorder.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printjobs.h"
#include "printing/printplan.h"
#include "printing/runinputs.h"

namespace jx {

namespace {

int fail(const CommandOutput& output, const QString& text) {
  output.err(text);
  return kExitFailed;
}

// The ledger of the command: --ledger for this run, else the configured one.
Ledger* commandLedger(CommandSession& session, const CommandLine& cl, QString* why) {
  // A --ledger line replaces the session's place before the ledger is opened. A line that cannot
  // be read ends here with the parser's reason; the configured ledger is not used instead.
  if (cl.ledger) {
    if (const std::optional<LedgerPlace> place = parseLedgerConnection(*cl.ledger, why))
      session.setLedger(*place);
    else
      return nullptr;
  }
  Ledger* ledger = session.ledger(why);
  // No ledger and no reason means that none is in use, so the caller still gets a text to show.
  if (!ledger && why && why->isEmpty()) *why = QStringLiteral("記録は使われていません");
  return ledger;
}

}  // namespace

// Checks run from misplaced options to conflicting ones, and the first hit is the one reported.
// The reprint block comes last and may read reprintRun without a test because the action is
// Reprint there.
std::optional<QString> historyOptionsWrong(const CommandLine& cl) {
  using A = CommandLine::Action;
  if ((cl.historyLayout || cl.csv) && cl.action != A::History)
    return QStringLiteral("--layout と --csv は --history と一緒に指定してください");
  if ((cl.sheetList || cl.numbers) && cl.action != A::Reprint)
    return QStringLiteral("--sheet-list と --numbers は --reprint と一緒に指定してください");
  if (cl.sheetList && cl.numbers) return QStringLiteral("--sheet-list と --numbers は一緒に使えません");
  if ((cl.queueAnyway || cl.wait) && cl.action != A::Print && cl.action != A::Reprint)
    return QStringLiteral("--queue-anyway と --wait は --print か --reprint と一緒に指定してください");
  if ((cl.queueAnyway || cl.wait) && cl.pdf)
    return QStringLiteral("--queue-anyway と --wait はプリンタに印刷するときのものです。--pdf とは一緒に使えません");
  if (cl.action == A::Reprint) {
    if (cl.start || cl.step || cl.sheets || cl.prefix)
      return QStringLiteral("再印刷は記録されたとおりの番号で印刷します。--start、--step、--sheets、--prefix は使えません");
    if (cl.continueNumbering || cl.reprintOk || cl.noLedger)
      return QStringLiteral("--reprint は記録を使います。--continue、--reprint-ok、--no-ledger は使えません");
    bool ok = false;
    // The conversion stands first so that ok is set before it is read. Text that is no number, 0
    // and negative values are all refused.
    if (cl.reprintRun->toLongLong(&ok) <= 0 || !ok)
      return QStringLiteral("--reprint の記録番号「%1」は正の整数ではありません").arg(*cl.reprintRun);
  }
  return std::nullopt;
}

int historyCommand(CommandSession& session, const CommandLine& cl, const CommandOutput& output) {
  QString why;
  Ledger* ledger = commandLedger(session, cl, &why);
  if (!ledger) return fail(output, QStringLiteral("印刷の記録を開けません：") + why);
  // The print service's word on jobs not ended at the last look.
  recordJobEnds(*ledger);
  RunFilter filter;
  filter.layout = cl.historyLayout.value_or(QString());
  const std::optional<QList<LedgerRun>> runs = ledger->runs(filter, &why);
  if (!runs) return fail(output, QStringLiteral("印刷の記録を読めません：") + why);
  if (cl.csv) {
    // The byte order mark stays: a decoder of UTF-8 would drop it.
    output.out(QChar(0xFEFF) + QString::fromUtf8(historyCsv(*runs).mid(3)));
    return kExitOk;
  }
  QStringList lines;
  // Header and rows are cut at the same eight columns, which keeps the tabs lined up.
  lines << historyColumns().mid(0, 8).join(u'\t');
  for (const LedgerRun& run : *runs) lines << historyCells(run).mid(0, 8).join(u'\t');
  output.out(lines.join(u'\n'));
  return kExitOk;
}

int reprintCommand(CommandSession& session, const CommandLine& cl, const CommandOutput& output) {
  QString why;
  Ledger* ledger = commandLedger(session, cl, &why);
  if (!ledger) return fail(output, QStringLiteral("印刷の記録を開けません：") + why);
  // Not checked again here: historyOptionsWrong has already refused anything but a positive
  // integer.
  const qint64 id = cl.reprintRun->toLongLong();
  const std::optional<LedgerRun> run = ledger->run(id, &why);
  // An empty reason means the ledger was read but holds no such run; otherwise the read itself
  // failed and its reason is shown.
  if (!run) return fail(output, why.isEmpty() ? QStringLiteral("記録番号 %1 の印刷はありません").arg(id) : why);
  ReprintKind kind = ReprintKind::Whole;
  QString list;
  if (cl.sheetList) kind = ReprintKind::Sheets, list = *cl.sheetList;
  if (cl.numbers) kind = ReprintKind::Numbers, list = *cl.numbers;
  const std::optional<ReprintPlan> plan = planReprint(*run, kind, list, &why);
  if (!plan) return fail(output, why);

  // The printer and the paper-selection entry, as the printer dialog would choose them.
  PrinterWithPdf& printers = session.printer();
  // With --pdf the PDF printer is taken even when --printer is given too. Otherwise the named
  // printer counts, then the session's current one.
  const QString wanted = cl.pdf ? kPdfPrinterName : cl.printer.value_or(printers.deviceName());
  if (wanted.isEmpty())
    return fail(output, QStringLiteral("通常使うプリンタが設定されていません。--printer でプリンタを指定するか、"
                                       "--pdf でPDFファイルに保存してください。"));
  std::optional<CommandPrinter> chosen = chooseCommandPrinter(session, wanted, &why);
  if (!chosen) return fail(output, why);
  // The paper entry the run used, unless one is named.
  const QString paperOption = cl.paper.value_or(QString());
  if (!paperOption.isEmpty()) {
    const int entry = paperEntryIndex(chosen->entries, paperOption);
    if (entry < 0)
      return fail(output, QStringLiteral("用紙指定「%1」はプリンタ「%2」にありません").arg(paperOption, printers.deviceName()));
    chosen->entry = entry;
  } else if (run->printer == printers.deviceName() && run->paperIndex >= 0 &&
             run->paperIndex < chosen->entries.size() && chosen->entries[run->paperIndex] == run->paperEntry) {
    // The recorded index is used only when the printer is the same and the entry at that index
    // still has the recorded text. A changed list of entries thus leaves the entry that
    // chooseCommandPrinter set.
    chosen->entry = run->paperIndex;
  }
  RunContext context;
  context.typefaces = session.typefaces();
  // An adjustment given as an option goes before the printer's stored one. Both are cut to the
  // box's length and pass through boxText, as text for a number box.
  context.upText = boxText(cl.up.value_or(chosen->adjustment.up).left(kAdjustmentBoxMaxLength), BoxKind::Number);
  context.rightText =
      boxText(cl.right.value_or(chosen->adjustment.right).left(kAdjustmentBoxMaxLength), BoxKind::Number);
  context.choice = chosen->choice();

  PdfFileDevice* pdfFile = nullptr;
  if (cl.pdf) {
    // Never onto a layout, and a file the user may not write only with --force.
    const QString refusal = pdfTargetRefusal(QFileInfo(*cl.pdf).absoluteFilePath(), QString(), cl.force);
    if (!refusal.isEmpty()) return fail(output, refusal + QStringLiteral("\n印刷しませんでした。"));
    pdfFile = &printers.pdf();
    pdfFile->setDocumentName(QFileInfo(*cl.pdf).completeBaseName());
    QString error;
    if (!pdfFile->setTarget(QFileInfo(*cl.pdf).absoluteFilePath(), &error))
      return fail(output, QStringLiteral("PDFファイルに保存できません：%1").arg(error));
  } else {
    setQueuePolicy(cl.queueAnyway ? QueuePolicy::Anyway : QueuePolicy::Refuse);
    // A refusal ends the command before the recorder exists, so this reprint leaves no run in the
    // ledger.
    if (!queueTakesRun(printers.deviceName(), nullptr)) return kExitFailed;
  }
  RecordOptions options;
  options.reprintOf = run->id;
  options.unattended = true;
  LedgerRecorder recorder(ledger, plan->record, options);
  const PrintOutcome outcome = printReprint(*plan, context, printers, nullptr, &recorder);
  // Cleared before the outcome is looked at, so a failed print does not leave the target set
  // either.
  if (pdfFile) pdfFile->clearTarget();
  if (outcome != PrintOutcome::Printed) return kExitFailed;

  // A PDF file has no job; 0 makes followCommandJob return success at once and picks the plain
  // wording below.
  const int job = cl.pdf ? 0 : printers.lastJob();
  const QString target = cl.pdf ? QStringLiteral("PDFファイル %1").arg(*cl.pdf)
                                : QStringLiteral("プリンタ %1").arg(printers.deviceName());
  output.out(QStringLiteral("%1：記録 %2 の再印刷、%3、%4 枚、番号 %5")
                 .arg(job > 0 ? handedOverText(job) : QStringLiteral("印刷しました"))
                 .arg(run->id)
                 .arg(target)
                 .arg(plan->sheets.size())
                 .arg(historyNumbersText(recorder.recorded() ? recorder.record() : plan->record)));
  return followCommandJob(ledger, job, printers.deviceName(), cl.wait, output);
}

int followCommandJob(Ledger* ledger, int job, const QString& printer, bool wait,
                     const CommandOutput& output) {
  if (job <= 0) return kExitOk;
  // -1 follows the job to its end; without --wait the limit is kCommandFollowMs.
  const std::optional<ServiceJobStatus> status = followJob(job, wait ? -1 : kCommandFollowMs);
  if (!status || !isFinalJobState(status->state)) {
    if (!wait) return kExitOk;  // it goes on at the service; the history asks again later
    output.err(QStringLiteral("ジョブ %1 の終わりを印刷サービスから確かめられませんでした").arg(job));
    return kExitFailed;
  }
  // Failing to record the end is reported but leaves the exit code alone, which speaks of the
  // print job.
  if (ledger) {
    QString why;
    if (!recordJobEnd(*ledger, job, printer, *status, &why))
      output.err(QStringLiteral("ジョブの結果を記録できませんでした：") + why);
  }
  const QString text = jobEndText(job, printer, *status);
  // The final states other than Completed go to the error output and give the failing exit code.
  if (status->state == ServiceJobState::Completed) {
    output.out(text);
    return kExitOk;
  }
  output.err(text);
  return kExitFailed;
}

}  // namespace jx

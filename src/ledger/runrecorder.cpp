#include "ledger/runrecorder.h"

#include "printing/runinputs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <limits>

#include "app/form1.h"
#include "app/messageboxes.h"
#include "files/extensionfile.h"
#include "files/filepanel.h"
#include "files/layoutfile.h"
#include "files/layoutnames.h"
#include "layout/imposepanel.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printerdevice.h"
#include "printing/printrun.h"

namespace jx {

namespace {

const QString kTitle = QStringLiteral("ペルノア");

}  // namespace

LedgerRecorder::LedgerRecorder(Ledger* ledger, LedgerRun layoutPart, RecordOptions options,
                               QString openError)
    : ledger_(ledger),
      record_(std::move(layoutPart)),
      options_(options),
      openError_(std::move(openError)) {}

bool LedgerRecorder::beginRun(CheckedRun& run, PrinterDevice& printer, QWidget* parent) {
  parent_ = parent;
  // What the run prints: its numbers (a reprint of a list keeps the numbers it lists).
  record_.printer = printer.deviceName();
  record_.pdfFile = record_.printer == kPdfPrinterName ? printer.port() : QString();
  if (record_.sheetList.isEmpty() && record_.numberList.isEmpty()) {
    record_.first = run.start;
    record_.step = run.step;
    record_.sheets = run.sheets;
    record_.items = run.extension.items();
    record_.cutAndStack = run.extension.cutAndStack && run.extension.items() > 1;
  }
  record_.prefix = run.prefix;
  record_.digits = run.digits;
  if (options_.reprintOf > 0) {
    record_.reprint = true;
    record_.reprintOf = options_.reprintOf;
  }
  // Continued numbering counts up from the sequence's next number; a run counting down (or on
  // one number) keeps its own start and meets the guard.
  const bool continuing = options_.continueNumbering && record_.sheetList.isEmpty() &&
                          record_.numberList.isEmpty() && options_.reprintOf == 0;
  if (continuing && run.step <= 0 && options_.unattended) {
    showMessage(parent,
                QStringLiteral("--continue は増分が正の数のときだけ使えます（増分 %1）\n印刷しませんでした。").arg(run.step),
                MsgIcon::Warning, MsgButtons::Ok, kTitle);
    return false;
  }
  const bool continued = continuing && run.step > 0;

  // A ledger that cannot be used: a shared one stops the run; the user's own file lets the user
  // print without a record once told (the command line only with --no-ledger).
  // A settings file that cannot be read names a shared ledger all the same.
  const bool shared = ledger_ ? ledger_->shared() : !openError_.isEmpty();
  const auto cannotRecord = [&](const QString& why) {
    if (shared) {
      showMessage(parent, why + QStringLiteral("\n共有の記録に残せないため、印刷しませんでした。"),
                  MsgIcon::Critical, MsgButtons::Ok, kTitle);
      return false;
    }
    if (options_.unattended) {
      showMessage(parent,
                  why + QStringLiteral("\n印刷しませんでした。記録せずに印刷するには --no-ledger を付けてください。"),
                  MsgIcon::Critical, MsgButtons::Ok, kTitle);
      return false;
    }
    if (showMessage(parent, why + QStringLiteral("\nこの印刷は記録されません。記録せずに印刷しますか？"),
                    MsgIcon::Warning, MsgButtons::YesNo, kTitle) != MsgAnswer::Yes)
      return false;
    unrecorded_ = true;
    return true;
  };

  if (!ledger_) {
    if (openError_.isEmpty()) {
      unrecorded_ = true;  // no ledger asked for
      return true;
    }
    return cannotRecord(openError_);
  }
  QString why;
  if (!ledger_->check(&why)) return cannotRecord(why);

  // The reprint guard: numbers the sequence has printed are printed again only when asked for.
  // Continued numbering starts after every recorded run, so it meets none. The reservation
  // looks under its lock, so a run that met them while the user was asked is asked about too.
  const bool guarded = !continued && options_.reprintOf == 0;
  OverlapGuard guard;
  if (guarded) guard.numbers = runNumberSpans(record_, runSheetCount(record_));
  std::optional<LedgerRun> stored;
  for (;;) {
    stored = ledger_->reserve(record_, continued, &why, guarded ? &guard : nullptr);
    if (stored || !guard.met) break;
    if (!options_.reprintOk) {
      const MsgAnswer answer =
          showMessage(parent, overlapQuestion(*guard.met), MsgIcon::Warning, MsgButtons::YesNo, kTitle);
      if (answer != MsgAnswer::Yes) {
        if (options_.unattended)
          showMessage(parent,
                      QStringLiteral("印刷しませんでした。印刷済みの番号をもう一度印刷するには --reprint-ok を付けてください。"),
                      MsgIcon::None, MsgButtons::Ok, kTitle);
        return false;
      }
    }
    record_.reprint = true;
    guard.seen = guard.met->earlier.id;
  }
  if (!stored) {
    // A refusal of the numbers themselves (the sequence has run out of them) is no failure of
    // the ledger: nothing is printed either way.
    if (!why.startsWith(QStringLiteral("続きの番号"))) return cannotRecord(why);
    showMessage(parent, why + QStringLiteral("\n印刷しませんでした。"), MsgIcon::Warning, MsgButtons::Ok, kTitle);
    return false;
  }
  record_ = *stored;
  if (continued) {
    run.start = qint32(record_.first);
    // The barcode takes every number of the run from its new start, or nothing is printed.
    if (const QString refusal = checkRunBarcodes(run); !refusal.isEmpty()) {
      ledger_->setOutcome(record_.id, RunEnd::Failed, 0, 0, refusal, 0);
      record_.end = RunEnd::Failed;
      showMessage(parent, refusal, MsgIcon::Warning, MsgButtons::Ok, kTitle);
      return false;
    }
  }
  sinceWrite_.start();
  lastWritten_ = 0;
  return true;
}

void LedgerRecorder::sheetSent(qint32 done) {
  if (!recorded() || record_.end != RunEnd::Open) return;
  if (sinceWrite_.elapsed() < kLedgerSentEveryMs) return;
  sinceWrite_.restart();
  // Only known progress: a failed write leaves the record as it was, and the run goes on.
  if (done > lastWritten_ && ledger_->setSheetsSent(record_.id, done)) {
    lastWritten_ = done;
    record_.sheetsSent = done;
  }
}

void LedgerRecorder::endRun(PrintOutcome outcome, qint32 atSheet, const QString& reason, int job) {
  if (!recorded() || record_.end != RunEnd::Open) return;
  RunEnd end = RunEnd::Failed;
  qint32 sent = 0, stoppedAt = atSheet;
  QString why = reason;
  switch (outcome) {
    case PrintOutcome::Printed:
      end = record_.printer == kPdfPrinterName ? RunEnd::Saved : RunEnd::Sent;
      sent = runSheetCount(record_);
      stoppedAt = 0;
      why.clear();
      break;
    case PrintOutcome::Cancelled: end = RunEnd::Stopped; break;
    default: end = RunEnd::Failed; break;
  }
  QString error;
  if (!ledger_->setOutcome(record_.id, end, sent, stoppedAt, why, job, &error)) {
    endError_ = error;
    showMessage(parent_, error + QStringLiteral("\n印刷の結果を記録できませんでした。記録には「不明」と残ります。"),
                MsgIcon::Warning, MsgButtons::Ok, kTitle);
    return;
  }
  record_.end = end;
  record_.sheetsSent = sent;
  record_.stoppedAt = stoppedAt;
  record_.reason = why;
  record_.job = job;
}

// --- the window's ledger ---

namespace {

// Kept with the window: destroyed with it.
class WindowLedger : public QObject {
 public:
  explicit WindowLedger(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("jxtallyWindowLedger"));
  }
  LedgerHolder ledger;
};

WindowLedger* holder(Form1& form) {
  if (auto* h = form.findChild<WindowLedger*>(QStringLiteral("jxtallyWindowLedger"),
                                              Qt::FindDirectChildrenOnly))
    return h;
  return new WindowLedger(&form);
}

}  // namespace

LedgerHolder::LedgerHolder() = default;
LedgerHolder::~LedgerHolder() = default;

Ledger* LedgerHolder::get(const QString& layoutFolder, const QString& dataDir, QString* why) {
  if (!named_) {
    named_ = true;
    place_ = configuredLedgerPlace(layoutFolder, dataDir, &why_);
    if (place_ && place_->kind != LedgerPlace::Kind::Off) ledger_ = std::make_unique<Ledger>(*place_);
  }
  if (!ledger_ && why) *why = why_;
  return ledger_.get();
}

void LedgerHolder::set(const LedgerPlace& place) {
  named_ = true;
  place_ = place;
  why_.clear();
  ledger_.reset();
  if (place.kind != LedgerPlace::Kind::Off) ledger_ = std::make_unique<Ledger>(place);
}

Ledger* windowLedger(Form1& form, QString* why) {
  return holder(form)->ledger.get(form.LayoutFolder, form.env().dataDir, why);
}

void setWindowLedger(Form1& form, const LedgerPlace& place) { holder(form)->ledger.set(place); }

LedgerRun layoutPartOf(const PrintInputs& in, const QString& folder, const QByteArray& native,
                       const QString& shownName, bool withChoice) {
  LedgerRun r;
  r.layout = shownName;
  r.layoutLines = layoutFileLines(layoutRecordOf(in));
  // The companion values as the run has them, with the keys of the layout's own file that
  // this program does not know (the sequence's own name among them).
  ExtensionFile onDisk;
  if (!native.isEmpty() && readCompanionExtension(folder, native, &onDisk) != CompanionRead::Read)
    onDisk = {};
  ExtensionFile now;
  now.values = in.extension;
  now.unknown = onDisk.unknown;
  if (!now.values.isOff() || !now.unknown.isEmpty()) r.companion = extensionFileBytes(now);
  QString own;
  for (const auto& [key, value] : onDisk.unknown)
    if (key == kSequenceKey) own = value;
  r.sequence = sequenceName(shownName, in.prefix, own);
  if (withChoice) {
    r.paperIndex = in.choice.index;
    r.paperEntry = in.choice.text;
  }
  return r;
}

LedgerRun layoutPart(Form1& form, const QString& folder, const QByteArray& native,
                     const QString& shownName) {
  // The paper entry as the run reads it (the dialog is loaded by then; it is not loaded here).
  PrintInputs in = gatherLayoutInputs(form);
  if (form.printerDialogLoaded()) in.choice = form.printerDialog().choice();
  return layoutPartOf(in, folder, native, shownName, form.printerDialogLoaded());
}

LedgerRun windowLayoutPart(Form1& form) {
  const QString name = form.TextOPEN->text();
  const bool plain = !name.isEmpty() && isPlainName(name) && !isHiddenName(name);
  return layoutPart(form, form.LayoutFolder, plain ? form.filePanel().nativeNameInBox() : QByteArray(),
                    name);
}

void showContinuedStart(Form1& form) {
  if (!form.CheckContinue->isChecked()) return;
  // Only numbering that counts up continues from the ledger.
  bool ok = false;
  if (form.TextStep->text().trimmed().toDouble(&ok) <= 0 || !ok) return;
  Ledger* ledger = windowLedger(form);
  if (!ledger) return;
  const LedgerRun part = windowLayoutPart(form);
  // Quietly: a ledger that cannot be reached is told when a run is started.
  constexpr qint64 kNone = std::numeric_limits<qint64>::min();
  const std::optional<qint64> next = ledger->nextNumber(part.sequence, kNone);
  if (!next || *next == kNone) return;
  const QString text = QString::number(*next);
  if (*next >= 2000000000 || text.size() > form.TextStart->maxLength()) return;
  if (form.TextStart->text() != text) form.TextStart->setText(text);
}

}  // namespace jx

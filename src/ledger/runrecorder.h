#pragma once
// The print run's hook into the ledger: one call before the first sheet is sent, one at the
// end. The window, the command line and reprints hand the run a recorder; a run without one
// records nothing (the preview, the calibration sheet).
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "ledger/ledger.h"

class QWidget;

namespace jx {

class Form1;
class PrinterDevice;
struct CheckedRun;
enum class PrintOutcome;

class RunRecorder {
 public:
  virtual ~RunRecorder() = default;
  // After the run's checks and the paper's set-up, before the first sheet is sent. May set
  // the run's start number (continued numbering), asks about a reprint, reserves and records.
  // False: nothing may be sent; the user was told why (message boxes get `parent`).
  virtual bool beginRun(CheckedRun& run, PrinterDevice& printer, QWidget* parent) = 0;
  // After each sheet handed to the printer: cheap; the record follows by time
  // (kLedgerSentEveryMs), never one write per sheet.
  virtual void sheetSent(qint32 done) = 0;
  // The run's end: how it ended, the sheet it ended at (the last one handed to the printer;
  // for a run that printed every sheet, their count), the reason of a failure, the print
  // job's number when the printer gives one (0 none). A stopped or failed document is
  // dropped whole (PrinterDevice::abortDoc), so such a run sent nothing.
  virtual void endRun(PrintOutcome outcome, qint32 atSheet, const QString& reason,
                      int job = 0) = 0;
};

// How a recorder treats the guard and a ledger it cannot use.
struct RecordOptions {
  // 印刷後に開始番号を進める / --continue: the start number is the sequence's next number.
  bool continueNumbering = false;
  // --reprint-ok: numbers printed before are printed again without asking (recorded as a
  // reprint).
  bool reprintOk = false;
  // A reprint from the history: recorded as a reprint of this run; no question is asked.
  qint64 reprintOf = 0;
  // The command line: a user's own ledger that cannot be used refuses the run instead of
  // asking whether to print without recording.
  bool unattended = false;
};

// The recorder of the program: the ledger (null: none, as with --no-ledger), the record's layout
// part (layout, lines, companion, sequence, paper entry; a reprint's sheet or number list and the
// numbers it reprints), and the options.
class LedgerRecorder : public RunRecorder {
 public:
  // `ledger` may be null: nothing is recorded and nothing asked. `openError` is the reason a
  // ledger could not be opened at all (the run then asks or refuses as for a failed check).
  LedgerRecorder(Ledger* ledger, LedgerRun layoutPart, RecordOptions options,
                 QString openError = {});

  bool beginRun(CheckedRun& run, PrinterDevice& printer, QWidget* parent) override;
  void sheetSent(qint32 done) override;
  void endRun(PrintOutcome outcome, qint32 atSheet, const QString& reason,
              int job = 0) override;

  // The record as stored (id 0 when nothing was recorded).
  const LedgerRun& record() const { return record_; }
  bool recorded() const { return record_.id != 0; }
  // The run was printed without a record after the user was told (or with --no-ledger).
  bool unrecorded() const { return unrecorded_; }
  // The reason the end could not be written, empty when it was.
  const QString& endError() const { return endError_; }

 private:
  Ledger* ledger_;
  QWidget* parent_ = nullptr;
  LedgerRun record_;
  RecordOptions options_;
  QString openError_;
  QElapsedTimer sinceWrite_;
  qint32 lastWritten_ = 0;
  bool unrecorded_ = false;
  QString endError_;
};

// The ledger runs are recorded in, named on first use by the settings of a layouts folder
// (configuredLedgerPlace) unless set; kept open while its holder lives.
class LedgerHolder {
 public:
  LedgerHolder();
  ~LedgerHolder();
  // Null, with the reason, when it cannot be named or is off.
  Ledger* get(const QString& layoutFolder, const QString& dataDir, QString* why = nullptr);
  void set(const LedgerPlace& place);

 private:
  bool named_ = false;
  std::optional<LedgerPlace> place_;
  QString why_;
  std::unique_ptr<Ledger> ledger_;
};

// --- the window's ledger ---

// The ledger the window's runs go to: opened from the settings on first use and kept with the
// window. Null with the reason when it cannot be named (a wrong settings file).
Ledger* windowLedger(Form1& form, QString* why = nullptr);
// Sets the window's ledger (the command line's --ledger, --no-ledger: Kind::Off; tests).
void setWindowLedger(Form1& form, const LedgerPlace& place);
// The record's layout part as the window holds it now: the layout `shownName` (its file
// `native` in `folder`, whose companion file may name the sequence; empty: never saved), the
// 22 lines of the controls, the 面付け panel's extension text, the sequence, the paper entry.
LedgerRun layoutPart(Form1& form, const QString& folder, const QByteArray& native,
                     const QString& shownName);
// The same from a run's inputs (the command line); the paper entry only `withChoice`.
struct PrintInputs;
LedgerRun layoutPartOf(const PrintInputs& in, const QString& folder, const QByteArray& native,
                       const QString& shownName, bool withChoice = true);
// The same for the layout the name box names.
LedgerRun windowLayoutPart(Form1& form);
// With 印刷後に開始番号を進める on, the start box shows the sequence's next number from the
// ledger (nothing changes when the ledger has no run of it or cannot be reached).
void showContinuedStart(Form1& form);

}  // namespace jx

#pragma once
// Reprints from the history: a whole run again, the sheets a stopped or failed run did not
// send, sheets typed as a list (each with exactly the numbers it carried) or numbers typed as a
// list (each on a sheet of its own at its item's place). They print from the record's own copy
// of the layout, never from the window's controls, through the one page-drawing routine.
#include <QList>
#include <QString>
#include <optional>

#include "ledger/ledger.h"
#include "printing/printrun.h"
#include "printing/runinputs.h"

class QWidget;

namespace jx {

class Form1;
class PrinterDevice;
class RunRecorder;

enum class ReprintKind {
  Whole,    // every sheet of the run again
  Unsent,   // the sheets it did not send (中止, 失敗, 不明; a job 中断 or 取消 with none done)
  Sheets,   // sheets typed as a list, 「3, 17-19」, counted as the run printed them
  Numbers,  // numbers typed as a list, 「105, 233, 871-875」
};

// One reprinted sheet: a sheet of the original numbering again whole (place −1), or one
// number alone at its place.
struct ReprintSheet {
  qint64 sheet = 0;  // of the numbers the record copies (from 1)
  int place = -1;    // a number alone: its item's place (from 0)
  qint64 number = 0;
  friend bool operator==(const ReprintSheet&, const ReprintSheet&) = default;
};

struct ReprintPlan {
  // The new record's layout part: the reprinted run's layout copy, its numbers, the list.
  LedgerRun record;
  QList<ReprintSheet> sheets;
};

// The plan of a reprint of `run`; `list` is the typed list for Sheets and Numbers. Empty with
// the reason (Japanese) when the list is wrong, a number is none of the run's, or there is
// nothing to reprint.
std::optional<ReprintPlan> planReprint(const LedgerRun& run, ReprintKind kind, const QString& list,
                                       QString* why = nullptr);

// The run of the plan from inputs read from the record's layout copy: its numbering as the
// record holds it, one page per reprinted sheet. Empty with the reason when the record's
// numbers do not fit a run.
std::optional<CheckedRun> reprintRun(const CheckedRun& layoutRun, const ReprintPlan& plan,
                                     QString* why = nullptr);

// Prints the plan on `printer` with the inputs from the stored layout and the context (the
// printer dialog's choice, the adjustments), recording it through `recorder` (may be null).
// The user is told of anything that stops it (message boxes get `parent`).
PrintOutcome printReprint(const ReprintPlan& plan, const RunContext& context, PrinterDevice& printer,
                          QWidget* parent, RunRecorder* recorder);

}  // namespace jx

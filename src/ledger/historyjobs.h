#pragma once
// The print service's word on a recorded run's job, brought into the ledger: 完了, 中断, 取消.
// Asked while the window is open (each job the window handed over is followed), when the
// history is opened, and by the command line's --wait.
#include <QString>
#include <optional>

#include "ledger/ledger.h"
#include "printing/printservice.h"

namespace jx {

class Form1;

// The ledger's state for the service's final state; Unknown for a state that is not final.
JobState ledgerJobState(ServiceJobState state);

// Asks the service once about every 送信済み run of this computer whose job's end is not
// recorded yet, and records the ends it reports. The number of runs brought up to date; empty
// with the reason when the ledger failed. A service that does not answer leaves them as they
// were (they are asked again next time).
std::optional<int> recordJobEnds(Ledger& ledger, QString* why = nullptr);

// Records the end of job `job` of queue `printer` handed over from this computer.
bool recordJobEnd(Ledger& ledger, int job, const QString& printer, const ServiceJobStatus& status,
                  QString* why = nullptr);

// After the window handed a run to the print service: tells the user the job's number in a
// note on the window, follows the job while the window is open, records its end in the
// window's ledger and says so when the job did not print.
void followWindowJob(Form1& form, int job, const QString& printer);
// The jobs the window follows and that have not ended.
QList<int> windowJobsFollowed(Form1& form);
// The window's note, for the tests: its text, empty when hidden.
QString windowJobNote(Form1& form);

}  // namespace jx

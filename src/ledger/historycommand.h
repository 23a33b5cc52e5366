#pragma once
// The command line's history and reprints, and its following of a print job.
#include <QString>
#include <optional>

#include "app/commandline.h"

namespace jx {

class CommandSession;
class Ledger;

// How long a run from the command line follows its job when --wait is not given, ms.
inline constexpr int kCommandFollowMs = 2000;

// Wrong use among the history's, the reprint's and the print service's options; empty when
// there is none.
std::optional<QString> historyOptionsWrong(const CommandLine& cl);

// --history: the runs newest first, as lines of tab-separated columns or (--csv) as CSV.
int historyCommand(CommandSession& session, const CommandLine& cl, const CommandOutput& output);

// --reprint RUN: the run again from its copy of the layout, whole or the listed sheets or
// numbers, on the printer or PDF file the options name.
int reprintCommand(CommandSession& session, const CommandLine& cl, const CommandOutput& output);

// After a run handed job `job` to queue `printer`: follows it kCommandFollowMs (with `wait`
// to its end), records its end in `ledger` (when there is one) and says how it ended. The exit code:
// 1 when it was aborted or cancelled, or with `wait` when its end could not be learned.
int followCommandJob(Ledger* ledger, int job, const QString& printer, bool wait,
                     const CommandOutput& output);

}  // namespace jx

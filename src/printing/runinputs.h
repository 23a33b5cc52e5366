#pragma once
// A layout as a value: the stored 22 lines of a layout file and its companion values, read
// straight into a print run's inputs, as opening the layout in the window would leave the
// controls, without touching any control. A reprint prints from these.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "printing/printrun.h"

namespace jx {

class Form1;

// What a run takes from outside the layout: the typefaces the window offers (a stored
// typeface selects one of them as the window's list does), the print position adjustments of
// the printer (the settings panel's boxes) and the printer dialog's choice.
struct RunContext {
  QStringList typefaces;
  QString upText = QStringLiteral("0");
  QString rightText = QStringLiteral("0");
  PrinterChoice choice;
};

// The context as the main window and its printer dialog hold it now. Reads only.
RunContext windowRunContext(Form1& form);

// The run's inputs from a layout file's bytes (CP932, read as the window reads a layout file)
// and its companion extension text (empty: one number per sheet). A layout that does not hold
// every value a run needs, names a paper or typeface the window does not offer, or whose
// companion text is damaged gives nothing, with the reason in `why`.
std::optional<PrintInputs> layoutRunInputs(const QByteArray& layoutBytes, const QByteArray& companion,
                                           const RunContext& context, QString* why = nullptr);
// The same from the 22 lines as text (a ledger record's copy). A prefix that CP932 cannot hold
// is kept as it was printed.
std::optional<PrintInputs> layoutRunInputs(const QStringList& layoutLines, const QByteArray& companion,
                                           const RunContext& context, QString* why = nullptr);

}  // namespace jx

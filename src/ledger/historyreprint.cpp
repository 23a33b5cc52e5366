/*
 * Turns a recorded run into a reprint in three stages. planReprint picks the pages and builds the
 * new record around the original numbering, which stays complete even when only a few pages print.
 * reprintRun lays that plan over a freshly checked layout by giving the run a marks function that
 * sends each page back to its original sheet or number. printReprint joins the two with the
 * barcode check, the page setup and the recorder, and stops at the first stage that refuses.
 */
#include "ledger/historyreprint.h"

#include "app/messageboxes.h"
#include "layout/imposition.h"
#include "ledger/runrecorder.h"
#include "printing/printerdevice.h"

#include <limits>

namespace jx {

namespace {

// Lets a planning step leave in one line; the reason is dropped when the caller passed no place
// for it.
std::optional<ReprintPlan> refuse(QString* why, const QString& text) {
  if (why) *why = text;
  return std::nullopt;
}

// Items per sheet of the numbering the record copies (a list reprint copies its original's).
qint64 baseItems(const LedgerRun& run) { return qMax(1, run.items); }

// Where number `n` lies in the run's numbering: its sheet and place. Empty when it is none of
// the run's numbers.
std::optional<ReprintSheet> locate(const LedgerRun& run, qint64 n) {
  // The product is taken in 64 bits, so many sheets with many items cannot overflow it.
  const qint64 items = baseItems(run), total = qint64(run.sheets) * items;
  if (total <= 0) return std::nullopt;
  qint64 k = 0;
  // With step 0 only the first number belongs to the run; k stays 0, and the remainder below never
  // divides by zero.
  if (run.step == 0) {
    if (n != run.first) return std::nullopt;
  } else {
    // Works for falling numbers too: from 100 with step -5, 90 gives k = 2, while 110 gives k = -2
    // and is turned away below.
    if ((n - run.first) % run.step != 0) return std::nullopt;
    k = (n - run.first) / run.step;
  }
  if (k < 0 || k >= total) return std::nullopt;
  ReprintSheet s;
  s.number = n;
  // Cut and stack counts through all sheets at one place before moving to the next. With 10 sheets
  // of 4 items, k = 23 is place 2 on sheet 4; without it, k = 23 is place 3 on sheet 6.
  if (run.cutAndStack) {
    s.place = int(k / run.sheets);
    s.sheet = k % run.sheets + 1;
  } else {
    s.place = int(k % items);
    s.sheet = k / items + 1;
  }
  return s;
}

// Whether the run printed number n (a list reprint printed only its list).
bool runPrinted(const LedgerRun& run, const ReprintSheet& at) {
  // A number list decides alone when there is one; the sheet list is compared with the sheet in
  // the base numbering, which is what locate returns.
  if (!run.numberList.isEmpty()) {
    for (const ListRange& r : run.numberList)
      if (at.number >= r.from && at.number <= r.to) return true;
    return false;
  }
  if (!run.sheetList.isEmpty()) {
    for (const ListRange& r : run.sheetList)
      if (at.sheet >= r.from && at.sheet <= r.to) return true;
    return false;
  }
  return true;
}

// Sheet i (from 1) of the run as a reprinted sheet.
ReprintSheet sheetOf(const LedgerRun& run, qint32 i) {
  // A page of a number-list reprint carries one number, so it is located again to recover its
  // place. A number that cannot be located keeps sheet 0 and place 0, and so still prints as a
  // single number.
  if (!run.numberList.isEmpty()) {
    const qint64 n = sheetNumbers(run, i).value(0);
    if (const std::optional<ReprintSheet> at = locate(run, n)) return *at;
    return ReprintSheet{0, 0, n};
  }
  return ReprintSheet{baseSheetOf(run, i), -1, 0};
}

// Joins only neighbours that rise by one, keeping order and repeats: 3, 4, 5, 9, 5 becomes 3-5, 9,
// 5.
QList<ListRange> asRanges(const QList<qint64>& values) {
  QList<ListRange> out;
  for (const qint64 v : values) {
    if (!out.isEmpty() && out.last().to + 1 == v)
      out.last().to = v;
    else
      out.append({v, v});
  }
  return out;
}

}  // namespace

// Number reprints fill the plan and return inside the switch. The other kinds first collect page
// positions of the run, which sheetOf then translates to sheets or numbers of the base numbering.
std::optional<ReprintPlan> planReprint(const LedgerRun& run, ReprintKind kind, const QString& list,
                                       QString* why) {
  ReprintPlan plan;
  LedgerRun& rec = plan.record;
  // The layout and the numbering the record copies; the outcome is the new run's own.
  rec.layout = run.layout;
  rec.sequence = run.sequence;
  rec.layoutLines = run.layoutLines;
  rec.companion = run.companion;
  rec.first = run.first;
  rec.step = run.step;
  // Stays the full count of the numbering, not the pages reprinted, because the recorded lists and
  // locate refer to positions within it.
  rec.sheets = run.sheets;
  rec.items = run.items;
  rec.cutAndStack = run.cutAndStack;
  rec.prefix = run.prefix;
  rec.digits = run.digits;
  rec.reprint = true;
  rec.reprintOf = run.id;
  const qint32 count = runSheetCount(run);

  QList<qint32> printed;  // sheets of the run, from 1, to print again
  switch (kind) {
    case ReprintKind::Whole:
      for (qint32 i = 1; i <= count; ++i) printed << i;
      break;
    case ReprintKind::Unsent: {
      // One past the end means nothing is left; a case that left sheets behind lowers it. A
      // stopped run with 6 of 10 sheets sent starts at 7.
      qint32 from = count + 1;
      switch (run.end) {
        case RunEnd::Open:
        case RunEnd::Stopped:
        case RunEnd::Failed:
          from = run.sheetsSent + 1;
          break;
        // A cancelled job with 4 of 10 sheets done leaves 5 to 10; a negative count is taken as
        // none done.
        case RunEnd::Sent:
          // Handed over whole, but the service threw the job away: what it did not print.
          if (run.jobState == JobState::Aborted || run.jobState == JobState::Cancelled)
            from = qMax(0, run.jobSheetsDone) + 1;
          break;
        case RunEnd::Saved:
          break;
      }
      for (qint32 i = from; i <= count; ++i) printed << i;
      if (printed.isEmpty())
        return refuse(why, QStringLiteral("この印刷には送られなかった枚がありません"));
      break;
    }
    case ReprintKind::Sheets: {
      QString reason;
      const auto sheets = parseNumberList(list, 1, count, &reason);
      if (!sheets) return refuse(why, QStringLiteral("枚目の指定が正しくありません：%1").arg(reason));
      for (const ListRange& r : *sheets)
        for (qint64 i = r.from; i <= r.to; ++i) printed << qint32(i);
      break;
    }
    case ReprintKind::Numbers: {
      QString reason;
      const auto numbers = parseNumberList(list, std::numeric_limits<qint32>::min(),
                                           std::numeric_limits<qint32>::max(), &reason);
      if (!numbers) return refuse(why, QStringLiteral("番号の指定が正しくありません：%1").arg(reason));
      QList<qint64> all;
      for (const ListRange& r : *numbers) {
        // Tested before the loop so that a huge range is never walked: 1-100000 passes, 1-100001
        // does not.
        if (r.to - r.from >= 100000)
          return refuse(why, QStringLiteral("番号の指定が多すぎます（一度に 100000 個まで）"));
        for (qint64 n = r.from; n <= r.to; ++n) {
          const std::optional<ReprintSheet> at = locate(run, n);
          // Lying in the numbering is not enough: a run that was itself a partial reprint carries
          // only the numbers on its list.
          if (!at || !runPrinted(run, *at))
            return refuse(why, QStringLiteral("番号 %1 はこの印刷の番号ではありません").arg(runNumberText(run, n)));
          plan.sheets << *at;
          all << n;
        }
        // Several ranges can each pass the first limit, so the sum is checked after each one.
        if (plan.sheets.size() > 100000)
          return refuse(why, QStringLiteral("番号の指定が多すぎます（一度に 100000 個まで）"));
      }
      rec.numberList = asRanges(all);
      return plan;
    }
  }
  if (printed.isEmpty()) return refuse(why, QStringLiteral("再印刷する枚がありません"));

  // A run of numbers alone stays one; sheets keep the numbering they were counted in.
  if (!run.numberList.isEmpty()) {
    // A reprint of single numbers is recorded by number again, so its pages keep one number each.
    QList<qint64> all;
    for (const qint32 i : printed) {
      plan.sheets << sheetOf(run, i);
      all << plan.sheets.last().number;
    }
    rec.numberList = asRanges(all);
    return plan;
  }
  QList<qint64> base;
  for (const qint32 i : printed) {
    plan.sheets << sheetOf(run, i);
    base << plan.sheets.last().sheet;
  }
  // A run that already had a sheet list records one again even when all its pages print, since
  // those pages are not the whole numbering.
  const bool wholeRun = run.sheetList.isEmpty() && printed.size() == count;
  if (!wholeRun) rec.sheetList = asRanges(base);
  return plan;
}

std::optional<CheckedRun> reprintRun(const CheckedRun& layoutRun, const ReprintPlan& plan,
                                     QString* why) {
  const LedgerRun& rec = plan.record;
  const auto fits = [](qint64 v) {
    return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
  };
  // The range tests come first, so the narrowing casts in the last condition cannot change a
  // value.
  if (!fits(rec.first) || !fits(rec.step) || rec.sheets < 0 ||
      (rec.items > 1 && layoutRun.extension.items() != rec.items) ||
      (rec.items > 1 && rec.cutAndStack != layoutRun.extension.cutAndStack) ||
      !runNumbersFit(qint32(rec.first), qint32(rec.step), rec.sheets, layoutRun.extension)) {
    if (why) *why = QStringLiteral("記録された番号が保存されたレイアウトと合いません");
    return std::nullopt;
  }
  // The numbering as the record holds it (a continued start, a start from the command line).
  CheckedRun base = layoutRun;
  base.start = qint32(rec.first);
  base.step = qint32(rec.step);
  base.sheets = rec.sheets;
  // base stands for the plain numbering, which the function below asks for sheet by sheet.
  base.marks = nullptr;

  CheckedRun run = base;
  run.sheets = qint32(plan.sheets.size());
  const QList<ReprintSheet> sheets = plan.sheets;
  // Copies base and the sheets, because the function is called after this one has returned. Page i
  // counts from 1.
  run.marks = [base, sheets](const CheckedRun&, qint32 i, SheetMarks& out) {
    const ReprintSheet& s = sheets[i - 1];
    if (s.place < 0) {
      runSheetMarks(base, qint32(s.sheet), out);
      return;
    }
    // The number alone, at its item's place, with its barcode and stubs.
    CheckedRun one = base;
    // Shifts a one-item layout to where the item sat on the full sheet, then makes it a one-sheet
    // run starting at the wanted number.
    const QPointF at = itemOffset(base.extension, s.place);
    one.x += at.x();
    one.y += at.y();
    one.extension.columns = one.extension.rows = 1;
    one.extension.cutAndStack = false;
    one.start = qint32(s.number);
    one.sheets = 1;
    runSheetMarks(one, 1, out);
  };
  return run;
}

PrintOutcome printReprint(const ReprintPlan& plan, const RunContext& context, PrinterDevice& printer,
                          QWidget* parent, RunRecorder* recorder) {
  const QString title = QStringLiteral("ペルノア");
  QString why;
  const std::optional<PrintInputs> inputs =
      layoutRunInputs(plan.record.layoutLines, plan.record.companion, context, &why);
  if (!inputs) {
    showMessage(parent, why + QStringLiteral("\n再印刷できません。"), MsgIcon::Warning, MsgButtons::Ok, title);
    return PrintOutcome::Refused;
  }
  // checkRun and setUpPage get this to report why they stopped; it is returned as they leave it.
  PrintOutcome outcome = PrintOutcome::Refused;
  const std::optional<CheckedRun> layoutRun = checkRun(*inputs, parent, &outcome);
  if (!layoutRun) return outcome;
  std::optional<CheckedRun> run = reprintRun(*layoutRun, plan, &why);
  if (!run) {
    showMessage(parent, why + QStringLiteral("\n再印刷できません。"), MsgIcon::Warning, MsgButtons::Ok, title);
    return PrintOutcome::Refused;
  }
  // Every number of the record's numbering takes the layout's barcode, as the run checked it.
  CheckedRun whole = *run;
  whole.sheets = plan.record.sheets;
  if (const QString refusal = checkRunBarcodes(whole); !refusal.isEmpty()) {
    showMessage(parent, refusal, MsgIcon::Warning, MsgButtons::Ok, title);
    return PrintOutcome::Refused;
  }
  if (printer.deviceName().isEmpty() || context.choice.index < 0) {
    showMessage(parent, QStringLiteral("使用できるプリンタがありません"), MsgIcon::Warning, MsgButtons::Ok, title);
    return PrintOutcome::NoPrinter;
  }
  const std::optional<PageOffsets> offsets = setUpPage(*run, printer, parent, &outcome);
  if (!offsets) return outcome;
  // A run that the recorder turns down is aborted before printSheets is reached. Without a
  // recorder it prints unrecorded.
  if (recorder && !recorder->beginRun(*run, printer, parent)) {
    printer.abortDoc();
    return PrintOutcome::Refused;
  }
  return printSheets(*run, *offsets, printer, parent, recorder);
}

}  // namespace jx

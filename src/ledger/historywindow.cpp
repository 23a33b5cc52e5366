/*
 * Shows the ledger's runs in a table and starts reprints and CSV exports from them. refresh is the
 * centre: it records job ends, rebuilds the filter, reads the runs into runs_ and refills the
 * table, whose rows index runs_ directly. The selected run decides which reprint controls are
 * usable. A reprint is planned first, then goes through the printer dialog and a recorder, and
 * ends in another refresh so that its own record can be selected. The window belongs to the main
 * form and is kept when closed, so opening it again reuses it.
 */
#include "ledger/historywindow.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/form1.h"
#include "app/messageboxes.h"
#include "app/modal.h"
#include "app/savedialog.h"
#include "app/toolbar.h"
#include "common/numtext.h"
#include "common/units.h"
#include "ledger/historycsv.h"
#include "ledger/historyjobs.h"
#include "ledger/runrecorder.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printjobs.h"
#include "printing/runinputs.h"

namespace jx {

namespace {

const QString kTitle = QStringLiteral("印刷履歴");
// The two filter kinds below are stored as combo box data; 0 is the entry for all runs.
constexpr int kRunIdRole = Qt::UserRole;
constexpr int kFilterLayout = 1, kFilterSequence = 2;

// The table's columns, of historyColumns(): 日時 to ユーザー.
constexpr int kFirstShownCell = 1;
// Cells 1 to 7 of each history row are shown; cell 0 is left out of the table.
constexpr int kShownCells = 7;

// Message box with the window's title and a single OK button.
void tell(QWidget* parent, const QString& text, MsgIcon icon = MsgIcon::Warning) {
  showMessage(parent, text, icon, MsgButtons::Ok, kTitle);
}

}  // namespace

// Closing only hides the window. historyWindow finds it again by this object name under the form,
// with its filter and CSV folder still set.
HistoryWindow::HistoryWindow(Form1& form) : QWidget(&form, Qt::Window), form_(form) {
  setObjectName(QStringLiteral("FormHistory"));
  setWindowTitle(kTitle);
  setAttribute(Qt::WA_DeleteOnClose, false);

  auto* top = new QHBoxLayout;
  auto* filterCaption = new QLabel(QStringLiteral("絞り込み"), this);
  ComboHistoryFilter = new QComboBox(this);
  ComboHistoryFilter->setObjectName(QStringLiteral("ComboHistoryFilter"));
  ComboHistoryFilter->setMinimumContentsLength(24);
  ComboHistoryFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  filterCaption->setBuddy(ComboHistoryFilter);
  CommandHistoryRefresh = new QPushButton(QStringLiteral("最新の状態にする"), this);
  CommandHistoryRefresh->setObjectName(QStringLiteral("CommandHistoryRefresh"));
  top->addWidget(filterCaption);
  top->addWidget(ComboHistoryFilter, 1);
  top->addStretch();
  top->addWidget(CommandHistoryRefresh);

  TableHistory = new QTableWidget(0, kShownCells, this);
  TableHistory->setObjectName(QStringLiteral("TableHistory"));
  TableHistory->setHorizontalHeaderLabels(historyColumns().mid(kFirstShownCell, kShownCells));
  TableHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
  TableHistory->setSelectionMode(QAbstractItemView::SingleSelection);
  TableHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TableHistory->verticalHeader()->hide();
  TableHistory->horizontalHeader()->setStretchLastSection(true);
  TableHistory->setWordWrap(false);

  auto* reprint = new QGroupBox(QStringLiteral("再印刷"), this);
  auto* grid = new QGridLayout(reprint);
  // The index of each option is its meaning: CommandReprint_Click and updateReprintControls test
  // the buttons by these positions, so a new order here has to be made there too.
  const char* options[4] = {"全体", "送られなかった枚", "枚目を指定", "番号を指定"};
  for (int i = 0; i < 4; ++i) {
    OptionReprint[i] = new QRadioButton(QString::fromUtf8(options[i]), reprint);
    OptionReprint[i]->setObjectName(QStringLiteral("OptionReprint_%1").arg(i));
  }
  OptionReprint[0]->setChecked(true);
  TextReprintSheets = new QLineEdit(reprint);
  TextReprintSheets->setObjectName(QStringLiteral("TextReprintSheets"));
  TextReprintSheets->setPlaceholderText(QStringLiteral("3, 17-19"));
  TextReprintNumbers = new QLineEdit(reprint);
  TextReprintNumbers->setObjectName(QStringLiteral("TextReprintNumbers"));
  TextReprintNumbers->setPlaceholderText(QStringLiteral("105, 233, 871-875"));
  CommandReprint = new QPushButton(QStringLiteral("再印刷…"), reprint);
  CommandReprint->setObjectName(QStringLiteral("CommandReprint"));
  grid->addWidget(OptionReprint[0], 0, 0);
  grid->addWidget(OptionReprint[1], 0, 1);
  grid->addWidget(OptionReprint[2], 1, 0);
  grid->addWidget(TextReprintSheets, 1, 1);
  grid->addWidget(OptionReprint[3], 2, 0);
  grid->addWidget(TextReprintNumbers, 2, 1);
  grid->addWidget(CommandReprint, 0, 2, 3, 1, Qt::AlignBottom);
  grid->setColumnStretch(1, 1);

  auto* bottom = new QHBoxLayout;
  LabelHistoryPlace = new QLabel(this);
  LabelHistoryPlace->setObjectName(QStringLiteral("LabelHistoryPlace"));
  LabelHistoryPlace->setTextInteractionFlags(Qt::TextSelectableByMouse);
  LabelHistoryPlace->setWordWrap(true);
  CommandHistoryCsv = new QPushButton(QStringLiteral("CSVに書き出す…"), this);
  CommandHistoryCsv->setObjectName(QStringLiteral("CommandHistoryCsv"));
  CommandHistoryClose = new QPushButton(QStringLiteral("閉じる"), this);
  CommandHistoryClose->setObjectName(QStringLiteral("CommandHistoryClose"));
  bottom->addWidget(LabelHistoryPlace, 1);
  bottom->addWidget(CommandHistoryCsv);
  bottom->addWidget(CommandHistoryClose);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(TableHistory, 1);
  layout->addWidget(reprint);
  layout->addLayout(bottom);
  resize(1080, 540);

  // refresh rebuilds this very box, so fillFilter blocks its signals meanwhile; otherwise each
  // rebuild would start another refresh.
  connect(ComboHistoryFilter, &QComboBox::currentIndexChanged, this, [this] {
    if (!ComboHistoryFilter->signalsBlocked()) refresh();
  });
  connect(CommandHistoryRefresh, &QPushButton::clicked, this, [this] { refresh(); });
  connect(TableHistory, &QTableWidget::itemSelectionChanged, this, [this] { updateReprintControls(); });
  for (QRadioButton* option : OptionReprint)
    connect(option, &QRadioButton::toggled, this, [this] { updateReprintControls(); });
  // Typing a list picks its way of reprinting.
  connect(TextReprintSheets, &QLineEdit::textEdited, this, [this] { OptionReprint[2]->setChecked(true); });
  // textEdited comes only from the user's typing, not from text set by code, so filling the box by
  // program leaves the chosen option alone.
  connect(TextReprintNumbers, &QLineEdit::textEdited, this, [this] { OptionReprint[3]->setChecked(true); });
  connect(CommandReprint, &QPushButton::clicked, this, [this] { CommandReprint_Click(); });
  connect(CommandHistoryCsv, &QPushButton::clicked, this, [this] { CommandHistoryCsv_Click(); });
  connect(CommandHistoryClose, &QPushButton::clicked, this, &QWidget::close);
  // Named for assistive technology after the captions beside them.
  ComboHistoryFilter->setAccessibleName(filterCaption->text());
  TableHistory->setAccessibleName(kTitle);
  TextReprintSheets->setAccessibleName(OptionReprint[2]->text());
  TextReprintNumbers->setAccessibleName(OptionReprint[3]->text());
  LabelHistoryPlace->setAccessibleName(QStringLiteral("記録の場所"));
  // With no runs loaded yet, this leaves the reprint and CSV buttons disabled until the first
  // refresh.
  updateReprintControls();
}

// The order matters: job ends are recorded before the runs are read, so the table shows the new
// states, and the filter box is rebuilt before its choice is used.
void HistoryWindow::refresh() {
  QString why;
  Ledger* ledger = windowLedger(form_, &why);
  // Cleared before anything can fail, so an error leaves an empty table and not rows from an
  // earlier read.
  runs_.clear();
  // No ledger and no reason means that none is in use; a reason means that opening it failed.
  if (!ledger) {
    LabelHistoryPlace->setText(why.isEmpty() ? QStringLiteral("記録は使われていません")
                                             : QStringLiteral("記録を開けません：") + why);
    fillTable();
    return;
  }
  // The print service's word on jobs not ended at the last look.
  recordJobEnds(*ledger);
  // The rebuild can drop the chosen name, in which case the choice falls back to all runs; reading
  // it only afterwards keeps the filter and the box in agreement.
  fillFilter();
  filter_ = RunFilter{};
  const int kind = ComboHistoryFilter->currentData().toInt();
  const QString name = ComboHistoryFilter->currentData(Qt::UserRole + 1).toString();
  if (kind == kFilterLayout) filter_.layout = name;
  if (kind == kFilterSequence) filter_.sequence = name;
  // Only the copy gets the row limit. filter_ stays unlimited because the CSV export reads with it
  // again.
  RunFilter shown = filter_;
  shown.limit = kHistoryShownRuns;
  const std::optional<QList<LedgerRun>> runs = ledger->runs(shown, &why);
  if (!runs) {
    LabelHistoryPlace->setText(QStringLiteral("記録を読めません：") + why);
  } else {
    // Fewer runs than the limit means that the list is complete; reaching it means older ones may
    // be left out, and the caption then says that the newest are shown.
    runs_ = *runs;
    LabelHistoryPlace->setText(
        runs_.size() < kHistoryShownRuns
            ? QStringLiteral("記録：%1（%2 件）").arg(ledger->place().shown()).arg(runs_.size())
            : QStringLiteral("記録：%1（新しい %2 件を表示）").arg(ledger->place().shown()).arg(runs_.size()));
  }
  fillTable();
}

void HistoryWindow::fillFilter() {
  Ledger* ledger = windowLedger(form_);
  if (!ledger) return;
  // The choice is remembered by kind and name, not by position, since names added to the ledger
  // move the entries.
  const int kind = ComboHistoryFilter->currentData().toInt();
  const QString name = ComboHistoryFilter->currentData(Qt::UserRole + 1).toString();
  const QSignalBlocker block(ComboHistoryFilter);
  ComboHistoryFilter->clear();
  ComboHistoryFilter->addItem(QStringLiteral("すべて"), 0);
  // The plain name is stored beside the kind, so the filter never has to cut the caption off the
  // visible text. Empty names get no entry.
  const auto add = [&](int k, const QString& caption, const QStringList& names) {
    for (const QString& n : names) {
      if (n.isEmpty()) continue;
      ComboHistoryFilter->addItem(caption + n, k);
      ComboHistoryFilter->setItemData(ComboHistoryFilter->count() - 1, n, Qt::UserRole + 1);
    }
  };
  // A list that cannot be read counts as empty; the box then just offers fewer entries.
  add(kFilterLayout, QStringLiteral("レイアウト：") , ledger->layouts().value_or(QStringList()));
  add(kFilterSequence, QStringLiteral("連番："), ledger->sequences().value_or(QStringList()));
  // Entry 0, all runs, is the fallback. Kind and name must both match, because a layout and a
  // sequence can share a name.
  int index = 0;
  for (int i = 1; i < ComboHistoryFilter->count(); ++i)
    if (ComboHistoryFilter->itemData(i).toInt() == kind &&
        ComboHistoryFilter->itemData(i, Qt::UserRole + 1).toString() == name)
      index = i;
  ComboHistoryFilter->setCurrentIndex(index);
}

void HistoryWindow::fillTable() {
  const qint64 selected = selectedRun() ? selectedRun()->id : 0;
  // Going through zero rows discards the old cells before new ones are made.
  TableHistory->setRowCount(0);
  TableHistory->setRowCount(int(runs_.size()));
  for (int row = 0; row < runs_.size(); ++row) {
    const QStringList cells = historyCells(runs_[row]);
    for (int c = 0; c < kShownCells; ++c) {
      // value gives an empty text for a cell that is not there, so a short row does not fail.
      auto* item = new QTableWidgetItem(cells.value(kFirstShownCell + c));
      item->setData(kRunIdRole, runs_[row].id);
      // Shown column 3 is cell 4 of the history row, since the shown cells start at 1.
      if (c == 3) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      TableHistory->setItem(row, c, item);
    }
  }
  TableHistory->resizeColumnsToContents();
  if (!selected || !selectRun(selected)) {
    if (!runs_.isEmpty()) TableHistory->selectRow(0);
  }
  // Called directly because an empty table may change no selection and so send no signal.
  updateReprintControls();
}

// False when the run is not among those loaded, for instance because the filter or the row limit
// leaves it out; the selection is then unchanged.
bool HistoryWindow::selectRun(qint64 id) {
  for (int row = 0; row < runs_.size(); ++row) {
    if (runs_[row].id != id) continue;
    TableHistory->selectRow(row);
    return true;
  }
  return false;
}

// The row number is used as the index into runs_, so the table must keep that order and cannot be
// sorted on its own. The pointer is good only until runs_ changes.
const LedgerRun* HistoryWindow::selectedRun() const {
  const QList<QTableWidgetItem*> items = TableHistory->selectedItems();
  if (items.isEmpty()) return nullptr;
  const int row = items.first()->row();
  return row >= 0 && row < runs_.size() ? &runs_[row] : nullptr;
}

void HistoryWindow::updateReprintControls() {
  const LedgerRun* run = selectedRun();
  const bool any = run != nullptr;
  CommandReprint->setEnabled(any);
  // 送られなかった枚 only for a run that left sheets unsent.
  const bool unsent = run && planReprint(*run, ReprintKind::Unsent, QString()).has_value();
  // Moves the choice away before the option is disabled, or a disabled option would still decide
  // the reprint. The change calls this method again through toggled, which ends there because
  // option 1 is no longer checked.
  if (!unsent && OptionReprint[1]->isChecked()) OptionReprint[0]->setChecked(true);
  OptionReprint[1]->setEnabled(unsent);
  CommandHistoryCsv->setEnabled(!runs_.isEmpty());
}

void HistoryWindow::CommandReprint_Click() {
  const LedgerRun* selected = selectedRun();
  if (!selected) return;
  // A copy, because the pointer leads into runs_, which a refresh replaces, and the run is still
  // needed after the modal dialog.
  const LedgerRun run = *selected;
  ReprintKind kind = ReprintKind::Whole;
  QString list;
  if (OptionReprint[1]->isChecked()) kind = ReprintKind::Unsent;
  if (OptionReprint[2]->isChecked()) kind = ReprintKind::Sheets, list = TextReprintSheets->text();
  if (OptionReprint[3]->isChecked()) kind = ReprintKind::Numbers, list = TextReprintNumbers->text();
  QString why;
  // Planned before the dialog opens, so a mistyped list is reported before the user chooses a
  // printer.
  const std::optional<ReprintPlan> plan = planReprint(run, kind, list, &why);
  if (!plan) {
    tell(this, why);
    return;
  }

  // The normal printer dialog; the layout on screen stays as it is.
  FormPrt& dialog = form_.printerDialog();
  dialog.TextPrt->setEnabled(false);
  runModal(&dialog);
  // A LabelBool of 1 ends the reprint here, with nothing printed or recorded.
  if (valOf(dialog.LabelBool->text()) == 1) return;
  if (dialog.ComboPrt->count() == 0) {
    tell(this, QStringLiteral("プリンタがないため印刷できません"));
    return;
  }
  // The cast gives null for a printer without PDF output, which is then treated as an ordinary
  // queue.
  auto* withPdf = dynamic_cast<PrinterWithPdf*>(&form_.printer());
  const bool toPdf = withPdf && withPdf->pdfIsCurrent();
  if (toPdf) {
    // Suggests the layout's name with a suffix: a layout called A gives A_再印刷. A run without a
    // layout name uses the program's title.
    const QString name = (run.layout.isEmpty() ? QStringLiteral("ペルノア") : run.layout) +
                         QStringLiteral("_再印刷");
    // Leaving the file choice ends the reprint before a recorder exists. The queue check applies
    // only when no PDF is written.
    if (!form_.toolbar().choosePdfFile(name)) return;
  } else if (!queueTakesRun(form_.printer().deviceName(), this)) {
    return;
  }

  RecordOptions options;
  options.reprintOf = run.id;
  QString openError;
  Ledger* ledger = windowLedger(form_, &openError);
  // The recorder is made even without a ledger and is handed the reason for its absence; its
  // beginRun then decides whether the run may go on.
  LedgerRecorder recorder(ledger, plan->record, options, ledger ? QString() : openError);
  const PrintOutcome outcome = printReprint(*plan, windowRunContext(form_), form_.printer(), this, &recorder);
  // Done for every outcome, so the chosen file does not remain the target for a later print.
  if (toPdf) withPdf->pdf().clearTarget();
  // Only a run handed to a queue has a job to follow; a PDF has none.
  if (outcome == PrintOutcome::Printed && !toPdf)
    followWindowJob(form_, form_.printer().lastJob(), form_.printer().deviceName());
  // The new record has to be in runs_ before it can be selected. If the filter hides it, selectRun
  // changes nothing.
  refresh();
  if (recorder.recorded()) selectRun(recorder.record().id);
}

// A given path skips the file dialog. False covers both a cancelled dialog and a failure, but only
// a failure shows a message.
bool HistoryWindow::CommandHistoryCsv_Click(const QString& given) {
  QString path = given;
  if (path.isEmpty()) {
    // Tries the folder of the last export, then the documents folder, and falls back to the home
    // folder when the result is not an existing directory.
    QString folder = csvFolder_;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    path = askSaveFileName(this, QStringLiteral("CSVに書き出す"), folder + QStringLiteral("/印刷履歴.csv"),
                           QStringLiteral("CSVファイル (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty()) return false;
    csvFolder_ = QFileInfo(path).absolutePath();
  }
  // Every run of the filter, not only those shown.
  QList<LedgerRun> runs = runs_;
  // At the limit runs_ may be cut short, so the runs are read again with the unlimited filter;
  // below it runs_ is already complete.
  if (runs_.size() >= kHistoryShownRuns) {
    QString why;
    Ledger* ledger = windowLedger(form_, &why);
    const std::optional<QList<LedgerRun>> all = ledger ? ledger->runs(filter_, &why) : std::nullopt;
    if (!all) {
      tell(this, QStringLiteral("記録を読めません：") + why, MsgIcon::Critical);
      return false;
    }
    runs = *all;
  }
  // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
  // export leaves an existing file as it was. A short write counts as failure and never reaches
  // commit.
  QSaveFile file(path);
  const QByteArray bytes = historyCsv(runs);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    tell(this, QStringLiteral("CSVファイル %1 に書き出せませんでした（%2）").arg(path, file.errorString()),
         MsgIcon::Critical);
    return false;
  }
  return true;
}

// Null until the window has been opened once. Only direct children are searched, which fits
// because the constructor makes the form its parent.
HistoryWindow* historyWindow(Form1& form) {
  return form.findChild<HistoryWindow*>(QStringLiteral("FormHistory"), Qt::FindDirectChildrenOnly);
}

// Makes the window on first use and leaves its deletion to the form. It is refreshed before it is
// shown, so it does not appear with old rows.
HistoryWindow& openHistoryWindow(Form1& form) {
  HistoryWindow* window = historyWindow(form);
  if (!window) window = new HistoryWindow(form);
  window->refresh();
  window->show();
  window->raise();
  window->activateWindow();
  return *window;
}

void addHistoryButton(Form1& form) {
  auto* button = new QPushButton(QStringLiteral("印刷履歴"), form.PictureOPEN);
  button->setObjectName(QStringLiteral("CommandOPEN_History"));
  button->setToolTip(QStringLiteral("印刷した番号の記録を見て、再印刷します"));
  // Position and size are in twips within the parent picture, converted to pixels; no layout
  // object places the button.
  button->setGeometry(int(twipsToPx(3480)), int(twipsToPx(1680)), int(twipsToPx(855)), int(twipsToPx(495)));
  button->setAutoDefault(false);
  // The form is also the connection's context, so the captured reference is not used once the form
  // is gone.
  QObject::connect(button, &QPushButton::clicked, &form, [&form] { openHistoryWindow(form); });
}

}  // namespace jx

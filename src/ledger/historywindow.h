#pragma once
// 印刷履歴: the ledger's runs, newest first, filtered by layout or sequence; reprints of a run
// and the CSV export. A window of its own beside the main window; it never changes the layout
// on screen.
#include <QList>
#include <QWidget>

#include "ledger/historyreprint.h"
#include "ledger/ledger.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace jx {

class Form1;

// The window shows at most this many runs, the newest; the CSV export holds every run of the
// filter.
inline constexpr int kHistoryShownRuns = 10000;

class HistoryWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HistoryWindow(Form1& form);

  QComboBox* ComboHistoryFilter = nullptr;  // すべて, レイアウト：NAME, 連番：NAME
  QPushButton* CommandHistoryRefresh = nullptr;
  QTableWidget* TableHistory = nullptr;     // 日時, レイアウト, 番号（最初～最後）, 枚数, プリンタ, 結果, ユーザー
  QRadioButton* OptionReprint[4] = {};      // 全体, 送られなかった枚, 枚目, 番号 (ReprintKind's order)
  QLineEdit* TextReprintSheets = nullptr;
  QLineEdit* TextReprintNumbers = nullptr;
  QPushButton* CommandReprint = nullptr;
  QPushButton* CommandHistoryCsv = nullptr;
  QPushButton* CommandHistoryClose = nullptr;
  QLabel* LabelHistoryPlace = nullptr;      // the ledger, or why there is none

  // Reads the ledger again: the job ends the print service reports first, then the runs.
  void refresh();
  // The runs shown, in the table's order.
  const QList<LedgerRun>& runsShown() const { return runs_; }
  // Selects the row of run `id`; false when it is not shown.
  bool selectRun(qint64 id);

  // Handlers.
  void CommandReprint_Click();
  // Asks for the file and writes the CSV of every run of the filter; `path` given: writes there
  // without asking.
  bool CommandHistoryCsv_Click(const QString& path = {});

 private:
  void fillFilter();
  void fillTable();
  const LedgerRun* selectedRun() const;
  void updateReprintControls();

  Form1& form_;
  QList<LedgerRun> runs_;
  RunFilter filter_;  // of the runs shown, without the limit
  QString csvFolder_;
};

// Opens (or brings to the front) the main window's history window.
HistoryWindow& openHistoryWindow(Form1& form);
// The main window's history window, null when it has not been opened.
HistoryWindow* historyWindow(Form1& form);

// The file panel's command for the history: a button under 削除.
void addHistoryButton(Form1& form);

}  // namespace jx

// 印刷履歴: the window over a real SQLite ledger, reprints of whole runs, of sheets and of
// numbers printed from the record's own copy of the layout, the CSV export read back by
// Python's csv module, and the command line's --history and --reprint.
#include <QtTest>

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "app/commandline.h"
#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "cups/cupstest.h"
#include "files/extensionfile.h"
#include "files/filepanel.h"
#include "files/layoutfile.h"
#include "layout/imposepanel.h"
#include "ledger/historycsv.h"
#include "ledger/historyreprint.h"
#include "ledger/historywindow.h"
#include "ledger/ledger.h"
#include "ledger/runrecorder.h"
#include "printing/formprt.h"
#include "printing/printrun.h"
#include "printing/runinputs.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

Q_DECLARE_METATYPE(jx::LedgerRun)

namespace {

Ledger& envLedger(const StartupEnv& env) {
  static std::map<QString, std::unique_ptr<Ledger>> ledgers;
  const QString file = env.dataDir + "/" + kLedgerSqliteFileName;
  auto& l = ledgers[file];
  if (!l) {
    LedgerPlace place;
    place.kind = LedgerPlace::Kind::Sqlite;
    place.sqliteFile = file;
    l = std::make_unique<Ledger>(place);
  }
  return *l;
}

QList<LedgerRun> envRuns(const StartupEnv& env) {
  return envLedger(env).runs().value_or(QList<LedgerRun>());
}

// A run as the ledger would hold it, for the plans.
LedgerRun plainRun(qint64 first, qint64 step, qint32 sheets, int items = 1, bool cut = false) {
  LedgerRun r;
  r.id = 7;
  r.first = first;
  r.step = step;
  r.sheets = sheets;
  r.items = items;
  r.cutAndStack = cut;
  r.prefix = "No.";
  r.digits = 3;
  r.end = RunEnd::Sent;
  r.sheetsSent = sheets;
  return r;
}

QString sheetsText(const QList<ReprintSheet>& sheets) {
  QStringList out;
  for (const ReprintSheet& s : sheets)
    out << (s.place < 0 ? QString::number(s.sheet)
                        : QStringLiteral("%1@%2/%3").arg(s.number).arg(s.sheet).arg(s.place));
  return out.join(' ');
}

// The print icon's way with the printer dialog: 印刷開始 on the printer dialog.
void answerPrinterDialog() {
  setModalHook([](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
  });
}

// A layout in the window: 2 × 2 tickets numbered 切り重ね with a stub, or one number.
void setLayout(Form1& form, const QString& name, bool tickets) {
  form.TextHead->setText(tickets ? "券" : "No.");
  form.ComboKeta->setCurrentText("3");
  form.TextStart->setText("1");
  form.TextMai->setText(tickets ? "5" : "3");
  form.ComboP->setCurrentIndex(tickets ? 5 : 0);
  form.TextLIchi[0]->setText("30");
  form.TextLIchi[1]->setText("40");
  LayoutExtension ext;
  if (tickets) {
    ext.columns = 2;
    ext.rows = 2;
    ext.pitchX = 50;
    ext.pitchY = 60;
    ext.cutAndStack = true;
    ext.stubs[0].on = true;
    ext.stubs[0].dx = 20;
    ext.stubs[0].fontSize = 9;
  }
  form.imposePanel().setExtension(ext);
  form.TextOPEN->setText(name);
}

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Captured {
  QStringList out, err;
  CommandOutput output() {
    CommandOutput o;
    o.out = [this](const QString& t) { out << t; };
    o.err = [this](const QString& t) { err << t; };
    return o;
  }
};

QStringList pdfPageTexts(const QString& pdf) {
  QProcess p;
  p.start("pdftotext", {"-layout", pdf, "-"});
  p.waitForFinished(30000);
  QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  for (QString& page : pages) page = page.simplified();
  return pages;
}

}  // namespace

class TestHistory : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { setModalHook(nullptr); }
  void reprintPlans_data();
  void reprintPlans();
  void numbersFindTheirSheetAndPlace();
  void storedLayoutPrintsAsTheWindow_data();
  void storedLayoutPrintsAsTheWindow();
  void windowListsAndReprints();
  void windowReprintsNumbersAndUnsentSheets();
  void csvRoundTrips();
  void commandLine();
};

// What each kind of reprint prints again, and the lists it refuses.
void TestHistory::reprintPlans_data() {
  QTest::addColumn<LedgerRun>("run");
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("list");
  QTest::addColumn<QString>("sheets");    // the reprinted sheets; empty: refused
  QTest::addColumn<QString>("recorded");  // the new record's sheet or number list
  QTest::addColumn<QString>("why");       // part of the refusal

  const LedgerRun three = plainRun(1, 1, 3);
  QTest::newRow("whole") << three << int(ReprintKind::Whole) << "" << "1 2 3" << "" << "";
  LedgerRun stopped = plainRun(1, 1, 5);
  stopped.end = RunEnd::Stopped;
  stopped.sheetsSent = 2;
  stopped.stoppedAt = 3;
  QTest::newRow("unsent of a stopped run") << stopped << int(ReprintKind::Unsent) << "" << "3 4 5"
                                           << "sheets 3-5" << "";
  LedgerRun killed = plainRun(1, 1, 1000);
  killed.end = RunEnd::Open;
  killed.sheetsSent = 300;
  QTest::newRow("unsent of a run never ended")
      << killed << int(ReprintKind::Unsent) << "" << "" << "sheets 301-1000" << "";
  LedgerRun aborted = plainRun(1, 1, 4);
  aborted.job = 12;
  aborted.jobState = JobState::Aborted;
  QTest::newRow("unsent of a job the printer aborted")
      << aborted << int(ReprintKind::Unsent) << "" << "1 2 3 4" << "" << "";
  LedgerRun done = plainRun(1, 1, 4);
  done.jobState = JobState::Completed;
  QTest::newRow("unsent of a completed run") << done << int(ReprintKind::Unsent) << "" << "" << ""
                                             << "送られなかった枚がありません";
  const LedgerRun twenty = plainRun(1, 1, 20);
  QTest::newRow("sheets") << twenty << int(ReprintKind::Sheets) << "3, 17-19" << "3 17 18 19"
                          << "sheets 3, 17-19" << "";
  QTest::newRow("full-width sheets") << twenty << int(ReprintKind::Sheets) << "３，１７－１９"
                                     << "3 17 18 19" << "sheets 3, 17-19" << "";
  QTest::newRow("sheet past the end") << twenty << int(ReprintKind::Sheets) << "21" << "" << ""
                                      << "枚目の指定が正しくありません";
  QTest::newRow("sheets backwards") << twenty << int(ReprintKind::Sheets) << "5-3" << "" << ""
                                    << "枚目の指定が正しくありません";
  const LedgerRun thousand = plainRun(1, 1, 1000);
  QTest::newRow("numbers") << thousand << int(ReprintKind::Numbers) << "105, 233, 871-875"
                           << "105@105/0 233@233/0 871@871/0 872@872/0 873@873/0 874@874/0 875@875/0"
                           << "numbers 105, 233, 871-875" << "";
  const LedgerRun evens = plainRun(100, 2, 10);
  QTest::newRow("a number the run never had") << evens << int(ReprintKind::Numbers) << "101" << ""
                                              << "" << "番号 No.101 はこの印刷の番号ではありません";
  QTest::newRow("a number past the run") << evens << int(ReprintKind::Numbers) << "120" << "" << ""
                                         << "番号 No.120 はこの印刷の番号ではありません";
  // 2 × 2 tickets, 切り重ね over 10 sheets: sheet 2 carries 2, 12, 22, 32.
  const LedgerRun tickets = plainRun(1, 1, 10, 4, true);
  QTest::newRow("numbers of 切り重ね tickets")
      << tickets << int(ReprintKind::Numbers) << "12, 40" << "12@2/1 40@10/3" << "numbers 12, 40" << "";
  // A reprint of sheets reprinted again: the sheets it printed, counted as it printed them.
  LedgerRun listed = plainRun(1, 1, 10, 4, true);
  listed.sheetList = {{2, 2}, {7, 8}};
  QTest::newRow("whole of a sheet reprint") << listed << int(ReprintKind::Whole) << "" << "2 7 8"
                                            << "sheets 2, 7-8" << "";
  QTest::newRow("second sheet of a sheet reprint")
      << listed << int(ReprintKind::Sheets) << "2" << "7" << "sheets 7" << "";
  QTest::newRow("a number the sheet reprint did not print")
      << listed << int(ReprintKind::Numbers) << "1" << "" << "" << "この印刷の番号ではありません";
}

void TestHistory::reprintPlans() {
  QFETCH(LedgerRun, run);
  QFETCH(int, kind);
  QFETCH(QString, list);
  QFETCH(QString, sheets);
  QFETCH(QString, recorded);
  QFETCH(QString, why);
  QString reason;
  const std::optional<ReprintPlan> plan = planReprint(run, ReprintKind(kind), list, &reason);
  if (!why.isEmpty()) {
    QVERIFY(!plan);
    QVERIFY2(reason.contains(why), qPrintable(reason));
    return;
  }
  QVERIFY2(plan, qPrintable(reason));
  if (!sheets.isEmpty()) QCOMPARE(sheetsText(plan->sheets), sheets);
  QString lists;
  if (!plan->record.sheetList.isEmpty()) lists = "sheets " + numberListText(plan->record.sheetList);
  if (!plan->record.numberList.isEmpty()) lists = "numbers " + numberListText(plan->record.numberList);
  QCOMPARE(lists, recorded);
  // A reprint of the run, numbered as the run was.
  QVERIFY(plan->record.reprint);
  QCOMPARE(plan->record.reprintOf, run.id);
  QCOMPARE(plan->record.first, run.first);
  QCOMPARE(plan->record.step, run.step);
  QCOMPARE(plan->record.sheets, run.sheets);
  QCOMPARE(runSheetCount(plan->record), qint32(plan->sheets.size()));
}

// Every number of a run of tickets, in either order, is found on the sheet and at the place
// that carried it.
void TestHistory::numbersFindTheirSheetAndPlace() {
  for (const bool cut : {false, true}) {
    const LedgerRun run = plainRun(1000, -3, 7, 6, cut);
    const qint64 count = 7 * 6;
    QStringList all;
    for (qint64 k = 0; k < count; ++k) all << QString::number(1000 - 3 * k);
    // The list reads numbers upwards: give them lowest first.
    std::reverse(all.begin(), all.end());
    QString why;
    const std::optional<ReprintPlan> plan = planReprint(run, ReprintKind::Numbers, all.join(","), &why);
    QVERIFY2(plan, qPrintable(why));
    QCOMPARE(plan->sheets.size(), count);
    for (const ReprintSheet& s : plan->sheets) {
      const QList<qint64> carried = sheetNumbers(run, qint32(s.sheet));
      QVERIFY2(s.place >= 0 && s.place < carried.size(), qPrintable(QString::number(s.number)));
      QCOMPARE(carried[s.place], s.number);
    }
  }
}

// A stored layout read as a value prints the same pages as the same layout opened in the
// window and printed, and the window's controls are not touched by it.
void TestHistory::storedLayoutPrintsAsTheWindow_data() {
  QTest::addColumn<bool>("tickets");
  QTest::newRow("one number on A4") << false;
  QTest::newRow("切り重ね tickets with a stub on an envelope") << true;
}

void TestHistory::storedLayoutPrintsAsTheWindow() {
  QFETCH(bool, tickets);
  TempEnv t;
  const QString name = tickets ? "券" : "番号";
  QByteArray layoutBytes, companion;
  {
    Form1 author(t.env, std::make_unique<RecordingPrinter>());
    setLayout(author, name, tickets);
    author.Check1[0]->setChecked(true);
    QString error;
    QVERIFY2(writeLayoutFile(author, author.LayoutFolder + name, &error), qPrintable(error));
    ExtensionFile ext;
    ext.values = author.imposePanel().extension();
    if (!ext.values.isOff()) {
      QVERIFY2(writeCompanionExtension(author.LayoutFolder, name.toUtf8(), ext, &error), qPrintable(error));
      companion = extensionFileBytes(ext);
    }
    layoutBytes = readBytes(author.LayoutFolder + name);
  }

  // Opened in the window and printed.
  auto* openedPrinter = new RecordingPrinter;
  Form1 opened(t.env, std::unique_ptr<PrinterDevice>(openedPrinter));
  readLayoutFile(opened, opened.LayoutFolder + name);
  QString why;
  if (tickets)
    QCOMPARE(opened.filePanel().loadExtension(opened.LayoutFolder, name.toUtf8(), &why), CompanionRead::Read);
  opened.printerDialog();
  QCOMPARE(runPrint(gatherPrintInputs(opened), opened.printer(), nullptr), PrintOutcome::Printed);

  // Read as a value into a window showing another layout, and printed.
  auto* valuePrinter = new RecordingPrinter;
  Form1 other(t.env, std::unique_ptr<PrinterDevice>(valuePrinter));
  other.printerDialog();
  const LayoutRecord before = layoutFromControls(other);
  const LayoutExtension extBefore = other.imposePanel().extension();
  const std::optional<PrintInputs> inputs = layoutRunInputs(layoutBytes, companion, windowRunContext(other), &why);
  QVERIFY2(inputs, qPrintable(why));
  QCOMPARE(runPrint(*inputs, other.printer(), nullptr), PrintOutcome::Printed);

  QVERIFY(openedPrinter->calls.size() > 10);
  QCOMPARE(valuePrinter->calls, openedPrinter->calls);
  QCOMPARE(layoutFromControls(other), before);
  QVERIFY(other.imposePanel().extension() == extBefore);
  // The 22 lines as a ledger record keeps them read the same way.
  const std::optional<PrintInputs> fromLines =
      layoutRunInputs(layoutFileLines(parseLayoutFile(layoutBytes).values), companion, windowRunContext(other), &why);
  QVERIFY2(fromLines, qPrintable(why));
  auto* linesPrinter = new RecordingPrinter;
  Form1 third(t.env, std::unique_ptr<PrinterDevice>(linesPrinter));
  third.printerDialog();
  QCOMPARE(runPrint(*fromLines, third.printer(), nullptr), PrintOutcome::Printed);
  QCOMPARE(linesPrinter->calls, openedPrinter->calls);

  // A stored copy cut short, or with a paper the window does not offer, is no layout to print.
  QVERIFY(!layoutRunInputs(layoutBytes.left(layoutBytes.indexOf("\r\n") + 2), companion,
                           windowRunContext(other), &why));
  QVERIFY2(why.contains("途中で切れています"), qPrintable(why));
  QStringList wrongPaper = layoutFileLines(parseLayoutFile(layoutBytes).values);
  wrongPaper[1] = "A3 ないもの";
  QVERIFY(!layoutRunInputs(wrongPaper, companion, windowRunContext(other), &why));
  QVERIFY2(why.contains("用紙「A3 ないもの」がありません"), qPrintable(why));
}

// Runs printed from the window are listed newest first with the seven columns, filtered by
// layout; a reprint of typed sheets prints exactly the numbers those sheets carried from the
// stored layout, through the printer dialog, and leaves the layout on screen as it was.
void TestHistory::windowListsAndReprints() {
  TempEnv t;
  auto* printer = new RecordingPrinter;
  Form1 form(t.env, std::unique_ptr<PrinterDevice>(printer));
  ScriptedMessageBoxes boxes;
  form.printerDialog();
  setLayout(form, "番号", false);
  QCOMPARE(PrintNumbers(form), PrintOutcome::Printed);
  setLayout(form, "券", true);
  QCOMPARE(PrintNumbers(form), PrintOutcome::Printed);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));

  // Opened from its toolbar icon.
  QTest::mousePress(form.CommandOption[13], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[13], Qt::LeftButton);
  HistoryWindow* window = historyWindow(form);
  QVERIFY(window);
  QVERIFY(window->isVisible());
  QCOMPARE(window->windowTitle(), QStringLiteral("印刷履歴"));
  QCOMPARE(form.CommandOption[13]->toolTip().left(4), QStringLiteral("印刷履歴"));
  QTableWidget* table = window->TableHistory;
  QStringList headers;
  for (int c = 0; c < table->columnCount(); ++c) headers << table->horizontalHeaderItem(c)->text();
  QCOMPARE(headers, QStringList({"日時", "レイアウト", "番号（最初～最後）", "枚数", "プリンタ", "結果", "ユーザー"}));
  QCOMPARE(table->rowCount(), 2);
  const auto row = [&](int r) {
    QStringList cells;
    for (int c = 1; c < table->columnCount() - 1; ++c) cells << table->item(r, c)->text();
    return cells;
  };
  QCOMPARE(row(0), QStringList({"券", "券001～券020", "5", "Test Printer", "送信済み"}));
  QCOMPARE(row(1), QStringList({"番号", "No.001～No.003", "3", "Test Printer", "送信済み"}));
  QVERIFY(!table->item(0, 6)->text().isEmpty());

  // Filtered by layout.
  const int filter = window->ComboHistoryFilter->findText("レイアウト：番号");
  QVERIFY(filter > 0);
  window->ComboHistoryFilter->setCurrentIndex(filter);
  QCOMPARE(table->rowCount(), 1);
  QCOMPARE(row(0).value(0), QStringLiteral("番号"));
  // And by sequence: the layout's name with its prefix.
  const int sequence = window->ComboHistoryFilter->findText(QStringLiteral("連番：") + sequenceName("券", "券"));
  QVERIFY(sequence > 0);
  window->ComboHistoryFilter->setCurrentIndex(sequence);
  QCOMPARE(table->rowCount(), 1);
  QCOMPARE(row(0).value(0), QStringLiteral("券"));
  window->ComboHistoryFilter->setCurrentIndex(0);
  QCOMPARE(table->rowCount(), 2);

  // The tickets' sheets 2 and 4 again, while the window shows another layout.
  setLayout(form, "番号", false);
  form.TextHead->setText("別の");
  const LayoutRecord onScreen = layoutFromControls(form);
  const LayoutExtension extOnScreen = form.imposePanel().extension();
  QVERIFY(window->selectRun(envRuns(t.env).first().id));
  window->TextReprintSheets->setText("2, 4");
  window->OptionReprint[2]->setChecked(true);
  printer->calls.clear();
  printer->printed.clear();
  answerPrinterDialog();
  QTest::mouseClick(window->CommandReprint, Qt::LeftButton);
  setModalHook(nullptr);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  // 切り重ね over 5 sheets: sheet 2 carries 2, 7, 12, 17 and sheet 4 carries 4, 9, 14, 19, each
  // with its stub.
  QStringList texts;
  for (const RecordingPrinter::Page& p : printer->printed) texts << p.text;
  QCOMPARE(texts, QStringList({"券002", "券002", "券007", "券007", "券012", "券012", "券017", "券017",
                               "券004", "券004", "券009", "券009", "券014", "券014", "券019", "券019"}));
  QCOMPARE(printer->calls.count("NewPage"), 1);
  QCOMPARE(layoutFromControls(form), onScreen);
  QVERIFY(form.imposePanel().extension() == extOnScreen);

  // Recorded as a reprint of those sheets, listed on top.
  QCOMPARE(table->rowCount(), 3);
  QCOMPARE(row(0), QStringList({"券", "券002, 券007, 券012, 券017, 券004, 券009, 券014, 券019（2, 4 枚目）", "2",
                            "Test Printer", "送信済み"}));
  const LedgerRun reprint = envRuns(t.env).first();
  QVERIFY(reprint.reprint);
  QCOMPARE(reprint.reprintOf, envRuns(t.env).at(1).id);
  QCOMPARE(reprint.sheetList, (QList<ListRange>{{2, 2}, {4, 4}}));

  // From the file panel too.
  window->close();
  QVERIFY(!window->isVisible());
  auto* button = form.PictureOPEN->findChild<QPushButton*>("CommandOPEN_History");
  QVERIFY(button);
  QCOMPARE(button->text(), QStringLiteral("印刷履歴"));
  QTest::mouseClick(button, Qt::LeftButton);
  QVERIFY(window->isVisible());
}

// Numbers typed as a list print one to a sheet at their items' places; the sheets a stopped
// run did not send print with the numbers they would have carried; a wrong list is told and
// nothing is printed.
void TestHistory::windowReprintsNumbersAndUnsentSheets() {
  TempEnv t;
  auto* printer = new RecordingPrinter;
  Form1 form(t.env, std::unique_ptr<PrinterDevice>(printer));
  ScriptedMessageBoxes boxes;
  form.printerDialog();
  setLayout(form, "券", true);
  QCOMPARE(PrintNumbers(form), PrintOutcome::Printed);
  const QList<RecordingPrinter::Page> whole = printer->printed;
  QCOMPARE(whole.size(), 5 * 4 * 2);
  // Stopped at the fourth sheet: three were sent.
  printer->failAtPrint = 3 * 8 + 1;
  printer->printed.clear();
  QCOMPARE(PrintNumbers(form), PrintOutcome::Failed);
  boxes.shown.clear();
  printer->failAtPrint = 0;

  HistoryWindow& window = openHistoryWindow(form);
  QCOMPARE(window.TableHistory->item(0, 5)->text().left(2), QStringLiteral("失敗"));

  // Numbers 7 and 20: sheet 2 place 1, sheet 5 place 3, alone on their sheets, where they were.
  printer->printed.clear();
  window.TextReprintNumbers->setText("7, 20");
  window.OptionReprint[3]->setChecked(true);
  QVERIFY(window.selectRun(envRuns(t.env).at(1).id));
  answerPrinterDialog();
  QTest::mouseClick(window.CommandReprint, Qt::LeftButton);
  setModalHook(nullptr);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(printer->printed.size(), 4);
  for (int i = 0; i < 4; ++i) {
    const RecordingPrinter::Page& got = printer->printed[i];
    // The number and its stub, each at the place the whole run printed it.
    const QString text = i < 2 ? "券007" : "券020";
    QCOMPARE(got.text, text);
    QList<RecordingPrinter::Page> original;
    for (const RecordingPrinter::Page& p : whole)
      if (p.text == text) original << p;
    QCOMPARE(original.size(), 2);
    QCOMPARE(got.x, original[i % 2].x);
    QCOMPARE(got.y, original[i % 2].y);
  }

  // The failed run's unsent sheets: the document dropped at the failure sent none, so all five,
  // with the numbers they carry.
  const LedgerRun failed = envRuns(t.env).at(1);
  QCOMPARE(failed.end, RunEnd::Failed);
  QCOMPARE(failed.sheetsSent, 0);
  // Only a run that left sheets unsent offers them.
  QVERIFY(window.selectRun(envRuns(t.env).at(2).id));
  QVERIFY(!window.OptionReprint[1]->isEnabled());
  QVERIFY(window.selectRun(failed.id));
  QVERIFY(window.OptionReprint[1]->isEnabled());
  window.OptionReprint[1]->setChecked(true);
  printer->printed.clear();
  answerPrinterDialog();
  QTest::mouseClick(window.CommandReprint, Qt::LeftButton);
  setModalHook(nullptr);
  QStringList expected;
  for (qint32 sheet = failed.sheetsSent + 1; sheet <= 5; ++sheet)
    for (const qint64 n : sheetNumbers(failed, sheet)) expected << runNumberText(failed, n) << runNumberText(failed, n);
  QCOMPARE(expected.size(), 5 * 4 * 2);
  QStringList texts;
  for (const RecordingPrinter::Page& p : printer->printed) texts << p.text;
  QCOMPARE(texts, expected);

  // A wrong list is told in the window's words and sends nothing.
  printer->calls.clear();
  window.OptionReprint[2]->setChecked(true);
  window.TextReprintSheets->setText("9");
  QTest::mouseClick(window.CommandReprint, Qt::LeftButton);
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown.first().text.startsWith("枚目の指定が正しくありません"), qPrintable(boxes.shown.first().text));
  QCOMPARE(boxes.shown.first().title, QStringLiteral("印刷履歴"));
  QVERIFY(printer->calls.isEmpty());
}

// The CSV file: UTF-8 with a byte order mark, read back whole by Python's csv module, the
// Japanese texts, commas and quotes included.
void TestHistory::csvRoundTrips() {
  TempEnv t;
  auto* printer = new RecordingPrinter;
  printer->names = {"経理部, 2F \"A3\""};
  printer->current = printer->names.first();
  Form1 form(t.env, std::unique_ptr<PrinterDevice>(printer));
  form.printerDialog();
  ScriptedMessageBoxes boxes;
  setLayout(form, "会員証、本店", false);
  form.TextHead->setText("会員\"No,");
  QCOMPARE(PrintNumbers(form), PrintOutcome::Printed);
  setLayout(form, "整理券", true);
  QCOMPARE(PrintNumbers(form), PrintOutcome::Printed);
  HistoryWindow& window = openHistoryWindow(form);
  QCOMPARE(window.runsShown().size(), 2);
  const QString path = t.path("履歴.csv");
  QVERIFY(window.CommandHistoryCsv_Click(path));
  const QByteArray bytes = readBytes(path);
  QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));

  QProcess py;
  py.start("python3", {"-c",
                       "import csv, json, sys\n"
                       "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                       "    print(json.dumps(list(csv.reader(f)), ensure_ascii=True))\n",
                       path});
  QVERIFY(py.waitForFinished(30000));
  QCOMPARE(py.exitCode(), 0);
  const QJsonArray rows = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
  QList<QStringList> expected{historyColumns()};
  for (const LedgerRun& run : window.runsShown()) expected << historyCells(run);
  QCOMPARE(rows.size(), expected.size());
  for (int r = 0; r < rows.size(); ++r) {
    QStringList cells;
    for (const QJsonValue& v : rows[r].toArray()) cells << v.toString();
    QCOMPARE(cells, expected[r]);
  }
  QCOMPARE(expected[2][2], QStringLiteral("会員証、本店"));
  QCOMPARE(expected[2][3], QStringLiteral("会員\"No,001～会員\"No,003"));
  QCOMPARE(expected[2][5], QStringLiteral("経理部, 2F \"A3\""));
}

// --history lists the runs, --csv as the window's file; --reprint prints the listed numbers or
// sheets from the stored layout to a PDF file, read back with poppler.
void TestHistory::commandLine() {
  TempEnv t;
  {
    Form1 author(t.env);
    setLayout(author, "整理券", false);
    author.TextMai->setText("4");
    QString error;
    QVERIFY2(writeLayoutFile(author, author.LayoutFolder + "整理券", &error), qPrintable(error));
  }
  const auto cli = [&](const QStringList& args, Captured& c) {
    QString error;
    const std::optional<CommandLine> cl = parseCommandLine(args, &error);
    if (!cl) {
      c.err << error;
      return int(kExitUsage);
    }
    return runCommandLine(*cl, t.env, c.output());
  };
  Captured first;
  QCOMPARE(cli({"--print", "整理券", "--pdf", t.path("all.pdf")}, first), kExitOk);
  QCOMPARE(pdfPageTexts(t.path("all.pdf")), QStringList({"No.001", "No.002", "No.003", "No.004"}));

  Captured history;
  QCOMPARE(cli({"--history"}, history), kExitOk);
  const QStringList lines = history.out.join(u'\n').split(u'\n');
  QCOMPARE(lines.size(), 2);
  QCOMPARE(lines[0], historyColumns().mid(0, 8).join(u'\t'));
  const QStringList cells = lines[1].split(u'\t');
  QCOMPARE(cells.mid(2, 5), QStringList({"整理券", "No.001～No.004", "4", "PDFファイル all.pdf", "保存済み"}));
  const QString id = cells[0];

  Captured csv;
  QCOMPARE(cli({"--history", "--layout", "整理券", "--csv"}, csv), kExitOk);
  QCOMPARE(csv.out.join(QString()).toUtf8(), historyCsv(envRuns(t.env)));
  // The same ledger named for the one command.
  Captured named;
  QCOMPARE(cli({"--history", "--ledger", "sqlite:" + t.env.dataDir + "/" + kLedgerSqliteFileName}, named), kExitOk);
  QCOMPARE(named.out, history.out);
  Captured none;
  QCOMPARE(cli({"--history", "--layout", "ほかの"}, none), kExitOk);
  QCOMPARE(none.out.join(u'\n').split(u'\n').size(), 1);

  Captured numbers;
  QCOMPARE(cli({"--reprint", id, "--numbers", "2, 4", "--pdf", t.path("numbers.pdf")}, numbers), kExitOk);
  QCOMPARE(pdfPageTexts(t.path("numbers.pdf")), QStringList({"No.002", "No.004"}));
  QVERIFY2(numbers.out.value(0).contains(QStringLiteral("記録 %1 の再印刷").arg(id)), qPrintable(numbers.out.join('\n')));
  Captured sheets;
  QCOMPARE(cli({"--reprint", id, "--sheet-list", "3", "--pdf", t.path("sheet.pdf")}, sheets), kExitOk);
  QCOMPARE(pdfPageTexts(t.path("sheet.pdf")), QStringList({"No.003"}));
  const QList<LedgerRun> runs = envRuns(t.env);
  QCOMPARE(runs.size(), 3);
  QCOMPARE(runs[0].sheetList, (QList<ListRange>{{3, 3}}));
  QCOMPARE(runs[1].numberList, (QList<ListRange>{{2, 2}, {4, 4}}));
  QCOMPARE(runs[0].reprintOf, id.toLongLong());

  // Wrong use and refusals.
  Captured wrong;
  QCOMPARE(cli({"--reprint", id, "--sheet-list", "9", "--pdf", t.path("x.pdf")}, wrong), kExitFailed);
  QVERIFY2(wrong.err.join('\n').contains("枚目の指定が正しくありません"), qPrintable(wrong.err.join('\n')));
  QVERIFY(!QFile::exists(t.path("x.pdf")));
  Captured unknown;
  QCOMPARE(cli({"--reprint", "999", "--pdf", t.path("x.pdf")}, unknown), kExitFailed);
  Captured both;
  QCOMPARE(cli({"--reprint", id, "--sheet-list", "1", "--numbers", "1"}, both), kExitUsage);
  QCOMPARE(both.err.value(0), QStringLiteral("--sheet-list と --numbers は一緒に使えません"));
  Captured start;
  QCOMPARE(cli({"--reprint", id, "--start", "5"}, start), kExitUsage);
  Captured stray;
  QCOMPARE(cli({"--print", "整理券", "--csv"}, stray), kExitUsage);
}

QTEST_MAIN(TestHistory)
#include "tst_history.moc"

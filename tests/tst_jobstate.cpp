// Print jobs and the print service: a stopped or rejecting queue is told before anything is
// sent, a job handed over is named and followed to its end, and the ledger records that end.
// Queues of the test's own are added to the private print service for each case and removed
// after it: one stopped (cupsdisable), one rejecting jobs (cupsreject), one whose backend fails
// (a serial device that does not exist, so the backend exits with an error and the job aborts).
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/commandline.h"
#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "cups/cupstest.h"
#include "files/layoutfile.h"
#include "ledger/historyjobs.h"
#include "ledger/historywindow.h"
#include "ledger/ledger.h"
#include "printing/formprt.h"
#include "printing/printjobs.h"
#include "printing/printservice.h"
#include "printing/qtprinterdevice.h"
#include "support/programfs.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

namespace {

QString run(const QString& program, const QStringList& args, int* code = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  p.waitForFinished(30000);
  if (code) *code = p.exitCode();
  return QString::fromUtf8(p.readAll());
}

enum class Kind { Stopped, Rejecting, Failing };

// A queue of the test's own on the private print service, removed with its jobs at the end.
class TestQueue {
 public:
  TestQueue(Kind kind, const QString& what) {
    name_ = QStringLiteral("jxjob-%1-%2").arg(what).arg(QCoreApplication::applicationPid());
    // Nothing is at this path: the serial backend cannot open it and fails the job.
    const QString device = QStringLiteral("serial:") + dir_.filePath("no-such-port");
    int code = 0;
    const QString out = run("lpadmin", {"-p", name_, "-E", "-v", device, "-P",
                                        QStringLiteral(JX_FIXTURES_DIR "/jxtest-c.ppd"), "-o",
                                        "printer-is-shared=false"},
                            &code);
    if (code != 0) qWarning("lpadmin: %s", qPrintable(out));
    if (kind == Kind::Stopped) run("cupsdisable", {name_});
    if (kind == Kind::Rejecting) run("cupsreject", {name_});
  }
  ~TestQueue() { run("lpadmin", {"-x", name_}); }
  const QString& name() const { return name_; }
  // The job numbers the queue holds that have not ended.
  QList<int> openJobs() const {
    QList<int> jobs;
    const QRegularExpression line(QStringLiteral("^%1-(\\d+)\\s").arg(QRegularExpression::escape(name_)),
                                  QRegularExpression::MultilineOption);
    auto it = line.globalMatch(run("lpstat", {"-W", "not-completed", "-o", name_}));
    while (it.hasNext()) jobs << it.next().captured(1).toInt();
    return jobs;
  }

 private:
  QTemporaryDir dir_;
  QString name_;
};

void saveLayout(const StartupEnv& env, const QString& name, const QString& sheets = "2") {
  Form1 form(env);
  form.TextHead->setText("No.");
  form.ComboKeta->setCurrentText("3");
  form.TextMai->setText(sheets);
  QString error;
  QVERIFY2(writeLayoutFile(form, form.LayoutFolder + name, &error), qPrintable(error));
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

std::optional<LedgerRun> lastRun(const StartupEnv& env) {
  LedgerPlace place;
  place.kind = LedgerPlace::Kind::Sqlite;
  place.sqliteFile = env.dataDir + "/" + kLedgerSqliteFileName;
  Ledger ledger(place);
  const auto runs = ledger.runs();
  if (!runs || runs->isEmpty()) return std::nullopt;
  return runs->first();
}

// The print icon, with the printer dialog answered: `printer` chosen, then 印刷開始.
void printThrough(Form1& form, const QString& printer) {
  setModalHook([printer](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    const int index = dialog->ComboPrt->findText(printer);
    QVERIFY2(index >= 0, qPrintable(printer));
    dialog->ComboPrt->setCurrentIndex(index);
    QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
  });
  QTest::mousePress(form.CommandOption[4], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[4], Qt::LeftButton);
  setModalHook(nullptr);
}

}  // namespace

class TestJobState : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    if (!haveTestPrintService()) QSKIP("no test print service");
    setQueuePolicy(QueuePolicy::Ask);
  }
  void cleanup() {
    setModalHook(nullptr);
    setQueuePolicy(QueuePolicy::Ask);
  }

  void queueState_data();
  void queueState();
  void windowAsksBeforeAStoppedQueue_data();
  void windowAsksBeforeAStoppedQueue();
  void windowRefusesARejectingQueue();
  void windowFollowsAFailingJob();
  void commandLine_data();
  void commandLine();
  void commandLineWaitsForTheEnd();
  void historyLearnsOfACancelledJob();
};

// The service's word on each kind of queue, and a queue it does not know.
void TestJobState::queueState_data() {
  QTest::addColumn<int>("kind");  // -1 a printing queue of the fixture, -2 none
  QTest::addColumn<bool>("known");
  QTest::addColumn<bool>("stopped");
  QTest::addColumn<bool>("accepting");
  QTest::newRow("idle") << -1 << true << false << true;
  QTest::newRow("stopped") << int(Kind::Stopped) << true << true << true;
  QTest::newRow("rejecting") << int(Kind::Rejecting) << true << false << false;
  QTest::newRow("unknown") << -2 << false << false << false;
}

void TestJobState::queueState() {
  QFETCH(int, kind);
  QFETCH(bool, known);
  QFETCH(bool, stopped);
  QFETCH(bool, accepting);
  std::unique_ptr<TestQueue> queue;
  QString name = kind == -1 ? cupsQueues().first() : QStringLiteral("jxjob-none-%1").arg(QCoreApplication::applicationPid());
  if (kind >= 0) {
    queue = std::make_unique<TestQueue>(Kind(kind), "state");
    name = queue->name();
  }
  ServiceError error;
  const std::optional<QueueState> state = serviceQueueState(name, &error);
  QVERIFY2(!error, qPrintable(error.text));
  QCOMPARE(state.has_value(), known);
  if (!known) {
    // Nothing to ask about: the run goes on and the service's refusal is told then.
    ScriptedMessageBoxes boxes;
    QVERIFY(queueTakesRun(name, nullptr));
    QVERIFY(boxes.shown.isEmpty());
    return;
  }
  QCOMPARE(state->stopped, stopped);
  QCOMPARE(state->accepting, accepting);
}

// Printing from the window to a stopped queue asks first: いいえ sends nothing, はい leaves the
// job waiting in the queue, and the window names the job.
void TestJobState::windowAsksBeforeAStoppedQueue_data() {
  QTest::addColumn<bool>("answerYes");
  QTest::newRow("いいえ") << false;
  QTest::newRow("はい") << true;
}

void TestJobState::windowAsksBeforeAStoppedQueue() {
  QFETCH(bool, answerYes);
  TestQueue queue(Kind::Stopped, answerYes ? "stop-yes" : "stop-no");
  TempEnv t;
  QtPrinterOptions options;
  options.documentName = uniqueJobTitle("stopped");
  Form1 form(t.env, makeQtPrinterDevice(options));
  form.TextMai->setText("2");
  ScriptedMessageBoxes boxes;
  boxes.answers = {answerYes ? MsgAnswer::Yes : MsgAnswer::No};
  printThrough(form, queue.name());

  QVERIFY(!boxes.shown.isEmpty());
  const ShownMessage& asked = boxes.shown.first();
  QCOMPARE(asked.buttons, MsgButtons::YesNo);
  QVERIFY2(asked.text.contains(QStringLiteral("プリンタ「%1」は停止しています").arg(queue.name())),
           qPrintable(asked.text));
  QVERIFY(asked.text.contains("このまま送りますか？"));
  const QList<int> jobs = queue.openJobs();
  if (!answerYes) {
    QVERIFY(jobs.isEmpty());
    QCOMPARE(form.printer().lastJob(), 0);
    QVERIFY(windowJobNote(form).isEmpty());
    QVERIFY(!lastRun(t.env));  // nothing sent, nothing recorded
    return;
  }
  QCOMPARE(jobs.size(), 1);
  QCOMPARE(form.printer().lastJob(), jobs.first());
  QCOMPARE(windowJobNote(form), QStringLiteral("印刷サービスに渡しました（ジョブ %1）").arg(jobs.first()));
  // The job waits: the window keeps following it, and the record knows its number.
  QCOMPARE(windowJobsFollowed(form), QList<int>{jobs.first()});
  const std::optional<LedgerRun> rec = lastRun(t.env);
  QVERIFY(rec);
  QCOMPARE(rec->end, RunEnd::Sent);
  QCOMPARE(rec->job, jobs.first());
  QCOMPARE(rec->jobState, JobState::Unknown);
}

// A queue that takes no jobs could not hold one whatever the answer: it is told, not asked.
void TestJobState::windowRefusesARejectingQueue() {
  TestQueue queue(Kind::Rejecting, "reject-window");
  TempEnv t;
  Form1 form(t.env, makeQtPrinterDevice());
  ScriptedMessageBoxes boxes;
  printThrough(form, queue.name());
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown.first().buttons, MsgButtons::Ok);
  QVERIFY2(boxes.shown.first().text.contains(
               QStringLiteral("プリンタ「%1」：プリンタが印刷を受け付けていません").arg(queue.name())),
           qPrintable(boxes.shown.first().text));
  QCOMPARE(form.printer().lastJob(), 0);
  QVERIFY(!lastRun(t.env));
}

// A job that the printer's backend aborts: the window learns it while it stays open, says so
// plainly, and the ledger records 中断.
void TestJobState::windowFollowsAFailingJob() {
  TestQueue queue(Kind::Failing, "fail-window");
  TempEnv t;
  QtPrinterOptions options;
  options.documentName = uniqueJobTitle("failing");
  Form1 form(t.env, makeQtPrinterDevice(options));
  form.TextMai->setText("3");
  ScriptedMessageBoxes boxes;
  printThrough(form, queue.name());
  const int job = form.printer().lastJob();
  QVERIFY(job > 0);
  QVERIFY(boxes.shown.isEmpty());  // an idle queue asks nothing
  QCOMPARE(windowJobNote(form), QStringLiteral("印刷サービスに渡しました（ジョブ %1）").arg(job));

  QTRY_VERIFY_WITH_TIMEOUT(windowJobsFollowed(form).isEmpty(), 30000);
  QTRY_VERIFY_WITH_TIMEOUT(!boxes.shown.isEmpty(), 5000);
  const ShownMessage& told = boxes.shown.first();
  QCOMPARE(told.icon, MsgIcon::Warning);
  QVERIFY2(told.text.startsWith(QStringLiteral("ジョブ %1 はプリンタ「%2」で中断されました").arg(job).arg(queue.name())),
           qPrintable(told.text));
  QVERIFY(windowJobNote(form).contains("中断"));
  const std::optional<LedgerRun> rec = lastRun(t.env);
  QVERIFY(rec);
  QCOMPARE(rec->job, job);
  QCOMPARE(rec->jobState, JobState::Aborted);
  QCOMPARE(runResultText(*rec), QStringLiteral("中断"));
}

// The command line: refusals before anything is sent, the job's number in the summary, and
// the job followed to its end with --wait.
void TestJobState::commandLine_data() {
  QTest::addColumn<int>("kind");  // -1 a printing queue of the fixture
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("said");     // in the output (stdout and stderr)
  QTest::addColumn<int>("jobsLeft");     // jobs waiting in the queue afterwards
  QTest::addColumn<QString>("result");   // the record's result; empty: nothing recorded
  QTest::newRow("stopped, refused") << int(Kind::Stopped) << QStringList() << 1
                                    << "は停止しています。\n印刷しませんでした。印刷サービスで待たせるには --queue-anyway を付けてください。"
                                    << 0 << QString();
  QTest::newRow("stopped, --queue-anyway") << int(Kind::Stopped) << QStringList{"--queue-anyway"} << 0
                                           << "印刷サービスに渡しました（ジョブ " << 1 << "送信済み";
  QTest::newRow("rejecting, --queue-anyway") << int(Kind::Rejecting) << QStringList{"--queue-anyway"} << 1
                                             << "：プリンタが印刷を受け付けていません" << 0 << QString();
  QTest::newRow("failing backend, --wait") << int(Kind::Failing) << QStringList{"--wait"} << 1
                                           << "で中断されました。印刷されていません。" << 0 << "中断";
  QTest::newRow("printing, --wait") << -1 << QStringList{"--wait"} << 0 << "は完了しました" << 0 << "完了";
}

void TestJobState::commandLine() {
  QFETCH(int, kind);
  QFETCH(QStringList, options);
  QFETCH(int, exitCode);
  QFETCH(QString, said);
  QFETCH(int, jobsLeft);
  QFETCH(QString, result);
  std::unique_ptr<TestQueue> queue;
  QString printer = cupsQueues().first();
  if (kind >= 0) {
    queue = std::make_unique<TestQueue>(Kind(kind), QStringLiteral("cli%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^a-z]")));
    printer = queue->name();
  }
  TempEnv t;
  const QString name = uniqueJobTitle("cli-job");
  saveLayout(t.env, name);
  QString error;
  const std::optional<CommandLine> cl =
      parseCommandLine(QStringList{"--print", name, "--printer", printer} + options, &error);
  QVERIFY2(cl, qPrintable(error));
  Captured c;
  QCOMPARE(runCommandLine(*cl, t.env, c.output()), exitCode);
  const QString all = (c.out + c.err).join(u'\n');
  QVERIFY2(all.contains(said), qPrintable(all));
  if (queue) QCOMPARE(queue->openJobs().size(), jobsLeft);
  const std::optional<LedgerRun> rec = lastRun(t.env);
  QCOMPARE(rec.has_value(), !result.isEmpty());
  if (!rec) return;
  QCOMPARE(runResultText(*rec), result);
  // The summary's job number is the record's.
  const QRegularExpression number(QStringLiteral("印刷サービスに渡しました（ジョブ (\\d+)）：プリンタ %1、")
                                      .arg(QRegularExpression::escape(printer)));
  const QRegularExpressionMatch m = number.match(c.out.value(0));
  QVERIFY2(m.hasMatch(), qPrintable(c.out.value(0)));
  QCOMPARE(rec->job, m.captured(1).toInt());
}

// --wait on a stopped queue waits as long as the queue holds the job: resumed, the job prints
// and the run ends with 完了. Run as the real program, which a script would start.
void TestJobState::commandLineWaitsForTheEnd() {
  // A stopped queue whose jobs go to cups-pdf once it is started again.
  const QString name = QStringLiteral("jxjob-wait-%1").arg(QCoreApplication::applicationPid());
  const QString tag = QFileInfo(QFileInfo(qEnvironmentVariable("JX_CUPS_OUT")).path()).fileName();
  const QString device = QStringLiteral("cups-pdf:/%1-%2").arg(tag, cupsQueues().first());
  QCOMPARE(QProcess::execute("lpadmin", {"-p", name, "-E", "-v", device, "-P",
                                         QStringLiteral(JX_FIXTURES_DIR "/jxtest-a.ppd"), "-o",
                                         "printer-is-shared=false", "-o",
                                         "pdftops-renderer-default=pdftocairo"}),
           0);
  const auto removeQueue = qScopeGuard([&] { QProcess::execute("lpadmin", {"-x", name}); });
  QCOMPARE(QProcess::execute("cupsdisable", {name}), 0);

  // The program's layouts folder lies at the root of the file system holding it: it runs from
  // a file system of the test's own.
  ProgramOnOwnFs fs;
  if (!fs.ready()) QSKIP("cannot mount a file system of the test's own");
  TempEnv layouts;
  const QString title = uniqueJobTitle("cli-wait");
  saveLayout(layouts.env, title);
  Form1 probe(layouts.env);
  const QString path = probe.LayoutFolder + title;

  QProcess p;
  p.setProcessEnvironment(fs.environment());
  p.start(fs.program(), {"--print", path, "--printer", name, "--queue-anyway", "--wait"});
  QVERIFY(p.waitForStarted());
  // It is still waiting while the queue is stopped.
  QVERIFY(!p.waitForFinished(4000));
  QCOMPARE(QProcess::execute("cupsenable", {name}), 0);
  QVERIFY(p.waitForFinished(60000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  const QString err = QString::fromUtf8(p.readAllStandardError());
  QCOMPARE(p.exitCode(), 0);
  QVERIFY2(out.contains(QRegularExpression("印刷サービスに渡しました（ジョブ \\d+）")), qPrintable(out + err));
  QVERIFY2(out.contains("は完了しました"), qPrintable(out + err));
  QVERIFY(!waitForCupsPdf(cupsQueues().first(), title).isEmpty());
}

// A job cancelled at the print service after the run ended: opening the history asks the
// service and records 取消.
void TestJobState::historyLearnsOfACancelledJob() {
  TestQueue queue(Kind::Stopped, "cancel");
  TempEnv t;
  const QString name = uniqueJobTitle("cli-cancel");
  saveLayout(t.env, name);
  QString error;
  const std::optional<CommandLine> cl =
      parseCommandLine({"--print", name, "--printer", queue.name(), "--queue-anyway"}, &error);
  QVERIFY2(cl, qPrintable(error));
  Captured c;
  QCOMPARE(runCommandLine(*cl, t.env, c.output()), kExitOk);
  const QList<int> jobs = queue.openJobs();
  QCOMPARE(jobs.size(), 1);
  QCOMPARE(lastRun(t.env)->jobState, JobState::Unknown);
  QCOMPARE(QProcess::execute("cancel", {QStringLiteral("%1-%2").arg(queue.name()).arg(jobs.first())}), 0);
  QTRY_VERIFY_WITH_TIMEOUT(queue.openJobs().isEmpty(), 10000);

  Form1 form(t.env, std::make_unique<RecordingPrinter>());
  HistoryWindow& window = openHistoryWindow(form);
  QCOMPARE(window.runsShown().size(), 1);
  QCOMPARE(window.runsShown().first().jobState, JobState::Cancelled);
  QCOMPARE(window.TableHistory->item(0, 5)->text(), QStringLiteral("取消"));
  QCOMPARE(lastRun(t.env)->jobState, JobState::Cancelled);
}

QTEST_MAIN(TestJobState)
#include "tst_jobstate.moc"

// The ledger from the command line and through the print service: its options, the reprint
// guard's refusal, fifty programs at once continuing one sequence on one PostgreSQL ledger and
// on one SQLite file, a run killed at sheet 300 of 1000 and the reprint of what it did not send,
// and the outcome each end of a run through the print service leaves.
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cups/cups.h>

#include "app/commandline.h"
#include "app/form1.h"
#include "app/messageboxes.h"
#include "cups/cupstest.h"
#include "files/extensionfile.h"
#include "files/layoutfile.h"
#include "layout/numbertext.h"
#include "layout/paperpresets.h"
#include "ledger/ledger.h"
#include "ledger/runrecorder.h"
#include "pg/pgtest.h"
#include "printing/paperselection.h"
#include "printing/pdffile.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"
#include "support/scriptedboxes.h"
#include "support/programfs.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

namespace {

// output() hands out callbacks that hold this object's address, so a Captured must stay in place
// and outlive the run that writes to it. Out and err stay apart so that a test can check the
// refusal text on its own.
struct Captured {
  QStringList out, err;
  CommandOutput output() {
    CommandOutput o;
    o.out = [this](const QString& t) { out << t; };
    o.err = [this](const QString& t) { err << t; };
    return o;
  }
};

// Arguments that do not parse give a warning and a default CommandLine instead of stopping the
// test. When a caller's exit code surprises, look for that warning first.
CommandLine parsed(const QStringList& args) {
  QString error;
  const std::optional<CommandLine> cl = parseCommandLine(args, &error);
  if (!cl) qWarning("%s", qPrintable(error));
  return cl.value_or(CommandLine{});
}

// A4 as a fresh window holds it, "No." before 3 digits (4 with `digits`), saved as `name`.
QString saveLayout(const StartupEnv& env, const QString& name, const QString& digits = "3") {
  // The form is built on the caller's env, so the layout lands in the folder that a run with the
  // same env looks in. That is why tests can name the layout by its bare name or by the path
  // returned here.
  Form1 form(env);
  form.TextHead->setText("No.");
  form.ComboKeta->setCurrentText(digits);
  QString error;
  // A failed write only warns, and the path is returned all the same; the run that follows is then
  // the one to fail.
  if (!writeLayoutFile(form, form.LayoutFolder + name, &error)) qWarning("%s", qPrintable(error));
  return form.LayoutFolder + name;
}

// The texts of every page of a PDF, in one pass of pdftotext.
QStringList pageTexts(const QString& pdf) {
  QProcess p;
  p.start("pdftotext", {pdf, "-"});
  // A pdftotext that does not start or takes over two minutes gives an empty list, which fails a
  // comparison with expected pages rather than hanging the test.
  if (!p.waitForFinished(120000)) return {};
  // pdftotext ends each page with a form feed, so the split leaves one empty piece after the last
  // page. Only that one piece is dropped, so a blank sheet at the end of the document still counts
  // as a page.
  QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split('\f');
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  // Line breaks and runs of spaces from the text extraction collapse here, so a page can be
  // compared with its number text exactly.
  for (QString& page : pages) page = page.simplified();
  return pages;
}

// Both ends are included: 3 to 7 with 3 digits gives the five texts No.003 to No.007. These are
// the pages a correct run must show, in order.
QStringList numberTexts(qint64 from, qint64 to, int digits = 3) {
  QStringList out;
  for (qint64 n = from; n <= to; ++n) out << NumberText("No.", qint32(n), digits);
  return out;
}

// Looks once and does not wait. A caller that wants to prove that no PDF came must first allow the
// service time to write one.
bool cupsPdfExists(const QString& queue, const QString& title) {
  return QFileInfo::exists(cupsOutputDir(queue) + "/" + cupsPdfFileName(title));
}

LedgerPlace sqlitePlace(const QString& path) {
  LedgerPlace p;
  p.kind = LedgerPlace::Kind::Sqlite;
  p.sqliteFile = path;
  return p;
}

// A printer that stands still for a moment before its 300th sheet, so the record learns that
// 300 were handed over, and then dies at once before the 301st, as a killed program does.
class DyingPrinter : public PrinterDevice {
 public:
  // Takes ownership of the real device and passes every call on to it unchanged, newPage() alone
  // adding something of its own. Up to its death the run therefore goes through the real printing
  // path.
  explicit DyingPrinter(std::unique_ptr<PrinterDevice> real) : real_(std::move(real)) {}
  QStringList printerNames() const override { return real_->printerNames(); }
  bool makeCurrent(const QString& name) override { return real_->makeCurrent(name); }
  QString deviceName() const override { return real_->deviceName(); }
  QString port() const override { return real_->port(); }
  void setPaperSize(qint16 code) override { real_->setPaperSize(code); }
  void setWidth(qint32 twips) override { real_->setWidth(twips); }
  void setHeight(qint32 twips) override { real_->setHeight(twips); }
  void setOrientation(qint16 o) override { real_->setOrientation(o); }
  void setScaleMode(qint16 mode) override { real_->setScaleMode(mode); }
  float scaleWidth() override { return real_->scaleWidth(); }
  bool confirmPaper() override { return real_->confirmPaper(); }
  void setForeColor(qint32 c) override { real_->setForeColor(c); }
  void setFontName(const QString& name) override { real_->setFontName(name); }
  void setFontSize(float points) override { real_->setFontSize(points); }
  void setFontBold(bool on) override { real_->setFontBold(on); }
  void setFontItalic(bool on) override { real_->setFontItalic(on); }
  void setFontUnderline(bool on) override { real_->setFontUnderline(on); }
  void setCurrentX(float mm) override { real_->setCurrentX(mm); }
  void setCurrentY(float mm) override { real_->setCurrentY(mm); }
  void print(const QString& text) override { real_->print(text); }
  void fillRect(float x, float y, float w, float h) override { real_->fillRect(x, y, w, h); }
  void drawLine(float x1, float y1, float x2, float y2, float pen) override { real_->drawLine(x1, y1, x2, y2, pen); }
  void drawEllipse(float cx, float cy, float rx, float ry, float pen) override { real_->drawEllipse(cx, cy, rx, ry, pen); }
  void newPage() override {
    ++pages_;  // the page that begins now is sheet pages_ + 1
    // With pages_ at 299, sheet 300 is about to begin. The pause outlasts kLedgerSentEveryMs by
    // 300 ms, so the count that follows sheet 300 is due for writing and is not held back by the
    // interval.
    if (pages_ == 299) QThread::msleep(kLedgerSentEveryMs + 300);
    // SIGKILL cannot be caught, so no destructor, endDoc() or abortDoc() runs and nothing can
    // close the record. It is raised before the real newPage(), so sheet 301 never begins.
    if (pages_ == 300) ::raise(SIGKILL);
    real_->newPage();
  }
  void endDoc() override { real_->endDoc(); }
  void abortDoc() override { real_->abortDoc(); }
  bool failed() const override { return real_->failed(); }
  QString errorText() const override { return real_->errorText(); }

 private:
  std::unique_ptr<PrinterDevice> real_;
  int pages_ = 0;
};

// The inputs of a run of `sheets` sheets of "No." and 3 digits on A4 under Auto-1.
PrintInputs runInputs(PrinterDevice& dev, int sheets) {
  // Preset index, preset text, width, height and flap all come from this one row, so the inputs
  // agree with each other as they would after a choice in the window.
  const QString row = paperPresetRows().at(0);
  PrintInputs in;
  in.startText = "1";
  in.stepText = "1";
  in.sheetsText = QString::number(sheets);
  in.digitsText = "3";
  in.prefix = "No.";
  in.upText = "0";
  in.rightText = "0";
  in.presetIndex = 0;
  in.presetText = row;
  const PaperFields f = paperFields(row);
  in.widthText = QString::number(f.width);
  in.heightText = QString::number(f.height);
  in.flapText = QString::number(f.flap);
  in.xText = "30";
  in.yText = "40";
  in.fontName = "OCRB";
  in.fontSizeText = "12";
  // The selection text is taken from a list filled for this very device, so index and text of the
  // choice belong together. The combo box is a widget, so a QApplication must exist before this is
  // called.
  QComboBox box;
  QtPaperDriverQuery driver;
  FillPaperSelectionList(&box, dev, driver);
  in.choice.index = kSelectionAuto1;
  in.choice.text = box.itemText(kSelectionAuto1);
  in.choice.postcardTag = "0";
  return in;
}

}  // namespace

// QtTest runs the private slots in the order declared and feeds a slot from its _data partner.
// Tests that write a ledger start from a fresh temporary folder or database, so none sees the
// numbers of another. Those that need a database server, a print service or the right to mount
// skip when it is not there.
class TestLedgerCli : public QObject {
  Q_OBJECT
 private slots:
  void options_data();
  void options();
  void guardRefuses();
  void setLedger();
  void continuesAndRefusesWithoutLedger();
  void ownSequence();
  void fiftyAtOnce_data();
  void fiftyAtOnce();
  void killedRun();
  void serviceOutcomes_data();
  void serviceOutcomes();
};

void TestLedgerCli::options_data() {
  QTest::addColumn<QStringList>("args");
  // The text is a fragment to look for in the message, not the whole of it.
  QTest::addColumn<QString>("error");  // empty: accepted
  QTest::newRow("continue") << QStringList{"--print", "a", "--continue"} << "";
  QTest::newRow("ledger") << QStringList{"--print", "a", "--ledger", "sqlite:/tmp/x.sqlite", "--reprint-ok"} << "";
  QTest::newRow("ledger and none") << QStringList{"--print", "a", "--ledger", "off", "--no-ledger"}
                                   << "--ledger と --no-ledger は一緒に使えません";
  QTest::newRow("continue without ledger") << QStringList{"--print", "a", "--continue", "--no-ledger"}
                                           << "--no-ledger とは一緒に使えません";
  QTest::newRow("flag with value") << QStringList{"--print", "a", "--continue=1"} << "--continue には値を付けられません";
  QTest::newRow("twice") << QStringList{"--print", "a", "--reprint-ok", "--reprint-ok"} << "--reprint-ok が二度指定されています";
  QTest::newRow("without print") << QStringList{"--list-layouts", "--no-ledger"} << "--print と一緒に";
  // The address ends at the slash, so no database is named and the line is refused. It carries a
  // password to show that the message does not repeat it.
  QTest::newRow("wrong line, no password shown") << QStringList{"--print", "a", "--ledger", "postgresql://u:s3cr3t@h/"}
                                                 << "データベースの名前がありません";
}

void TestLedgerCli::options() {
  QFETCH(QStringList, args);
  QFETCH(QString, error);
  QString why;
  const std::optional<CommandLine> cl = parseCommandLine(args, &why);
  // Checks both directions at once: a row without an error text must parse, and a row with one
  // must be refused.
  QCOMPARE(cl.has_value(), error.isEmpty());
  if (!error.isEmpty()) {
    QVERIFY2(why.contains(error), qPrintable(why));
    QVERIFY(!why.contains("s3cr3t"));
  }
  QVERIFY(usageText().contains("--continue") && usageText().contains("--no-ledger"));
}

// Numbers printed before are refused with exit 1, nothing written; --reprint-ok prints them and
// records a reprint.
void TestLedgerCli::guardRefuses() {
  TempEnv t;
  saveLayout(t.env, "券");
  const QString pdf = t.path("a.pdf");
  Captured first;
  QCOMPARE(runCommandLine(parsed({"--print", "券", "--sheets", "5", "--pdf", pdf}), t.env, first.output()), kExitOk);
  // Removed so that the file's absence after the second run proves that the refused run wrote
  // nothing.
  QVERIFY(QFile::remove(pdf));
  Captured again;
  // The first run printed 1 to 5 and this one asks for 3 to 7. The overlap is 3 to 5, and the
  // refusal must name just those numbers, not the whole range asked for.
  QCOMPARE(runCommandLine(parsed({"--print", "券", "--start", "3", "--sheets", "5", "--pdf", pdf}), t.env,
                          again.output()),
           kExitFailed);
  QVERIFY(!QFile::exists(pdf));
  const QString err = again.err.join('\n');
  QVERIFY2(err.contains("番号 No.003～No.005 は ") && err.contains("（PDFファイル a.pdf に）印刷済みです") &&
               err.contains("--reprint-ok"),
           qPrintable(err));
  Captured ok;
  QCOMPARE(runCommandLine(parsed({"--print", "券", "--start", "3", "--sheets", "5", "--pdf", pdf, "--reprint-ok"}),
                          t.env, ok.output()),
           kExitOk);
  // With --reprint-ok the whole range is printed, the repeated 3 to 5 as well as the new 6 and 7.
  QCOMPARE(pageTexts(pdf), numberTexts(3, 7));
  Ledger ledger(sqlitePlace(t.env.dataDir + "/jxtally/ledger.sqlite"));
  const QList<LedgerRun> runs = *ledger.runs();
  // Three runs were tried but two are recorded: the refused one leaves no record. The list has the
  // newest first, so runs[0] is the reprint.
  QCOMPARE(runs.size(), qsizetype(2));
  QVERIFY(runs[0].reprint);
  QCOMPARE(runs[0].end, RunEnd::Saved);
  QCOMPARE(runs[0].layout, QString("券"));
  // Without a companion file the sequence is named from the layout and the text before the number.
  QCOMPARE(runs[0].sequence, QString("券［No.］"));
  QCOMPARE(runs[0].pdfFile, pdf);
}

// --set-ledger tries the shared ledger and names it for the layouts folder, owner-only; every
// run from that folder then records there. One that cannot be reached is not written.
void TestLedgerCli::setLedger() {
  if (!haveTestDatabaseServer()) QSKIP("no test database server");
  TempEnv t;
  saveLayout(t.env, "券");
  const QString line = freshPgDatabase();
  QVERIFY(!line.isEmpty());
  Captured set;
  QCOMPARE(runCommandLine(parsed({"--set-ledger", line}), t.env, set.output()), kExitOk);
  // The confirmation shows the connection with stars for the password, and the password itself
  // must appear nowhere in the output.
  QVERIFY2(set.out.join("").contains("********") && !set.out.join("").contains(kPgPassword), qPrintable(set.out.join("")));
  const QString settings = Form1(t.env).LayoutFolder + kLedgerSettingsFileName;
  // On Unix Qt reports the current user's rights beside the owner's. The user bits are masked out,
  // so what remains must be exactly read and write for the owner, with nothing for group or
  // others.
  QCOMPARE(QFile::permissions(settings) & ~(QFile::ReadUser | QFile::WriteUser),
           QFile::ReadOwner | QFile::WriteOwner);  // nobody but its owner
  Captured run;
  QCOMPARE(runCommandLine(parsed({"--print", "券", "--sheets", "2", "--pdf", t.path("a.pdf")}), t.env, run.output()),
           kExitOk);
  Ledger shared(*parseLedgerConnection(line));
  QCOMPARE(shared.runs()->size(), qsizetype(1));
  // The run must not have gone to the user's own file as well: no SQLite ledger came into being.
  QVERIFY(!QFile::exists(t.env.dataDir + "/jxtally/ledger.sqlite"));

  QString unreachable = line;
  // Only the host changes. A host that starts with a slash is a socket folder to PostgreSQL, and
  // this one does not exist, so the connection fails at once without a network wait.
  unreachable.replace("host=", "host=/nonexistent");
  Captured refused;
  QCOMPARE(runCommandLine(parsed({"--set-ledger", unreachable}), t.env, refused.output()), kExitFailed);
  QVERIFY2(refused.err.join("").contains("サーバーに接続できません"), qPrintable(refused.err.join("")));
  QFile f(settings);
  QVERIFY(f.open(QIODevice::ReadOnly));
  // The settings still hold the first line, so a failed --set-ledger does not replace a ledger
  // that works.
  QVERIFY(f.readAll().contains(line.toUtf8()));
}

// --continue goes on from the ledger, with --start as the first start of a new sequence; a
// ledger that cannot be used refuses the run unless --no-ledger.
void TestLedgerCli::continuesAndRefusesWithoutLedger() {
  TempEnv t;
  saveLayout(t.env, "券");
  const QString a = t.path("a.pdf"), b = t.path("b.pdf");
  Captured c1, c2;
  // The ledger is still empty, so --start counts and the run prints 41, 42 and 43.
  QCOMPARE(runCommandLine(parsed({"--print", "券", "--start", "41", "--sheets", "3", "--pdf", a, "--continue"}),
                          t.env, c1.output()),
           kExitOk);
  // Now the sequence exists, so --start 1 gives way to the ledger: 43 was the last number, and the
  // two sheets are 44 and 45.
  QCOMPARE(runCommandLine(parsed({"--print", "券", "--start", "1", "--sheets", "2", "--pdf", b, "--continue"}),
                          t.env, c2.output()),
           kExitOk);
  QCOMPARE(pageTexts(a), numberTexts(41, 43));
  QCOMPARE(pageTexts(b), numberTexts(44, 45));
  QVERIFY2(c2.out.join("").contains("番号 No.044～No.045"), qPrintable(c2.out.join("")));

  // The user's file spoiled: refused, the file kept; with --no-ledger printed.
  const QString file = t.env.dataDir + "/jxtally/ledger.sqlite";
  {
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 8192 bytes of x have no SQLite header, so the file exists but cannot be opened as a
    // database.
    f.write(QByteArray(8192, 'x'));
  }
  Captured refused, plain;
  QVERIFY(QFile::remove(a));
  QCOMPARE(runCommandLine(parsed({"--print", "券", "--sheets", "1", "--pdf", a}), t.env, refused.output()), kExitFailed);
  QVERIFY2(refused.err.join("").contains(file) && refused.err.join("").contains("--no-ledger"),
           qPrintable(refused.err.join("")));
  QVERIFY(!QFile::exists(a));
  QCOMPARE(runCommandLine(parsed({"--print", "券", "--sheets", "1", "--pdf", a, "--no-ledger"}), t.env, plain.output()),
           kExitOk);
  // Without the ledger nothing is continued: the run starts at the layout's own 1, although 45 was
  // reached before.
  QCOMPARE(pageTexts(a), numberTexts(1, 1));
  QFile f(file);
  QVERIFY(f.open(QIODevice::ReadOnly));
  // Compared byte for byte, so neither the refused run nor the one with --no-ledger may have
  // repaired, replaced or added to the file.
  QCOMPARE(f.readAll(), QByteArray(8192, 'x'));
}

// Two layouts whose companion files name one sequence share its numbers: the guard and the
// continued numbering see both; the record keeps the companion text.
void TestLedgerCli::ownSequence() {
  TempEnv t;
  const QString a = saveLayout(t.env, "会員証A");
  const QString b = saveLayout(t.env, "会員証B");
  const QString folder = QFileInfo(a).absolutePath() + "/";
  ExtensionFile ext;
  ext.unknown = {{"ledger-sequence", "会員番号"}};
  QString error;
  QVERIFY2(writeCompanionExtension(folder, "会員証A", ext, &error), qPrintable(error));
  // Both companion files carry the same entry, so the two layouts count in 会員番号 instead of in a
  // sequence of their own.
  QVERIFY2(writeCompanionExtension(folder, "会員証B", ext, &error), qPrintable(error));
  Captured c1, c2, c3;
  QCOMPARE(runCommandLine(parsed({"--print", "会員証A", "--sheets", "4", "--pdf", t.path("a.pdf")}), t.env, c1.output()),
           kExitOk);
  // Layout B has printed nothing yet. Its 3 and 4 are refused because A printed 1 to 4 in the
  // shared sequence.
  QCOMPARE(runCommandLine(parsed({"--print", "会員証B", "--start", "3", "--sheets", "2", "--pdf", t.path("b.pdf")}),
                          t.env, c2.output()),
           kExitFailed);
  QVERIFY2(c2.err.join("").contains("番号 No.003～No.004 は"), qPrintable(c2.err.join("")));
  // Continuing on B goes on after A's last number 4 and prints 5 and 6.
  QCOMPARE(runCommandLine(parsed({"--print", "会員証B", "--sheets", "2", "--pdf", t.path("b.pdf"), "--continue"}),
                          t.env, c3.output()),
           kExitOk);
  QCOMPARE(pageTexts(t.path("b.pdf")), numberTexts(5, 6));
  Ledger ledger(sqlitePlace(t.env.dataDir + "/jxtally/ledger.sqlite"));
  const QList<LedgerRun> runs = *ledger.runs();
  QCOMPARE(runs.size(), qsizetype(2));
  QCOMPARE(runs[0].layout, QString("会員証B"));
  QCOMPARE(runs[0].sequence, QString("会員番号"));
  QCOMPARE(runs[1].sequence, QString("会員番号"));
  // The companion text kept in the record is enough to work out the sequence again, without the
  // file beside the layout.
  QCOMPARE(companionSequence(runs[0].companion), QString("会員番号"));
  // --continue with numbers counting down is refused: the ledger continues upwards only.
  Captured down;
  QCOMPARE(runCommandLine(parsed({"--print", "会員証B", "--step", "-1", "--pdf", t.path("c.pdf"), "--continue"}),
                          t.env, down.output()),
           kExitFailed);
  QVERIFY2(down.err.join("").contains("増分が正の数"), qPrintable(down.err.join("")));
  QVERIFY(!QFile::exists(t.path("c.pdf")));
}

void TestLedgerCli::fiftyAtOnce_data() {
  QTest::addColumn<QString>("backend");
  QTest::newRow("postgres") << "postgres";
  QTest::newRow("sqlite") << "sqlite";
}

// Fifty programs started at once, each continuing the sequence: their numbers are disjoint and
// together consecutive, and every page carries its own run's numbers.
void TestLedgerCli::fiftyAtOnce() {
  QFETCH(QString, backend);
  QString line;
  QTemporaryDir dir;
  if (backend == u"postgres") {
    if (!haveTestDatabaseServer()) QSKIP("no test database server");
    line = freshPgDatabase();
    QVERIFY(!line.isEmpty());
  } else {
    line = "sqlite:" + dir.filePath("shared/ledger.sqlite");
  }
  // The program's layouts folder lies at the root of the file system holding it: a file system
  // of the test's own.
  ProgramOnOwnFs fs;
  if (!fs.ready()) QSKIP("cannot mount a file system of the test's own");
  TempEnv t;
  const QString layout = saveLayout(t.env, "券");

  constexpr int kRuns = 50;
  std::vector<std::unique_ptr<QProcess>> runs;
  // A check that fails leaves none of them running.
  const auto stopAll = qScopeGuard([&] {
    for (auto& p : runs) {
      if (p->state() == QProcess::NotRunning) continue;
      p->kill();
      p->waitForFinished();
    }
  });
  QMap<QString, int> sheetsOf;
  for (int i = 0; i < kRuns; ++i) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("home%1/config").arg(i)));
    env.insert("XDG_DATA_HOME", dir.filePath(QStringLiteral("home%1/data").arg(i)));
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    const QString pdf = dir.filePath(QStringLiteral("run%1.pdf").arg(i));
    const int sheets = 1 + i % 7;
    sheetsOf.insert(pdf, sheets);
    p->start(fs.program(), {"--print", layout, "--sheets", QString::number(sheets), "--pdf", pdf, "--continue",
                       "--ledger", line});
    runs.push_back(std::move(p));
  }
  for (auto& p : runs) {
    QVERIFY(p->waitForFinished(240000));
    QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
             p->readAllStandardError().constData());
  }

  Ledger ledger(*parseLedgerConnection(line));
  QList<LedgerRun> records = *ledger.runs();
  QCOMPARE(records.size(), qsizetype(kRuns));
  std::sort(records.begin(), records.end(),
            [](const LedgerRun& a, const LedgerRun& b) { return a.first < b.first; });
  qint64 next = 1;
  QSet<QString> files;
  for (const LedgerRun& r : records) {
    QCOMPARE(r.end, RunEnd::Saved);
    QCOMPARE(r.first, next);  // consecutive, no gap and no overlap
    QCOMPARE(r.sheets, sheetsOf.value(r.pdfFile));
    next += r.sheets;
    files.insert(r.pdfFile);
    QCOMPARE(pageTexts(r.pdfFile), numberTexts(r.first, r.first + r.sheets - 1));
  }
  QCOMPARE(files.size(), kRuns);
}

// A run killed at sheet 300 of 1000 stays 不明 with the 300 sheets known sent; the guard counts
// its numbers as printed; a reprint of the sheets it did not send prints exactly those.
void TestLedgerCli::killedRun() {
  if (!haveTestPrintService()) QSKIP("no test print service");
  TempEnv t;
  // Four digits, because the numbers run up to 1000.
  const QString layout = saveLayout(t.env, "券", "4");
  const QString ledgerFile = t.path("ledger.sqlite");
  const QString title = uniqueJobTitle("killed");
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The child is this same test program started again; main() sees this variable and becomes the
  // dying command line. The root lets it rebuild the folders of t.env, and the title lets this
  // side look for its PDF.
  env.insert("JX_TEST_CHILD", "killed-run");
  env.insert("JX_TEST_ROOT", t.dir.path());
  env.insert("JX_TEST_TITLE", title);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--print", layout, "--sheets", "1000", "--printer", "jxtest-a", "--ledger", "sqlite:" + ledgerFile});
  QVERIFY(child.waitForFinished(120000));
  // Death by signal counts as a crash exit. A normal exit would mean that the child never reached
  // the fatal page.
  QCOMPARE(child.exitStatus(), QProcess::CrashExit);

  Ledger ledger(sqlitePlace(ledgerFile));
  QList<LedgerRun> runs = *ledger.runs();
  QCOMPARE(runs.size(), qsizetype(1));
  const LedgerRun killed = runs[0];
  // Nobody was left to close the record, so it stays open. The count of 300 comes from what was
  // written while the child was still running.
  QCOMPARE(killed.end, RunEnd::Open);
  QCOMPARE(killed.sheetsSent, 300);
  QCOMPARE(runResultText(killed), QString("不明（300 / 1000 枚送信）"));
  QVERIFY(!cupsPdfExists("jxtest-a", title));  // a dropped spool file reaches no one

  // The guard counts them: the same numbers again are refused.
  const QString pdf = t.path("again.pdf");
  Captured again;
  // Numbers 120 to 129 lie among the 300 sheets known to be sent, so they are refused although the
  // run never reported an end.
  QCOMPARE(runCommandLine(parsed({"--print", layout, "--start", "120", "--sheets", "10", "--pdf", pdf,
                                  "--ledger", "sqlite:" + ledgerFile}),
                          t.env, again.output()),
           kExitFailed);
  QVERIFY2(again.err.join("").contains("番号 No.0120～No.0129 は"), qPrintable(again.err.join("")));

  // The sheets it did not send, reprinted from its record.
  Form1 form(t.env);
  readLayoutFile(form, layout);
  form.TextMai->setText("1000");
  LedgerRun part = killed;
  // The range includes both ends: 301 to 1000, which is 700 sheets. The rest of the record is
  // copied so that layout, sequence and numbering stay those of the killed run.
  part.sheetList = {{killed.sheetsSent + 1, killed.sheets}};
  RecordOptions options;
  options.reprintOf = killed.id;
  LedgerRecorder recorder(&ledger, part, options);
  auto printers = std::make_unique<PrinterWithPdf>(makeQtPrinterDevice());
  QVERIFY(printers->makeCurrent(kPdfPrinterName));
  QString error;
  QVERIFY2(printers->pdf().setTarget(pdf, &error), qPrintable(error));
  PrintInputs in = runInputs(*printers, 1000);
  in.digitsText = "4";
  PrintOutcome outcome = PrintOutcome::Refused;
  ScriptedMessageBoxes boxes;
  std::optional<CheckedRun> run = checkRun(in, nullptr, &outcome);
  QVERIFY(run);
  // The inputs describe the full 1000 sheets. The checked run is then cut to the 700 in the list,
  // or it would draw 300 sheets too many.
  run->sheets = runSheetCount(part);
  // The number is looked up through the recorder's sheet list instead of being counted from the
  // start number. The first sheet drawn thus carries No.0301, and the last No.1000.
  run->marks = [&recorder](const CheckedRun& r, qint32 sheet, SheetMarks& out) {
    SheetMark m;
    m.x = r.x;
    m.y = r.y;
    m.text = NumberText(r.prefix, qint32(sheetNumbers(recorder.record(), sheet).first()), r.digits);
    out.append(m);
  };
  const std::optional<PageOffsets> offsets = setUpPage(*run, *printers, nullptr, &outcome);
  QVERIFY(offsets);
  // The record is opened before the first sheet is drawn, so that even a run that dies early
  // leaves a trace in the ledger.
  QVERIFY(recorder.beginRun(*run, *printers, nullptr));
  QCOMPARE(printSheets(*run, *offsets, *printers, nullptr, &recorder), PrintOutcome::Printed);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(pageTexts(pdf), numberTexts(301, 1000, 4));
  runs = *ledger.runs();
  QCOMPARE(runs.size(), qsizetype(2));
  QVERIFY(runs[0].reprint);
  // The reprint is a second record that points back to the killed one, which stays in the ledger.
  QCOMPARE(runs[0].reprintOf, killed.id);
  QCOMPARE(runs[0].end, RunEnd::Saved);
  QCOMPARE(runs[0].sheetList, part.sheetList);
}

void TestLedgerCli::serviceOutcomes_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("result");  // the start of the result text
  QTest::addColumn<QString>("reason");
  QTest::newRow("printed") << "printed" << "送信済み" << "";
  // Stopped at the first report of its progress, well before its last sheet.
  QTest::newRow("cancelled") << "cancelled" << "中止（" << "";
  QTest::newRow("spool folder full") << "spool full" << "失敗（" << "書き込めませんでした";
  // All 400 pages are drawn before the hand-over fails, hence 400 of 400, although none of them
  // was sent.
  QTest::newRow("service does not answer") << "no answer" << "失敗（400 / 400 枚目）" << "応答しませんでした";
}

// Through the real print service: each end leaves its outcome and its sheet count.
void TestLedgerCli::serviceOutcomes() {
  if (!haveTestPrintService()) QSKIP("no test print service");
  QFETCH(QString, how);
  QFETCH(QString, result);
  QFETCH(QString, reason);
  QTemporaryDir dir;
  const QString title = uniqueJobTitle("outcome");
  QtPrinterOptions options;
  options.documentName = title;
  auto dev = makeQtPrinterDevice(options);
  QVERIFY(dev->makeCurrent("jxtest-a"));
  const int sheets = how == "cancelled" ? 200000 : 400;
  PrintInputs in = runInputs(*dev, sheets);
  Ledger ledger(sqlitePlace(dir.filePath("ledger.sqlite")));
  LedgerRun part;
  part.layout = "券";
  part.sequence = "券［No.］";
  LedgerRecorder recorder(&ledger, part, RecordOptions{});

  // A stuck service: takes connections, answers nothing.
  const QByteArray stuck = QFile::encodeName(dir.filePath("stuck.sock"));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  qstrncpy(addr.sun_path, stuck.constData(), sizeof addr.sun_path);
  QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  QCOMPARE(::listen(listener, 16), 0);
  QTemporaryDir small;
  const QByteArray oldTmp = qgetenv("TMPDIR");
  bool mounted = false;
  const auto restore = qScopeGuard([&] {
    cupsSetServer(nullptr);
    ::close(listener);
    if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp);
    if (mounted) ::umount2(QFile::encodeName(small.path()).constData(), MNT_DETACH);
  });
  if (how == "spool full") {
    if (::mount("tmpfs", QFile::encodeName(small.path()).constData(), "tmpfs", 0, "size=48k") != 0)
      QSKIP("cannot mount a small tmpfs here (needs root)");
    mounted = true;
    qputenv("TMPDIR", QFile::encodeName(small.path()));
  }
  setRunProgress([&](qint32 done, qint32 total) {
    if (how == "cancelled") return false;
    // The service goes silent once every page is drawn: the hand-over gets no answer.
    if (how == "no answer" && done == total) cupsSetServer(stuck.constData());
    return true;
  });
  const auto noProgress = qScopeGuard([] { setRunProgress({}); });
  // A run of any speed reaches its first report of progress before its end: the first sheet
  // is held past the report's interval.
  struct SlowFirstSheet : RunRecorder {
    RunRecorder& inner;
    bool slow;
    SlowFirstSheet(RunRecorder& r, bool s) : inner(r), slow(s) {}
    bool beginRun(CheckedRun& run, PrinterDevice& printer, QWidget* parent) override {
      return inner.beginRun(run, printer, parent);
    }
    void sheetSent(qint32 done) override {
      if (slow && done == 1) QThread::msleep(kProgressEveryMs + 50);
      inner.sheetSent(done);
    }
    void endRun(PrintOutcome outcome, qint32 atSheet, const QString& reason, int job) override {
      inner.endRun(outcome, atSheet, reason, job);
    }
  } held(recorder, how == "cancelled");
  ScriptedMessageBoxes boxes;
  QWidget parent;
  runPrint(in, *dev, &parent, nullptr, &held);
  cupsSetServer(nullptr);

  const QList<LedgerRun> runs = *ledger.runs();
  QCOMPARE(runs.size(), qsizetype(1));
  const LedgerRun& r = runs[0];
  const QString text = runResultText(r);
  QVERIFY2(text.startsWith(result), qPrintable(text));
  QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
  QCOMPARE(r.printer, QString("jxtest-a"));
  if (how == "printed") {
    QCOMPARE(r.end, RunEnd::Sent);
    QCOMPARE(r.sheetsSent, 400);
    const QString pdf = waitForCupsPdf("jxtest-a", title);
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pageTexts(pdf).size(), qsizetype(400));
  } else {
    // The document was dropped whole: none of it went out, and its numbers are free again.
    QCOMPARE(r.sheetsSent, 0);
    QVERIFY(r.stoppedAt > 0);
    if (how == "cancelled") QVERIFY2(r.stoppedAt < sheets, qPrintable(text));
    QCOMPARE(*ledger.nextNumber(r.sequence, 1), qint64(1));
    QThread::msleep(300);
    QVERIFY(!cupsPdfExists("jxtest-a", title));
  }
}

// The killed child: the command line on a printer that dies at its 300th sheet.
static int killedRunChild(int argc, char** argv) {
  // Must be set before the QApplication is built, because the platform is chosen there.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QString error;
  const std::optional<CommandLine> cl = parseCommandLine(args, &error);
  // Exit 2 is a normal exit, so the parent's check for a crash fails and the mistake is seen.
  if (!cl) return 2;
  StartupEnv env;
  const QString root = qEnvironmentVariable("JX_TEST_ROOT");
  // These paths must match those of the parent's TempEnv under the same root, or the child would
  // work with other folders than the ones the test prepared.
  env.programDir = root + "/root/apps/Tools";
  env.driveRoot = root + "/root/";
  env.configDir = root + "/home/.config";
  env.dataDir = root + "/home/.local/share";
  QtPrinterOptions options;
  options.documentName = qEnvironmentVariable("JX_TEST_TITLE");
  CommandOutput output;
  output.out = [](const QString&) {};
  output.err = [](const QString& t) { fprintf(stderr, "%s\n", t.toUtf8().constData()); };
  // The dying printer takes the place of the command line's own device. A return from here means
  // that the run ended before the fatal page.
  return runCommandLine(*cl, env, output, std::make_unique<DyingPrinter>(makeQtPrinterDevice(options)));
}

int main(int argc, char** argv) {
  // Decided before QtTest sees the arguments, since the child's are those of the program, such as
  // --print. It also comes before the QApplication below, because the child builds its own and a
  // process may have only one.
  if (qEnvironmentVariable("JX_TEST_CHILD") == u"killed-run") return killedRunChild(argc, argv);
  QApplication app(argc, argv);
  TestLedgerCli test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_ledger_cli.moc"

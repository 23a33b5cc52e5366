// The command line: options, a saved layout printed to the test print service and to a PDF
// file through the window's own controls and run, every failure with its exit code and
// message, and the program run with no display at all.
#include <QtTest>

#include <cups/cups.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "app/adjustments.h"
#include "app/commandline.h"
#include "app/form1.h"
#include "common/cp932.h"
#include "layout/barcode.h"
#include "app/modal.h"
#include "app/savedialog.h"
#include "cups/cupstest.h"
#include "files/layoutfile.h"
#include "ledger/ledger.h"
#include "printing/pdffile.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"
#include "support/programfs.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

#include <fcntl.h>
#include <sys/file.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace jx;
using namespace jx::test;

namespace {

// What a run wrote to its two streams.
struct Captured {
  QStringList out, err;
  CommandOutput output() {
    CommandOutput o;
    o.out = [this](const QString& t) { out << t; };
    o.err = [this](const QString& t) { err << t; };
    return o;
  }
};

// A4 as a fresh window holds it, "No." before 3 digits, saved as `name` in the layouts folder.
void saveLayout(const StartupEnv& env, const QString& name) {
  Form1 form(env);
  form.TextHead->setText("No.");
  form.ComboKeta->setCurrentText("3");
  QString error;
  QVERIFY2(writeLayoutFile(form, form.LayoutFolder + name, &error), qPrintable(error));
}

CommandLine parsed(const QStringList& args) {
  QString error;
  const std::optional<CommandLine> cl = parseCommandLine(args, &error);
  if (!cl) qWarning("%s", qPrintable(error));
  return cl.value_or(CommandLine{});
}

QStringList pageTexts(const QString& pdf) {
  QStringList texts;
  const int pages = runTool("pdfinfo", {pdf}).section("Pages:", 1).section('\n', 0, 0).trimmed().toInt();
  for (int i = 1; i <= pages; ++i) {
    const QString n = QString::number(i);
    texts << runTool("pdftotext", {"-f", n, "-l", n, pdf, "-"}).simplified();
  }
  return texts;
}


// A unix socket that takes connections into its queue and never answers: a print service
// that hangs. Whether anyone connected is seen afterwards.
class SilentSocket {
 public:
  explicit SilentSocket(const QString& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(a.sun_path, p.constData(), size_t(qMin<qsizetype>(p.size(), sizeof a.sun_path - 1)));
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 64) == 0;
  }
  ~SilentSocket() {
    for (int c : accepted_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
    QFile::remove(path_);
  }
  bool ok() const { return ok_; }
  // The connections made since the last look.
  int connections() {
    int n = 0;
    while (true) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) break;
      accepted_ << c;
      ++n;
    }
    return n;
  }

 private:
  QString path_;
  int fd_ = -1;
  bool ok_ = false;
  QList<int> accepted_;
};

// The names in a folder, hidden ones too.
QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The texts of a finished run are complete lines: what a terminal or a log shows.
bool endsWithLine(const QString& text, const QString& line) { return text.endsWith(line + "\n"); }

}  // namespace

class TestPrintCli : public QObject {
  Q_OBJECT
  std::unique_ptr<ProgramOnOwnFs> fs_;
  QString layout_;  // an A4 layout in the program's layouts folder, by its path
  // Waits until a file named by `match` in `dir` has grown past `bytes`; its name.
  static QString waitForFile(const QString& dir, const QRegularExpression& match, qint64 bytes = 1);
 private slots:
  void wrongUse_data();
  void wrongUse();
  void valuesTaken_data();
  void valuesTaken();
  void initTestCase();
  void standardOutputFails_data();
  void standardOutputFails();
  void serviceUnreachable_data();
  void serviceUnreachable();
  void pdfRunAsksNoService();
  void pdfTargetRefused_data();
  void pdfTargetRefused();
  void readOnlyTarget();
  void replacedFileKeepsMode();
  void windowAsksBeforeReplacingReadOnly();
  void stoppedBySignal_data();
  void stoppedBySignal();
  void staleTemporariesRemoved();
  void printerRunStoppedBySignal();
  void longPdfNames_data();
  void longPdfNames();
  void causesNamed_data();
  void causesNamed();
  void rejectingQueue();
  void windowEndsInOrderOnSignal();
  void printsToService();
  void printsToPdf();
  void adjustmentsOfThePrinter();
  void overlapsRefusedUnlessAllowed_data();
  void overlapsRefusedUnlessAllowed();
  void progressOnTerminal();
  void failures_data();
  void failures();
  void listsLayoutsAndPrinters();
  void withoutDisplay();
  void windowWithoutDisplay();
  void layoutsFoundAndChecked_data();
  void layoutsFoundAndChecked();
};

void TestPrintCli::wrongUse_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("message");
  QTest::newRow("unknown option") << QStringList{"--bogus"} << "知らない指定です: --bogus";
  // A bare word alone is a layout file for the window (tst_desktop_open); among options it is wrong.
  QTest::newRow("a bare word") << QStringList{"layout", "--start", "5"} << "知らない指定です: layout";
  QTest::newRow("no layout") << QStringList{"--print"} << "--print にはレイアウトの名前を付けてください";
  QTest::newRow("missing value") << QStringList{"--print", "a", "--start"} << "--start には値を付けてください";
  QTest::newRow("twice") << QStringList{"--print", "a", "--sheets", "1", "--sheets=2"}
                         << "--sheets が二度指定されています";
  QTest::newRow("printer and pdf") << QStringList{"--print", "a", "--printer", "p", "--pdf", "x.pdf"}
                                   << "--printer と --pdf は一緒に使えません";
  // The dialog's PDF entry is no print-service queue: it needs the file's name.
  QTest::newRow("the PDF entry as a printer")
      << QStringList{"--print", "a", "--printer", "PDFファイルに保存"}
      << "PDFファイルに保存するときは --pdf ファイル を指定してください";
  QTest::newRow("option without print") << QStringList{"--start", "5"}
                                        << "印刷のオプションは --print と一緒に指定してください";
  QTest::newRow("two actions") << QStringList{"--list-printers", "--version"}
                               << "--version は他の指定と一緒に使えません";
  // A value the window's box would not take as it reads: named with what the option takes.
  QTest::newRow("adjustment not a number")
      << QStringList{"--print", "a", "--up", "abc"}
      << "--up の値「abc」は使えません。ミリ単位の数（3 文字まで、例 -1、1.5）を指定してください";
  QTest::newRow("adjustment too long")
      << QStringList{"--print", "a", "--up", "1.25"}
      << "--up の値「1.25」は使えません。ミリ単位の数（3 文字まで、例 -1、1.5）を指定してください";
  QTest::newRow("adjustment with a unit") << QStringList{"--print", "a", "--right=2mm"}
                                          << "--right の値「2mm」は使えません。";
  QTest::newRow("sheets with a fraction") << QStringList{"--print", "a", "--sheets", "1.5"}
                                          << "--sheets の値「1.5」は使えません。1 以上の整数を指定してください";
  QTest::newRow("sheets not a number") << QStringList{"--print", "a", "--sheets", "abc"}
                                       << "--sheets の値「abc」は使えません。1 以上の整数を指定してください";
  QTest::newRow("sheets negative") << QStringList{"--print", "a", "--sheets", "-5"}
                                   << "--sheets の値「-5」は使えません。1 以上の整数を指定してください";
  QTest::newRow("no sheets") << QStringList{"--print", "a", "--sheets=0"} << "--sheets の値「0」は使えません。";
  QTest::newRow("sheets beyond 32 bits") << QStringList{"--print", "a", "--sheets", "2147483648"}
                                         << "--sheets の値「2147483648」は使えません。";
  QTest::newRow("start not a number") << QStringList{"--print", "a", "--start", "abc"}
                                      << "--start の値「abc」は使えません。";
  QTest::newRow("start with an exponent") << QStringList{"--print", "a", "--start", "1e3"}
                                          << "--start の値「1e3」は使えません。";
  QTest::newRow("start longer than its box") << QStringList{"--print", "a", "--start", "1234567890"}
                                             << "--start の値「1234567890」は使えません。";
  QTest::newRow("step with a fraction") << QStringList{"--print", "a", "--step", "0.5"}
                                        << "--step の値「0.5」は使えません。整数を指定してください";
  QTest::newRow("paper word") << QStringList{"--print", "a", "--paper", "a4"} << "--paper の値「a4」は使えません。";
  QTest::newRow("prefix of two lines") << QStringList{"--print", "a", "--prefix", "A\nB"}
                                       << "--prefix の値「A\nB」は使えません。";
  QTest::newRow("empty PDF name") << QStringList{"--print", "a", "--pdf="} << "--pdf の値「」は使えません。";
  QTest::newRow("force without pdf") << QStringList{"--print", "a", "--force"}
                                     << "--force は --pdf と一緒に指定してください";
  QTest::newRow("force with a value") << QStringList{"--print", "a", "--pdf", "x.pdf", "--force=yes"}
                                      << "--force には値を付けられません";
  QTest::newRow("allow-overlap with a value") << QStringList{"--print", "a", "--allow-overlap=yes"}
                                              << "--allow-overlap には値を付けられません";
  QTest::newRow("allow-overlap without print") << QStringList{"--allow-overlap"}
                                               << "印刷のオプションは --print と一緒に指定してください";
}

// Values the boxes take whole are taken as they are.
void TestPrintCli::valuesTaken_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("value");
  QTest::newRow("negative start") << "--start" << "-99999999";
  QTest::newRow("largest start") << "--start" << "999999999";
  QTest::newRow("negative step") << "--step" << "-3";
  QTest::newRow("signed sheets") << "--sheets" << "+3";
  QTest::newRow("most sheets") << "--sheets" << "2147483647";
  QTest::newRow("adjustment up") << "--up" << "-1";
  QTest::newRow("adjustment half") << "--up" << ".5";
  QTest::newRow("adjustment right") << "--right" << "1.5";
  QTest::newRow("paper word in capitals") << "--paper" << "AUTO-2";
  QTest::newRow("paper code") << "--paper" << "009";
  QTest::newRow("empty prefix") << "--prefix" << "";
  QTest::newRow("prefix of Japanese") << "--prefix" << "整理番号";
}

void TestPrintCli::valuesTaken() {
  QFETCH(QString, option);
  QFETCH(QString, value);
  QString error;
  const std::optional<CommandLine> cl = parseCommandLine({"--print", "a", option + "=" + value}, &error);
  QVERIFY2(cl, qPrintable(error));
  const std::optional<QString> got = option == "--start"   ? cl->start
                                     : option == "--step"  ? cl->step
                                     : option == "--sheets" ? cl->sheets
                                     : option == "--up"    ? cl->up
                                     : option == "--right" ? cl->right
                                     : option == "--paper" ? cl->paper
                                                           : cl->prefix;
  QCOMPARE(got, std::optional<QString>(value));
}

void TestPrintCli::wrongUse() {
  QFETCH(QStringList, args);
  QFETCH(QString, message);
  QString error;
  QVERIFY(!parseCommandLine(args, &error));
  QVERIFY2(error.startsWith(message), qPrintable(error));
  // The program itself shows the usage text with it and exits 2.
  QProcess p;
  p.start(JX_PROGRAM_PATH, args);
  QVERIFY(p.waitForFinished(30000));
  QCOMPARE(p.exitCode(), kExitUsage);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  QVERIFY2(err.contains(message), qPrintable(err));
  QVERIFY(err.contains("使い方:"));
}

// A saved layout printed to a queue of the print service, with the numbers, prefix, paper
// and adjustment given on the command line.
void TestPrintCli::printsToService() {
  if (!haveTestPrintService()) QSKIP("no test print service");
  TempEnv t;
  const QString name = uniqueJobTitle("cli-a4");
  saveLayout(t.env, name);
  Captured c;
  const CommandLine cl = parsed({"--print", name, "--start", "98", "--step", "2", "--sheets", "3",
                                 "--prefix", "No-", "--printer", "jxtest-b", "--paper", "009",
                                 "--up", "1"});
  QCOMPARE(runCommandLine(cl, t.env, c.output()), kExitOk);
  // Handed to the print service with its job number, not "printed"; the job's end follows when
  // the service tells it within the short time the run follows it.
  QVERIFY(!c.out.isEmpty() && c.out.size() <= 2);
  const QRegularExpressionMatch handed =
      QRegularExpression("^印刷サービスに渡しました（ジョブ (\\d+)）：プリンタ jxtest-b、用紙指定 009 A4、用紙 A4（209.9 × 297 mm）、3 枚、番号 No-098～No-102$")
          .match(c.out[0]);
  QVERIFY2(handed.hasMatch(), qPrintable(c.out[0]));
  if (c.out.size() == 2) QCOMPARE(c.out[1], QStringLiteral("ジョブ %1 は完了しました").arg(handed.captured(1)));
  const QString pdf = waitForCupsPdf("jxtest-b", name);
  QVERIFY(!pdf.isEmpty());
  QCOMPARE(pageTexts(pdf), QStringList({"No-098", "No-100", "No-102"}));
  // The layout file itself is unchanged by the options.
  Form1 form(t.env);
  readLayoutFile(form, form.LayoutFolder + name);
  QCOMPARE(form.TextStart->text(), QString("1"));
  QCOMPARE(form.TextHead->text(), QString("No."));
}

void TestPrintCli::printsToPdf() {
  TempEnv t;
  saveLayout(t.env, "a4");
  const QString pdf = t.path("out/numbers.pdf");
  QDir().mkpath(t.path("out"));
  Captured c;
  QCOMPARE(runCommandLine(parsed({"--print", "a4", "--sheets", "2", "--pdf", pdf}), t.env, c.output()),
           kExitOk);
  QCOMPARE(c.out.size(), 1);
  QVERIFY2(c.out[0].startsWith("印刷しました：PDFファイル " + pdf), qPrintable(c.out[0]));
  QCOMPARE(pageTexts(pdf), QStringList({"No.001", "No.002"}));
  QVERIFY(runTool("pdfinfo", {pdf}).contains("(A4)"));
}

// A run takes the adjustments remembered for the printer it prints on; --right replaces them
// for that run only and is not remembered.
void TestPrintCli::adjustmentsOfThePrinter() {
  TempEnv t;
  saveLayout(t.env, "a4");
  QDir().mkpath(t.path("out"));
  const auto numberLeft = [&](const QStringList& extra) {
    const QString pdf = t.path(QStringLiteral("out/%1.pdf").arg(QUuid::createUuid().toString(QUuid::Id128)));
    Captured c;
    // The same number again each time: not a reprint the ledger is asked about.
    if (runCommandLine(parsed(QStringList{"--print", "a4", "--sheets", "1", "--pdf", pdf, "--no-ledger"} + extra), t.env,
                       c.output()) != kExitOk)
      return qQNaN();
    const QString bbox = runTool("pdftotext", {"-bbox", pdf, "-"});
    const QRegularExpressionMatch m = QRegularExpression(R"rx(<word xMin="([\d.]+)")rx").match(bbox);
    return m.hasMatch() ? m.captured(1).toDouble() * 25.4 / 72 : qQNaN();
  };
  const double plain = numberLeft({});
  QVERIFY(std::isfinite(plain));

  UserPrintSettings remembered;
  remembered.printers.insert("PDFファイルに保存", {"0", "5"});
  const QString path = t.env.configDir + "/Tools/" + adjustmentsFileName("jxtally");
  QDir().mkpath(QFileInfo(path).path());
  {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(formatUserPrintSettings(remembered));
  }
  const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
  // 5 mm to the right moves the number 5 mm right, on A4 as on every paper.
  QVERIFY(qAbs(numberLeft({}) - plain - 5) < 0.05);
  QVERIFY(qAbs(numberLeft({"--right", "0"}) - plain) < 0.05);
  QFile f(path);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), before);
}

// A long run draws a bar on standard error when it is a terminal, ending at the last sheet;
// otherwise standard error stays quiet.
void TestPrintCli::progressOnTerminal() {
  TempEnv t;
  saveLayout(t.env, "a4");
  for (const bool terminal : {true, false}) {
    Captured c;
    CommandOutput o = c.output();
    o.errIsTerminal = terminal;
    const QString pdf = t.path(terminal ? "bar.pdf" : "quiet.pdf");
    // Both runs print the same numbers: not a reprint the ledger is asked about.
    QCOMPARE(runCommandLine(parsed({"--print", "a4", "--sheets", "2000", "--pdf", pdf, "--no-ledger"}), t.env, o),
             kExitOk);
    if (terminal) {
      QVERIFY(!c.err.isEmpty());
      QVERIFY(c.err.first().startsWith("\r["));
      QCOMPARE(c.err.mid(c.err.size() - 2),
               QStringList({"\r[" + QString(30, '#') + "] 2000 / 2000 枚", "\n"}));
    } else {
      QVERIFY(c.err.isEmpty());
    }
  }
}

void TestPrintCli::failures_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("message");
  QTest::newRow("unknown layout") << QStringList{"--print", "nothing"} << "レイアウト「nothing」がありません";
  QTest::newRow("unknown path") << QStringList{"--print", "/nonexistent/layout"}
                                << "レイアウト「/nonexistent/layout」がありません";
  QTest::newRow("unknown printer") << QStringList{"--print", "LAYOUT", "--printer", "nowhere"}
                                   << "プリンタ「nowhere」が見つかりません";
  QTest::newRow("unknown paper") << QStringList{"--print", "LAYOUT", "--paper", "777"}
                                 << "用紙指定「777」はプリンタ「jxtest-a」にありません";
  QTest::newRow("last number too large")
      << QStringList{"--print", "LAYOUT", "--start", "999999999", "--step", "9999", "--sheets", "999999"}
      << "最後の番号が範囲外になります";
}

// Each failure exits 1 with the message the window would show, and sends nothing.
void TestPrintCli::failures() {
  if (!haveTestPrintService()) QSKIP("no test print service");
  QFETCH(QStringList, args);
  QFETCH(QString, message);
  TempEnv t;
  // The job would carry the layout's name: a name of this case's own.
  const QString name = uniqueJobTitle("cli-fail");
  saveLayout(t.env, name);
  args.replaceInStrings("LAYOUT", name);
  Captured c;
  QCOMPARE(runCommandLine(parsed(args), t.env, c.output()), kExitFailed);
  QVERIFY(c.out.isEmpty());
  QVERIFY2(c.err.join("\n").startsWith(message), qPrintable(c.err.join("\n")));
  QVERIFY(waitForCupsPdf("jxtest-a", name, 500).isEmpty());
}

void TestPrintCli::listsLayoutsAndPrinters() {
  if (!haveTestPrintService()) QSKIP("no test print service");
  TempEnv t;
  saveLayout(t.env, "b-tickets");
  saveLayout(t.env, "a4");
  Captured layouts;
  QCOMPARE(runCommandLine(parsed({"--list-layouts"}), t.env, layouts.output()), kExitOk);
  QCOMPARE(layouts.out, QStringList({"a4", "b-tickets"}));
  Captured printers;
  QCOMPARE(runCommandLine(parsed({"--list-printers"}), t.env, printers.output()), kExitOk);
  QCOMPARE(printers.out, QStringList({"jxtest-a\t（通常使うプリンタ）", "jxtest-b", "jxtest-c"}));
}

// The real program with no display and no platform named: it prints all the same. Its
// layouts folder lies at the root of the file system holding it, so the program is copied
// onto a file system of the test's own.
void TestPrintCli::withoutDisplay() {
  ProgramOnOwnFs fs;
  if (!fs.ready()) QSKIP("cannot mount a file system of the test's own");
  TempEnv t;
  saveLayout(t.env, "a4");
  const QString pdf = fs.work("out") + "/out.pdf";

  QProcessEnvironment env = fs.environment();  // the ledger's file in its data folder
  env.remove("QT_QPA_PLATFORM");
  env.insert("DISPLAY", "");
  env.remove("WAYLAND_DISPLAY");
  env.remove("XDG_RUNTIME_DIR");  // as under cron: Qt's English note about it is not shown
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(fs.program(), {"--print", t.env.driveRoot + "ペルノア_Data/a4", "--sheets", "3", "--pdf", pdf});
  QVERIFY(p.waitForFinished(60000));
  const QString err = QString::fromUtf8(p.readAllStandardError());
  QCOMPARE(p.exitCode(), kExitOk);
  QVERIFY2(QString::fromUtf8(p.readAllStandardOutput()).startsWith("印刷しました：PDFファイル"), qPrintable(err));
  QCOMPARE(err, QString());
  QCOMPARE(pageTexts(pdf), QStringList({"No.001", "No.002", "No.003"}));
}

// The window asked for where there is no display: a Japanese word and exit status 1, not an
// abort with the toolkit's English.
void TestPrintCli::windowWithoutDisplay() {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  p.setProcessEnvironment(env);
  p.start(JX_PROGRAM_PATH, {});
  QVERIFY(p.waitForFinished(30000));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  QVERIFY2(err.contains("画面に接続できないため") && err.contains("jxtally --print"), qPrintable(err));
  QVERIFY2(!err.contains("platform plugin"), qPrintable(err));
}

void TestPrintCli::layoutsFoundAndChecked_data() {
  // The arguments after the program, as shell words ("$L" is the layouts folder, "$T" the
  // working folder; printf gives CP932 bytes); the exit code; the start of standard error.
  QTest::addColumn<QString>("args");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("message");
  const QString cp932 = R"(\203\145\203\130\203\147)";  // テスト in CP932
  QTest::newRow("CP932 name, as listed") << "--print テスト" << 0 << "";
  QTest::newRow("CP932 name, by its bytes") << "--print \"$(printf '" + cp932 + "')\"" << 0 << "";
  QTest::newRow("CP932 name, full path") << "--print \"$L$(printf '" + cp932 + "')\"" << 0 << "";
  QTest::newRow("CP932 name, --print=") << "\"--print=$(printf '" + cp932 + "')\"" << 0 << "";
  QTest::newRow("LF line ends") << "--print unix" << 0 << "";
  QTest::newRow("a text by path") << "--print ./t.txt" << 1 << "./t.txt はレイアウトファイルではありません";
  QTest::newRow("an empty file by path") << "--print ./empty" << 1 << "./empty はレイアウトファイルではありません";
  QTest::newRow("a PDF by path") << "--print ./old.pdf" << 1 << "./old.pdf はレイアウトファイルではありません";
  QTest::newRow("garbage in the folder") << "--print ticket" << 1 << "ticket はレイアウトファイルではありません";
  QTest::newRow("a pair from two saves")
      << "--print pair" << 1 << "面付けの設定ファイル「pair.files/extension.txt」は、このレイアウトと一緒に保存されたものではありません";
  QTest::newRow("not there") << "--print テス" << 1 << "レイアウト「テス」がありません";
}

// The real program finds the layouts it lists, by their shown names and by their bytes, and
// prints nothing that is not a layout file or not a layout saved as one.
void TestPrintCli::layoutsFoundAndChecked() {
  QFETCH(QString, args);
  QFETCH(int, exitCode);
  QFETCH(QString, message);
  ProgramOnOwnFs fs;
  if (!fs.ready()) QSKIP("cannot mount a file system of the test's own");
  const QByteArray layouts = QFile::encodeName(fs.layouts());
  // Files named by their bytes (a CP932 name is no text of this system).
  const auto put = [](const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (fd >= 0) ::close(fd);
    return ok;
  };
  LayoutRecord record;
  record.prefix = "T-";
  record.start = "1";
  record.step = "1";
  record.sheets = "2";
  const QByteArray layout = layoutFileBytes(record);
  QVERIFY(put(layouts + encodeCp932("テスト"), layout));
  QVERIFY(put(layouts + "unix", QByteArray(layout).replace("\r\n", "\n")));
  QVERIFY(put(layouts + "ticket", "\x89PNG garbage"));
  QVERIFY(put(layouts + "pair", layout));
  QVERIFY(QDir().mkpath(QFile::decodeName(layouts + "pair.files")));
  QVERIFY(put(layouts + "pair.files/extension.txt", "layout_sha256 = " + QByteArray(64, '0') + "\ncolumns = 2\n"));
  const QString work = fs.work("cli");
  QVERIFY(put(QFile::encodeName(work + "/t.txt"), "hello world"));
  QVERIFY(put(QFile::encodeName(work + "/empty"), ""));
  QVERIFY(put(QFile::encodeName(work + "/old.pdf"), "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"));

  QProcessEnvironment env = fs.environment();  // the ledger's file in its data folder
  env.insert("L", QFile::decodeName(layouts));
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(work);
  const QString pdf = work + "/out.pdf";
  p.start("/bin/sh", {"-c", "exec " + fs.program() + " " + args + " --pdf " + pdf});
  QVERIFY(p.waitForFinished(60000));
  const QString err = QString::fromUtf8(p.readAllStandardError());
  QVERIFY2(p.exitCode() == exitCode, qPrintable(err));
  if (exitCode == 0) {
    QCOMPARE(err, QString());
    QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).startsWith("印刷しました：PDFファイル"));
    const QStringList pages = pageTexts(pdf);
    QCOMPARE(pages.size(), 2);
    QVERIFY2(pages[0].startsWith("T-"), qPrintable(pages[0]));
  } else {
    QVERIFY2(err.startsWith(message), qPrintable(err));
    QVERIFY(!QFileInfo::exists(pdf));
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
  }
  // Nothing given was changed.
  QVERIFY(QFile(QFile::decodeName(layouts + "ticket")).size() == 12);
  QCOMPARE(QFile(work + "/t.txt").size(), 11);
}

void TestPrintCli::initTestCase() {
  fs_ = std::make_unique<ProgramOnOwnFs>();
  if (!fs_->ready()) return;
  TempEnv t;
  saveLayout(t.env, "a4");
  layout_ = fs_->layouts() + "a4";
  QVERIFY(QFile::copy(t.env.driveRoot + "ペルノア_Data/a4", layout_));
  // The program's runs here print the same numbers again and again and are about other things:
  // its layouts folder names no ledger.
  QVERIFY(writeLedgerSettings(fs_->layouts(), "off"));
}

QString TestPrintCli::waitForFile(const QString& dir, const QRegularExpression& match, qint64 bytes) {
  QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired()) {
    for (const QString& name : entries(dir))
      if (match.match(name).hasMatch() && QFileInfo(dir + "/" + name).size() >= bytes) return name;
    QThread::msleep(20);
  }
  return {};
}

// Standard output closed (`>&-`) or full: the run says so in Japanese and exits 1, rather
// than exit 0 with nothing written.
void TestPrintCli::standardOutputFails_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<bool>("closed");
  QTest::addColumn<QString>("reason");
  QTest::newRow("layouts, closed") << QStringList{"--list-layouts"} << true << "標準出力が閉じられています";
  QTest::newRow("layouts, full") << QStringList{"--list-layouts"} << false << "ディスクの空きが足りません";
  QTest::newRow("printers, closed") << QStringList{"--list-printers"} << true << "標準出力が閉じられています";
  QTest::newRow("version, full") << QStringList{"--version"} << false << "ディスクの空きが足りません";
  QTest::newRow("a PDF run, closed") << QStringList{"--print", "LAYOUT", "--sheets", "1", "--pdf", "OUT"} << true
                                     << "標準出力が閉じられています";
}

void TestPrintCli::standardOutputFails() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  QFETCH(QStringList, args);
  QFETCH(bool, closed);
  QFETCH(QString, reason);
  if (args.contains("--list-printers") && !haveTestPrintService()) QSKIP("no test print service");
  const QString out = fs_->work(QTest::currentDataTag()) + "/n.pdf";
  args.replaceInStrings("LAYOUT", layout_).replaceInStrings("OUT", out);
  const auto r = fs_->run(args, fs_->environment(), [closed] {
    if (closed) {
      ::close(STDOUT_FILENO);
    } else {
      const int full = ::open("/dev/full", O_WRONLY);
      ::dup2(full, STDOUT_FILENO);
    }
  });
  QVERIFY(r.finished);
  QCOMPARE(r.code, kExitFailed);
  QVERIFY2(endsWithLine(r.err, "標準出力に書き込めませんでした（" + reason + "）"), qPrintable(r.err));
  // What was asked for was still done; only its report could not be written.
  if (args.contains("--pdf")) QCOMPARE(pageTexts(out), QStringList{"No.001"});
}

// A print service that cannot be reached, because nothing listens where it is looked for or
// because it takes the connection and never answers, is told as such, within the bound.
void TestPrintCli::serviceUnreachable_data() {
  QTest::addColumn<bool>("listening");
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("message");
  const QString none = "印刷サービスに接続できませんでした（接続先 SOCKET で印刷サービスが動いていません）";
  const QString silent = QStringLiteral("印刷サービスが %1 秒以内に応答しませんでした").arg(kPrintServiceTimeoutMs / 1000);
  QTest::newRow("list, no service") << false << QStringList{"--list-printers"}
                                    << "プリンタの一覧を読めませんでした。\n" + none;
  QTest::newRow("list, silent service") << true << QStringList{"--list-printers"}
                                        << "プリンタの一覧を読めませんでした。\n" + silent;
  QTest::newRow("print, no service") << false << QStringList{"--print", "LAYOUT"}
                                     << none + "\n印刷しませんでした。";
  QTest::newRow("print to a queue, silent service")
      << true << QStringList{"--print", "LAYOUT", "--printer", "jxtest-a"} << silent + "\n印刷しませんでした。";
}

void TestPrintCli::serviceUnreachable() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  QFETCH(bool, listening);
  QFETCH(QStringList, args);
  QFETCH(QString, message);
  const QString socket = fs_->work("sockets") + "/" + QString::number(QTest::currentDataTag()[0]) + ".sock";
  std::optional<SilentSocket> service;
  if (listening) {
    service.emplace(socket);
    QVERIFY(service->ok());
  }
  QProcessEnvironment env = fs_->environment();
  env.insert("CUPS_SERVER", socket);
  args.replaceInStrings("LAYOUT", layout_);
  const auto r = fs_->run(args, env);
  QVERIFY(r.finished);
  QCOMPARE(r.code, kExitFailed);
  QCOMPARE(r.out, QString());
  QCOMPARE(r.err, message.replace("SOCKET", socket) + "\n");
  if (service) QVERIFY(service->connections() > 0);
}

// A run into a PDF file, and the list of layouts, need no print service and ask it nothing:
// a service that would hang them is never even connected to.
void TestPrintCli::pdfRunAsksNoService() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  SilentSocket service(fs_->work("sockets") + "/silent.sock");
  QVERIFY(service.ok());
  QProcessEnvironment env = fs_->environment();
  env.insert("CUPS_SERVER", fs_->work("sockets") + "/silent.sock");
  const QString out = fs_->work("no-service") + "/out.pdf";
  auto r = fs_->run({"--print", layout_, "--sheets", "2", "--pdf", out}, env);
  QCOMPARE(r.code, kExitOk);
  QVERIFY2(r.out.startsWith("印刷しました：PDFファイル"), qPrintable(r.err));
  QCOMPARE(pageTexts(out), QStringList({"No.001", "No.002"}));
  r = fs_->run({"--list-layouts"}, env);
  QCOMPARE(r.code, kExitOk);
  QVERIFY(r.out.split('\n').contains("a4"));
  QCOMPARE(service.connections(), 0);
}

// The PDF file never replaces the layout being printed, its companion folder's files or any
// other layout file: refused with exit 1, nothing written or removed.
void TestPrintCli::pdfTargetRefused_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("message");
  QTest::newRow("the layout by its path") << "LAYOUTS/ticket" << "は印刷するレイアウトそのものです";
  QTest::newRow("the layout through ..") << "LAYOUTS/../ペルノア_Data/ticket" << "は印刷するレイアウトそのものです";
  QTest::newRow("a link to the layout") << "WORK/link" << "は印刷するレイアウトそのものです";
  QTest::newRow("a hard link to the layout") << "WORK/hard" << "は印刷するレイアウトそのものです";
  const QString companion = "はレイアウト「ticket」の設定を置くフォルダ";
  QTest::newRow("the companion file") << "LAYOUTS/ticket.files/extension.txt" << companion;
  QTest::newRow("a new file in the companion folder") << "LAYOUTS/ticket.files/new.pdf" << companion;
  QTest::newRow("the companion folder") << "LAYOUTS/ticket.files" << companion;
  QTest::newRow("another layout") << "LAYOUTS/a4" << "はレイアウトファイルです";
  QTest::newRow("a layout elsewhere") << "WORK/copy" << "はレイアウトファイルです";
  QTest::newRow("a pipe") << "WORK/fifo" << "は通常のファイルではないため、置き換えられません。";
}

void TestPrintCli::pdfTargetRefused() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  QFETCH(QString, target);
  QFETCH(QString, message);
  const QString work = fs_->work("refused");
  const QString ticket = fs_->layouts() + "ticket";
  QFile::remove(ticket);
  QVERIFY(QFile::copy(layout_, ticket));
  QDir().mkpath(ticket + ".files");
  {
    QFile f(ticket + ".files/extension.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("columns = 2\n");
  }
  QFile::remove(work + "/link");
  QFile::remove(work + "/hard");
  QFile::remove(work + "/copy");
  QVERIFY(QFile::link(ticket, work + "/link"));
  QCOMPARE(::link(QFile::encodeName(ticket).constData(), QFile::encodeName(work + "/hard").constData()), 0);
  QVERIFY(QFile::copy(layout_, work + "/copy"));
  if (!QFileInfo::exists(work + "/fifo")) QCOMPARE(::mkfifo(QFile::encodeName(work + "/fifo").constData(), 0600), 0);
  target.replace("LAYOUTS/", fs_->layouts()).replace("WORK/", work + "/");

  const QStringList before = entries(fs_->layouts()) + entries(ticket + ".files") + entries(work);
  const QByteArray layoutBytes = bytesOf(ticket), companionBytes = bytesOf(ticket + ".files/extension.txt");
  const auto r = fs_->run({"--print", ticket, "--sheets", "1", "--pdf", target});
  QCOMPARE(r.code, kExitFailed);
  QCOMPARE(r.out, QString());
  QVERIFY2(r.err.startsWith("PDFファイル「" + QDir::cleanPath(target) + "」" + message), qPrintable(r.err));
  QVERIFY(endsWithLine(r.err, "印刷しませんでした。"));
  QCOMPARE(entries(fs_->layouts()) + entries(ticket + ".files") + entries(work), before);
  QCOMPARE(bytesOf(ticket), layoutBytes);
  QCOMPARE(bytesOf(ticket + ".files/extension.txt"), companionBytes);
  QCOMPARE(bytesOf(fs_->layouts() + "a4"), bytesOf(layout_));
}

// An ordinary user's file that they may not write is not replaced by --pdf (as cp without -f);
// with --force it is, and it stays read-only.
void TestPrintCli::readOnlyTarget() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  if (QProcess::execute("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "true"}) != 0)
    QSKIP("cannot run as nobody");
  const QString work = fs_->work("read-only");
  const QString home = work + "/home";
  QDir().mkpath(home + "/.config");
  QDir().mkpath(home + "/run");
  const QString target = work + "/kept.pdf";
  {
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("the user's own file");
  }
  QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  for (const QString& path : {work, home, home + "/.config", home + "/run", target})
    QCOMPARE(QProcess::execute("chown", {"nobody:nogroup", path}), 0);
  QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment env = fs_->environment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_RUNTIME_DIR", home + "/run");
  const auto asNobody = [&](const QStringList& extra) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", fs_->program(),
                                   "--print", layout_, "--sheets", "2", "--pdf", target} + extra);
    p.waitForFinished(60000);
    return std::pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
  };
  auto [code, err] = asNobody({});
  QCOMPARE(code, kExitFailed);
  QVERIFY2(err.startsWith("PDFファイル「" + target + "」は書き込みが禁止されています。置き換えるには --force を付けてください。"),
           qPrintable(err));
  QCOMPARE(bytesOf(target), QByteArray("the user's own file"));
  QCOMPARE(entries(work), QStringList({"home", "kept.pdf"}));

  std::tie(code, err) = asNobody({"--force"});
  QVERIFY2(code == kExitOk, qPrintable(err));
  QCOMPARE(pageTexts(target), QStringList({"No.001", "No.002"}));
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
  QCOMPARE(int(st.st_mode & 07777), 0444);
  QCOMPARE(entries(work), QStringList({"home", "kept.pdf"}));
}

// A PDF file written over an existing one, from the window's entry as from the command line,
// keeps the old file's permissions; a new file gets those of a new file; a pipe is no file.
void TestPrintCli::replacedFileKeepsMode() {
  TempEnv t;
  saveLayout(t.env, "a4");
  const QString kept = t.path("kept.pdf"), fresh = t.path("fresh.pdf");
  {
    QFile f(kept);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
  Form1 form(t.env);
  readLayoutFile(form, form.LayoutFolder + "a4");
  form.TextMai->setText("1");
  const PrintInputs in = gatherPrintInputs(form);
  QCOMPARE(printToPdf(in, kept, nullptr), PrintOutcome::Printed);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  QCOMPARE(printToPdf(in, fresh, nullptr), PrintOutcome::Printed);
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(kept).constData(), &st), 0);
  QCOMPARE(int(st.st_mode & 07777), 0640);
  QCOMPARE(pageTexts(kept), QStringList{"No.001"});
  QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
  QCOMPARE(int(st.st_mode & 07777), int(0666 & ~mask));

  // A pipe chosen as the file is refused, not replaced.
  const QString fifo = t.path("pipe");
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ScriptedMessageBoxes boxes;
  QCOMPARE(printToPdf(in, fifo, nullptr), PrintOutcome::Failed);
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.contains("は通常のファイルではないため使えません"), qPrintable(boxes.shown[0].text));
  QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
  QVERIFY(S_ISFIFO(st.st_mode));
}

// The window's save dialog asks before a read-only file is replaced, as for any file: いいえ
// keeps the file and asks for another name, はい replaces it, and it stays read-only.
void TestPrintCli::windowAsksBeforeReplacingReadOnly() {
  TempEnv t;
  saveLayout(t.env, "a4");
  const QString kept = t.path("kept.pdf");
  {
    QFile f(kept);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0444), 0);
  int dialogs = 0;
  setModalHook([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return;
    ++dialogs;
    dialog->selectFile(kept);
    static_cast<QDialog*>(dialog)->accept();  // as its button does
  });
  const auto unhook = qScopeGuard([] { setModalHook(nullptr); });
  ScriptedMessageBoxes boxes;
  boxes.answers = {MsgAnswer::No, MsgAnswer::Yes};
  const QString chosen = askSaveFileName(nullptr, "PDFファイルに保存", t.path("numbers.pdf"),
                                         "PDF (*.pdf)", "pdf");
  QCOMPARE(chosen, kept);
  QCOMPARE(dialogs, 2);
  QCOMPARE(boxes.shown.size(), 2);
  QCOMPARE(boxes.shown[0].text, "「" + kept + "」は既にあります。\n置き換えますか？");
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
  QCOMPARE(bytesOf(kept), QByteArray("old"));

  Form1 form(t.env);
  readLayoutFile(form, form.LayoutFolder + "a4");
  form.TextMai->setText("1");
  QCOMPARE(printToPdf(gatherPrintInputs(form), chosen, nullptr), PrintOutcome::Printed);
  QCOMPARE(pageTexts(kept), QStringList{"No.001"});
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(kept).constData(), &st), 0);
  QCOMPARE(int(st.st_mode & 07777), 0444);
}

// SIGINT and SIGTERM during a long run into a PDF file: the temporary file is removed, no
// PDF is left, the progress line is ended, and the run says it stopped, with the shell's
// status for the signal.
void TestPrintCli::stoppedBySignal_data() {
  QTest::addColumn<int>("signal");
  QTest::addColumn<bool>("terminal");
  QTest::newRow("SIGINT on a terminal") << int(SIGINT) << true;
  QTest::newRow("SIGTERM from a script") << int(SIGTERM) << false;
}

void TestPrintCli::stoppedBySignal() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  QFETCH(int, signal);
  QFETCH(bool, terminal);
  const QString work = fs_->work(QStringLiteral("signal-%1").arg(signal));
  int master = -1, slave = -1;
  if (terminal) QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  QProcess p;
  p.setProcessEnvironment(fs_->environment());
  if (terminal) p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
  p.start(fs_->program(), {"--print", layout_, "--sheets", "10000000", "--pdf", work + "/big.pdf"});
  QVERIFY(p.waitForStarted());
  if (slave >= 0) ::close(slave);
  const auto cleanUp = qScopeGuard([&] {
    if (p.state() != QProcess::NotRunning) {
      ::kill(pid_t(p.processId()), SIGKILL);
      p.waitForFinished();
    }
    if (master >= 0) ::close(master);
  });
  // What the terminal has received so far.
  QByteArray shown;
  const auto readTerminal = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, n);
  };
  if (terminal) ::fcntl(master, F_SETFL, O_NONBLOCK);
  // Stopped while it writes pages: once its file has grown, and on a terminal once the bar
  // has been drawn.
  QVERIFY(!waitForFile(work, QRegularExpression("^\\.jxtally-pdf-"), 64 * 1024).isEmpty());
  if (terminal) {
    QDeadlineTimer deadline(30000);
    while (!shown.contains("枚") && !deadline.hasExpired()) {
      readTerminal();
      QThread::msleep(10);
    }
  }
  QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
  QVERIFY(p.waitForFinished(60000));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 128 + signal);
  QCOMPARE(entries(work), QStringList());
  QString err = QString::fromUtf8(p.readAllStandardError());
  if (terminal) {
    readTerminal();
    err = QString::fromUtf8(shown).replace("\r\n", "\n");
    // The bar was drawn, and the line it was drawn on ends before the word.
    QVERIFY2(err.startsWith("\r["), qPrintable(err));
    QVERIFY2(QRegularExpression("\\] \\d+ / 10000000 枚\n中止しました。\n$").match(err).hasMatch(), qPrintable(err));
  } else {
    QCOMPARE(err, QString("中止しました。\n"));
  }
}

// Temporary files of the program's own naming that a killed run left are removed by the next
// run into that folder; one a running process holds, and any other name, stay.
void TestPrintCli::staleTemporariesRemoved() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  const QString work = fs_->work("stale");
  const QStringList names{".jxtally-pdf-Ab12Cd", ".jxtally-pdf-Held99", ".jxtally-pdf-longer1",
                          ".jxtally-pdf-a.pdf", ".out.pdf-x1y2z3", "jxtally-pdf-Ab12Cd"};
  for (const QString& name : names) {
    QFile f(work + "/" + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("left");
  }
  // Earlier versions left an empty ".out.pdf-XXXXXX" for out.pdf: that goes too; one for
  // another name, or one that holds anything, stays.
  const QStringList empty{".out.pdf-Q1w2E3", ".other.pdf-Q1w2E3"};
  for (const QString& name : empty) {
    QFile f(work + "/" + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  // Held as a running run holds its own (a lock of this process's, which the program sees).
  const int held = ::open(QFile::encodeName(work + "/.jxtally-pdf-Held99").constData(), O_RDONLY | O_CLOEXEC);
  QVERIFY(held >= 0);
  const auto release = qScopeGuard([held] { ::close(held); });
  QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto r = fs_->run({"--print", layout_, "--sheets", "1", "--pdf", work + "/out.pdf"});
  QCOMPARE(r.code, kExitOk);
  QStringList expected = names;
  expected.removeOne(".jxtally-pdf-Ab12Cd");
  expected << "out.pdf" << ".other.pdf-Q1w2E3";
  expected.sort();
  QCOMPARE(entries(work), expected);
}

// The jobs of a queue with this title that the print service has not cancelled.
int liveJobsTitled(const QString& queue, const QString& title, bool cancel = false) {
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
  int live = 0;
  for (int i = 0; i < n; ++i) {
    if (QString::fromUtf8(jobs[i].title) != title || jobs[i].state == IPP_JSTATE_CANCELED) continue;
    ++live;
    if (cancel) cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), jobs[i].id, 1);
  }
  cupsFreeJobs(n, jobs);
  return live;
}

// A run on its way to a printer, stopped by a signal while its job is being handed to the
// print service: the job is cancelled and nothing is left in TMPDIR.
void TestPrintCli::printerRunStoppedBySignal() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  if (!haveTestPrintService()) QSKIP("no test print service");
  QTemporaryDir tmpDir;
  const QString tmp = tmpDir.path();
  const QString title = uniqueJobTitle("cli-stopped");
  const QString layout = fs_->layouts() + title;
  QVERIFY(QFile::copy(layout_, layout));
  QProcessEnvironment env = fs_->environment();
  env.insert("TMPDIR", tmp);
  QProcess p;
  p.setProcessEnvironment(env);
  // Whatever happens, nothing of this run stays at the service or keeps running.
  const auto cleanUp = qScopeGuard([&] {
    if (p.state() != QProcess::NotRunning) {
      ::kill(pid_t(p.processId()), SIGKILL);
      p.waitForFinished();
    }
    liveJobsTitled("jxtest-c", title, true);
  });
  p.start(fs_->program(), {"--print", layout, "--sheets", "100000", "--printer", "jxtest-c", "--paper", "009"});
  QVERIFY(p.waitForStarted());
  // Stopped once the job is at the service and its data on the way.
  QDeadlineTimer deadline(120000);
  while (!deadline.hasExpired() && p.state() == QProcess::Running && liveJobsTitled("jxtest-c", title) == 0) {
    // The spool file has no name while its pages are written.
    QCOMPARE(entries(tmp), QStringList());
    QThread::msleep(5);
  }
  QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
  QVERIFY(p.waitForFinished(60000));
  QCOMPARE(p.exitCode(), 130);
  QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString("中止しました。\n"));
  QCOMPARE(entries(tmp), QStringList());
  QCOMPARE(liveJobsTitled("jxtest-c", title), 0);
}

// PDF names as long as the file system takes (246 to 255 bytes): the temporary names do not
// grow with them.
void TestPrintCli::longPdfNames_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("246 bytes") << QString(80, u'抽') + "abcdef.pdf";
  QTest::newRow("250 bytes") << QString(82, u'抽') + ".pdf";
  QTest::newRow("255 bytes") << QString(83, u'抽') + "ab.pdf";
}

void TestPrintCli::longPdfNames() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  QFETCH(QString, name);
  QVERIFY(QFile::encodeName(name).size() >= 246 && QFile::encodeName(name).size() <= 255);
  const QString work = fs_->work(QTest::currentDataTag());
  const auto r = fs_->run({"--print", layout_, "--sheets", "2", "--pdf", work + "/" + name});
  QCOMPARE(r.code, kExitOk);
  QCOMPARE(r.err, QString());
  QCOMPARE(entries(work), QStringList{name});
  QCOMPARE(pageTexts(work + "/" + name), QStringList({"No.001", "No.002"}));
}

// Each failure names its real cause: a folder that takes no new file is not a missing one,
// a full or tiny temporary folder is the temporary folder's, not the paper's or the printer's.
void TestPrintCli::causesNamed_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("tmpfs");  // a temporary folder of this size, filled when "full"
  QTest::addColumn<QString>("says");
  QTest::addColumn<QStringList>("never");
  QTest::newRow("a folder that takes no file")
      << QStringList{"--print", "LAYOUT", "--pdf", "/proc/a.pdf"} << QString()
      << "PDFファイルに保存できません：フォルダ「/proc」にファイルを作れません（この場所には新しいファイルを作れません）"
      << QStringList{"フォルダがありません"};
  QTest::newRow("a full temporary folder")
      << QStringList{"--print", "LAYOUT", "--sheets", "3", "--printer", "jxtest-a"} << "full"
      << "一時フォルダ「TMP」" << QStringList{"用紙", "PDFファイル"};
  QTest::newRow("a tiny temporary folder")
      << QStringList{"--print", "LAYOUT", "--sheets", "5000", "--printer", "jxtest-a"} << "256k"
      << "一時フォルダ「TMP」"
      << QStringList{"次のページを始められません", "PDFファイル"};
  // The file is told by its own name, with the folder's lack of room as the cause.
  QTest::newRow("a full folder for the PDF file")
      << QStringList{"--print", "LAYOUT", "--sheets", "5000", "--pdf", "TMP/out.pdf"} << "256k"
      << "PDFファイル TMP/out.pdf に最後まで書き込めませんでした（ディスクの空きが足りません）"
      << QStringList{"プリンタ"};
}

void TestPrintCli::causesNamed() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  QFETCH(QStringList, args);
  QFETCH(QString, tmpfs);
  QFETCH(QString, says);
  QFETCH(QStringList, never);
  QProcessEnvironment env = fs_->environment();
  std::optional<QTemporaryDir> tmpDir;
  std::optional<QScopeGuard<std::function<void()>>> unmount;
  if (!tmpfs.isEmpty()) {
    if (!haveTestPrintService()) QSKIP("no test print service");
    tmpDir.emplace();
    const QString tmp = tmpDir->path();
    QCOMPARE(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", tmp}), 0);
    unmount.emplace(std::function<void()>([tmp] { QProcess::execute("umount", {tmp}); }));
    if (tmpfs == "full") {
      QFile fill(tmp + "/fill");
      QVERIFY(fill.open(QIODevice::WriteOnly));
      const QByteArray block(4096, 'x');
      while (fill.write(block) == block.size() && fill.flush()) {}
    }
    env.insert("TMPDIR", tmp);
    says.replace("TMP", tmp);
  }
  args.replaceInStrings("LAYOUT", layout_);
  if (tmpDir) args.replaceInStrings("TMP", tmpDir->path());
  const auto r = fs_->run(args, env);
  QCOMPARE(r.code, kExitFailed);
  QVERIFY2(r.err.contains(says), qPrintable(r.err));
  for (const QString& word : never) QVERIFY2(!r.err.contains(word), qPrintable(r.err));
  if (tmpDir) QVERIFY(entries(tmpDir->path()).filter(QRegularExpression("^jxprint-")).isEmpty());
}

// A queue that rejects jobs, then no queue at all, on a print service of this test's own (the
// shared one's queues stay as the other tests expect them): the cause in Japanese, the
// service's English only as the detail in brackets.
void TestPrintCli::rejectingQueue() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  if (!haveTestPrintService()) QSKIP("no test print service");
  QTemporaryDir dir;
  const QString service = dir.filePath("cups");
  const QString script = QStringLiteral(JX_FIXTURES_DIR "/../cups/cupsfixture.sh");
  QProcess start;
  start.start("bash", {script, "start", service, QStringLiteral(JX_FIXTURES_DIR)});
  QVERIFY(start.waitForFinished(60000));
  const auto stop = qScopeGuard([&] { QProcess::execute("bash", {script, "stop", service}); });
  QVERIFY2(start.exitCode() == 0, start.readAllStandardError().constData());
  QProcessEnvironment env = fs_->environment();
  env.insert("CUPS_SERVER", service + "/cups.sock");
  env.insert("CUPS_SERVERROOT", service + "/client");
  QProcess reject;
  reject.setProcessEnvironment(env);
  reject.start("cupsreject", {"jxtest-b"});
  QVERIFY(reject.waitForFinished(30000));
  QCOMPARE(reject.exitCode(), 0);
  const auto r = fs_->run({"--print", layout_, "--sheets", "1", "--printer", "jxtest-b", "--paper", "009"}, env);
  QCOMPARE(r.code, kExitFailed);
  QVERIFY2(r.err.contains("プリンタが印刷を受け付けていません"), qPrintable(r.err));
  const qsizetype english = r.err.indexOf("is not accepting jobs");
  if (english >= 0) {
    const qsizetype open = r.err.lastIndexOf(u'（', english);
    QVERIFY2(open >= 0 && r.err.indexOf(u'）', open) > english, qPrintable(r.err));
  }

  // A service without any printer: told as such, not as a PDF file that was never asked for.
  for (const QString& queue : cupsQueues()) {
    QProcess remove;
    remove.setProcessEnvironment(env);
    remove.start("lpadmin", {"-x", queue});
    QVERIFY(remove.waitForFinished(30000));
    QCOMPARE(remove.exitCode(), 0);
  }
  const auto none = fs_->run({"--print", layout_, "--sheets", "1"}, env);
  QCOMPARE(none.code, kExitFailed);
  QVERIFY2(none.err.contains("印刷サービスにプリンタがありません。"), qPrintable(none.err));
  QVERIFY2(!none.err.contains("保存するPDFファイルが決まっていません"), qPrintable(none.err));
}

// The window, offscreen, ended by SIGTERM: it ends in order with the shell's status for the
// signal, and its key relay socket goes with it instead of being left behind.
void TestPrintCli::windowEndsInOrderOnSignal() {
  if (!fs_->ready()) QSKIP("cannot mount a file system of the test's own");
  const QString runtime = fs_->work("window-runtime");
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment env = fs_->environment();
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(fs_->program(), {});
  QVERIFY(p.waitForStarted());
  const auto cleanUp = qScopeGuard([&] {
    if (p.state() != QProcess::NotRunning) {
      ::kill(pid_t(p.processId()), SIGKILL);
      p.waitForFinished();
    }
  });
  const QString socket = runtime + "/jxtally.keyrelay";
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 30000);
  QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
  QVERIFY(p.waitForFinished(30000));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 128 + SIGTERM);
  QVERIFY(!QFileInfo::exists(socket));
}

// A layout whose items lie on each other or leave the sheet is not printed unattended: exit 1,
// the panel's own words, nothing written; --allow-overlap prints it as it is.
void TestPrintCli::overlapsRefusedUnlessAllowed_data() {
  QTest::addColumn<QByteArray>("companion");
  QTest::addColumn<QString>("told");
  QTest::addColumn<int>("pages");
  QTest::newRow("four numbers on one spot") << QByteArray("columns = 4\n")
                                            << "１枚に 4 個のうち 4 個が重なっています（番号 4）" << 2;
  QTest::newRow("a stub past the bottom") << QByteArray("stub1 = on\nstub1_y = 190\n")
                                          << "１枚に 1 個のうち 1 個が用紙からはみ出します（控え 1）" << 2;
  if (barcodesAvailable())
    QTest::newRow("Code 128 past the right edge")
        << QByteArray("barcode = code128\nbarcode_x = 100\n")
        << "１枚に 1 個のうち 1 個が用紙からはみ出します（バーコード 1）" << 2;
}

void TestPrintCli::overlapsRefusedUnlessAllowed() {
  QFETCH(QByteArray, companion);
  QFETCH(QString, told);
  QFETCH(int, pages);
  TempEnv t;
  saveLayout(t.env, "pile");
  {
    Form1 form(t.env);
    QVERIFY(QDir().mkpath(form.LayoutFolder + "pile.files"));
    QFile f(form.LayoutFolder + "pile.files/extension.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(companion);
  }
  QDir().mkpath(t.path("out"));
  const QString pdf = t.path("out/pile.pdf");
  Captured c;
  QCOMPARE(runCommandLine(parsed({"--print", "pile", "--sheets", "2", "--pdf", pdf}), t.env, c.output()),
           kExitFailed);
  QVERIFY(c.out.isEmpty());
  QVERIFY2(c.err.join('\n').startsWith(told), qPrintable(c.err.join('\n')));
  QVERIFY2(c.err.join('\n').contains("--allow-overlap"), qPrintable(c.err.join('\n')));
  QVERIFY(!QFileInfo::exists(pdf));
  QCOMPARE(QDir(t.path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

  Captured allowed;
  const int code = runCommandLine(parsed({"--print", "pile", "--sheets", "2", "--pdf", pdf, "--allow-overlap"}),
                                  t.env, allowed.output());
  QVERIFY2(code == kExitOk, qPrintable(allowed.err.join('\n')));
  QVERIFY2(allowed.err.isEmpty(), qPrintable(allowed.err.join('\n')));
  QCOMPARE(pageTexts(pdf).size(), pages);
}

QTEST_MAIN(TestPrintCli)
#include "tst_printcli.moc"

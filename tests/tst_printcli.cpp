// The command line: options, a saved layout printed to the test print service and to a PDF
// file through the window's own controls and run, every failure with its exit code and
// message, and the program run with no display at all.
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include "app/adjustments.h"
#include "app/commandline.h"
#include "app/form1.h"
#include "cups/cupstest.h"
#include "files/layoutfile.h"
#include "printing/qtprinterdevice.h"
#include "support/tempenv.h"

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

}  // namespace

class TestPrintCli : public QObject {
  Q_OBJECT
 private slots:
  void wrongUse_data();
  void wrongUse();
  void printsToService();
  void printsToPdf();
  void adjustmentsOfThePrinter();
  void progressOnTerminal();
  void failures_data();
  void failures();
  void listsLayoutsAndPrinters();
  void withoutDisplay();
  void windowWithoutDisplay();
};

void TestPrintCli::wrongUse_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("message");
  QTest::newRow("unknown option") << QStringList{"--bogus"} << "知らない指定です: --bogus";
  QTest::newRow("a bare word") << QStringList{"layout"} << "知らない指定です: layout";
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
}

void TestPrintCli::wrongUse() {
  QFETCH(QStringList, args);
  QFETCH(QString, message);
  QString error;
  QVERIFY(!parseCommandLine(args, &error));
  QCOMPARE(error, message);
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
      QRegularExpression("^印刷サービスに渡しました（ジョブ (\\d+)）：プリンタ jxtest-b、用紙指定 009 A4、3 枚、番号 No-098～No-102$")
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
  // A4 is an override row: 5 mm to the right moves the number 5 mm left.
  QVERIFY(qAbs(plain - numberLeft({}) - 5) < 0.05);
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
  QTest::newRow("paper word") << QStringList{"--print", "LAYOUT", "--paper", "a4"}
                              << "用紙指定「a4」はプリンタ「jxtest-a」にありません";
  QTest::newRow("start not a number") << QStringList{"--print", "LAYOUT", "--start", "abc"}
                                      << "開始番号を数字で入力してください";
  QTest::newRow("last number too large")
      << QStringList{"--print", "LAYOUT", "--start", "999999999", "--step", "9999", "--sheets", "999999"}
      << "最後の番号が範囲外になります";
  QTest::newRow("adjustment too long") << QStringList{"--print", "LAYOUT", "--up", "1.25"}
                                       << "--up の値「1.25」は長すぎます（3 文字まで）";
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
  QTemporaryDir dir;
  const QString root = dir.filePath("fs");
  QDir().mkpath(root);
  if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64m", "tmpfs", root}) != 0)
    QSKIP("cannot mount a file system of the test's own");
  const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {root}); });
  const QString program = root + "/jxtally";
  QVERIFY(QFile::copy(JX_PROGRAM_PATH, program));
  TempEnv t;
  saveLayout(t.env, "a4");
  const QString pdf = root + "/out.pdf";

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.insert("DISPLAY", "");
  env.remove("WAYLAND_DISPLAY");
  env.remove("XDG_RUNTIME_DIR");  // as under cron: Qt's English note about it is not shown
  env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
  env.insert("XDG_DATA_HOME", dir.filePath("data"));  // the ledger's file
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, {"--print", t.env.driveRoot + "ペルノア_Data/a4", "--sheets", "3", "--pdf", pdf});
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

QTEST_MAIN(TestPrintCli)
#include "tst_printcli.moc"

// The print position adjustments remembered per printer in their own file of the user's
// settings folder, and the start number that continues after a run.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>

#include "app/adjustments.h"
#include "printing/pdffile.h"
#include "common/ownfile.h"

#include <sys/wait.h>
#include <unistd.h>
#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "printing/formprt.h"
#include "printing/printrun.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

namespace {

// The user's settings folder of a TempEnv: the configuration folder and the program folder's
// last name.
QString settingsFolder(const TempEnv& env) { return env.env.configDir + "/Tools"; }
QString adjustmentsPath(const TempEnv& env) {
  return settingsFolder(env) + "/" + adjustmentsFileName("jxtally");
}

std::unique_ptr<RecordingPrinter> twoPrinters(const QString& current) {
  auto p = std::make_unique<RecordingPrinter>();
  p->names = QStringList{"Test Printer", "経理部 2F = A3"};
  p->current = current;
  return p;
}

// The print icon, with the printer dialog answered: `printer` chosen, then 印刷開始 or キャンセル.
void printThrough(Form1& form, const QString& printer, bool start) {
  setModalHook([printer, start](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    if (!printer.isEmpty()) dialog->ComboPrt->setCurrentIndex(dialog->ComboPrt->findText(printer));
    QTest::mouseClick(dialog->CommandPrt[start ? 0 : 1], Qt::LeftButton);
  });
  QTest::mousePress(form.CommandOption[4], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[4], Qt::LeftButton);
  setModalHook(nullptr);
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

}  // namespace

class TestAdjustments : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { setModalHook(nullptr); }
  void fileFormat();
  void damagedFile_data();
  void damagedFile();
  void followsThePrinter();
  void printerTheDialogSelects_data();
  void printerTheDialogSelects();
  void shownForTheRememberedPrinter();
  void twoWindowsKeepEachOthersValues();
  void twoProcessesKeepEachOthersValues();
  void failedSaveToldOnce();
  void neverWrittenThroughALink();
  void continueNumbering_data();
  void continueNumbering();
  void continueNumberingRemembered();
};

// Names with blanks, "=", "%" and Japanese come back as they were; unknown keys are kept.
void TestAdjustments::fileFormat() {
  UserPrintSettings s;
  s.printers.insert("jxtest-a", {"1.5", "-2"});
  s.printers.insert("経理部 2F = A3", {"-.5", "12"});
  s.printers.insert("100% #1", {"0", "3"});
  s.continueNumbering = true;
  s.otherLines << "later-key = something";
  const QByteArray bytes = formatUserPrintSettings(s);
  QVERIFY(bytes.contains("continue-numbering = 1\n"));
  QVERIFY(bytes.contains("printer.jxtest-a = 1.5 -2\n"));
  // One printer a line, its name escaped: the line's own "=" and blanks stay unambiguous.
  QVERIFY(bytes.contains("printer.%E7%B5%8C%E7%90%86%E9%83%A8%202F%20%3D%20A3 = -.5 12\n"));
  QVERIFY(bytes.contains("printer.100%25%20%231 = 0 3\n"));
  const UserPrintSettings back = parseUserPrintSettings(bytes);
  QCOMPARE(back.printers, s.printers);
  QCOMPARE(back.continueNumbering, true);
  QCOMPARE(back.otherLines, s.otherLines);
  // CR LF line ends read the same.
  QCOMPARE(parseUserPrintSettings(QByteArray(bytes).replace("\n", "\r\n")).printers, s.printers);

  // The file says what its values mean.
  QVERIFY(bytes.contains("adjustments-version = 2\n"));
  QCOMPARE(back.version, 2);

  // A file of before the version line: its values are read as they are, and it is written
  // back with the line, once.
  const QByteArray old = "continue-numbering = 0\nprinter.jxtest-a = 1.5 -2\n";
  const UserPrintSettings read = parseUserPrintSettings(old);
  QCOMPARE(read.version, 1);
  QCOMPARE(read.printers.value("jxtest-a"), (PrinterAdjustment{"1.5", "-2"}));
  QVERIFY(read.otherLines.isEmpty());
  const QByteArray rewritten = formatUserPrintSettings(read);
  QCOMPARE(rewritten.count("adjustments-version"), 1);
  QCOMPARE(parseUserPrintSettings(rewritten).version, 2);
  QCOMPARE(parseUserPrintSettings(rewritten).printers, read.printers);
}

// Whatever the file holds, the window starts: values it cannot take are zeros, no message.
void TestAdjustments::damagedFile_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("asFolder");
  QTest::addColumn<QString>("up");
  QTest::addColumn<QString>("right");
  QTest::newRow("sound") << QByteArray("printer.Test%20Printer = 1 -2\n") << false << "1" << "-2";
  QTest::newRow("empty") << QByteArray() << false << "0" << "0";
  QTest::newRow("not UTF-8") << QByteArray("printer.Test%20Printer = 1 2\n\xff\xfe\x80\n") << false
                             << "0" << "0";
  QTest::newRow("binary") << QByteArray("printer.Test%20Printer = 1 2\n\0\0\x01", 33) << false
                          << "0" << "0";
  QTest::newRow("one value") << QByteArray("printer.Test%20Printer = 5\n") << false << "0" << "0";
  QTest::newRow("too long for the box") << QByteArray("printer.Test%20Printer = 1234 5\n") << false
                                        << "0" << "5";
  QTest::newRow("not a number") << QByteArray("printer.Test%20Printer = abc -1\n") << false << "0"
                                << "-1";
  QTest::newRow("no equals sign") << QByteArray("printer.Test%20Printer 1 2\n") << false << "0"
                                  << "0";
  QTest::newRow("cut off") << QByteArray("printer.Test%20Printer = 1 2\nprinter.Test%20Prin") << false
                           << "1" << "2";
  QTest::newRow("a folder at the path") << QByteArray() << true << "0" << "0";
}

void TestAdjustments::damagedFile() {
  QFETCH(QByteArray, bytes);
  QFETCH(bool, asFolder);
  QFETCH(QString, up);
  QFETCH(QString, right);
  TempEnv env;
  if (asFolder)
    QVERIFY(QDir().mkpath(adjustmentsPath(env)));
  else
    writeBytes(adjustmentsPath(env), bytes);
  ScriptedMessageBoxes boxes;
  Form1 form(env.env, std::make_unique<RecordingPrinter>());
  QCOMPARE(form.TextIchi[0]->text(), up);
  QCOMPARE(form.TextIchi[1]->text(), right);
  QVERIFY(!form.CheckContinue->isChecked());
  QVERIFY(boxes.shown.isEmpty());
  // Starting wrote nothing over it.
  if (!asFolder) QCOMPARE(fileBytes(adjustmentsPath(env)), bytes);
  if (asFolder) return;
  // The next change writes a sound file.
  form.TextIchi[1]->setText("4");
  QCOMPARE(parseUserPrintSettings(fileBytes(adjustmentsPath(env))).printers.value("Test Printer"),
           (PrinterAdjustment{up, "4"}));
  QVERIFY(boxes.shown.isEmpty());
}

// Two printers with their own values: the printer dialog switches the boxes, a new window on
// the same folders restores them, and the printer settings file keeps its five lines.
void TestAdjustments::followsThePrinter() {
  TempEnv env;
  ScriptedMessageBoxes boxes;
  const QString second = "経理部 2F = A3";
  {
    std::unique_ptr<RecordingPrinter> owned = twoPrinters("Test Printer");
    RecordingPrinter& rec = *owned;
    Form1 form(env.env, std::move(owned));
    QCOMPARE(form.LabelIchiPrt->text(), QString("プリンタ：Test Printer"));
    QCOMPARE(form.TextIchi[0]->text(), QString("0"));
    QVERIFY(!QFileInfo::exists(adjustmentsPath(env)));  // nothing changed, nothing written
    form.TextIchi[0]->setText("1");
    form.TextIchi[1]->setText("-2");

    // The dialog makes the second printer current: its values, none yet.
    printThrough(form, second, false);
    QCOMPARE(form.printer().deviceName(), second);
    QCOMPARE(form.LabelIchiPrt->toolTip(), "プリンタ：" + second);
    QCOMPARE(form.TextIchi[0]->text(), QString("0"));
    QCOMPARE(form.TextIchi[1]->text(), QString("0"));
    form.TextIchi[0]->setText("3");
    form.TextIchi[1]->setText(".5");

    // And back.
    printThrough(form, "Test Printer", false);
    QCOMPARE(form.TextIchi[0]->text(), QString("1"));
    QCOMPARE(form.TextIchi[1]->text(), QString("-2"));
    QCOMPARE(form.LabelIchiPrt->text(), QString("プリンタ：Test Printer"));

    // The run uses the values of the printer it prints on.
    printThrough(form, second, true);
    // A4 under Auto-1: CurrentX = X - 3 + R, CurrentY = Y + U - 3.
    QVERIFY(rec.calls.contains("CurrentX 97.5"));
    QVERIFY(rec.calls.contains("CurrentY 100"));
  }
  // The printer settings file is the dialog's own, line for line.
  const QByteArray prt = fileBytes(settingsFolder(env) + "/jxprtjxtally");
  QVERIFY(prt.endsWith("\r\n000 Auto-1\r\n\r\n\r\n\r\n"));
  QCOMPARE(prt.count("\r\n"), 5);
  QVERIFY(!prt.contains("printer."));

  // A restart: the values of the printer the dialog will select, the remembered one, whatever
  // the system's default.
  for (const QString& current : {QStringLiteral("Test Printer"), second}) {
    Form1 form(env.env, twoPrinters(current));
    QCOMPARE(form.TextIchi[0]->text(), QString("3"));
    QCOMPARE(form.TextIchi[1]->text(), QString(".5"));
    QCOMPARE(form.LabelIchiPrt->toolTip(), "プリンタ：" + second);
  }
  // Without a remembered printer: the current one's.
  QVERIFY(QFile::remove(settingsFolder(env) + "/jxprtjxtally"));
  {
    Form1 form(env.env, twoPrinters("Test Printer"));
    QCOMPARE(form.TextIchi[0]->text(), QString("1"));
    QCOMPARE(form.TextIchi[1]->text(), QString("-2"));
    QCOMPARE(form.LabelIchiPrt->toolTip(), QString("プリンタ：Test Printer"));
  }
  // A damaged file: zeros for both.
  writeBytes(adjustmentsPath(env), QByteArray("\xff\xfe garbage \x00\x01", 14));
  {
    Form1 form(env.env, twoPrinters(second));
    QCOMPARE(form.TextIchi[0]->text(), QString("0"));
    QCOMPARE(form.TextIchi[1]->text(), QString("0"));
  }
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
}

void TestAdjustments::printerTheDialogSelects_data() {
  QTest::addColumn<QByteArray>("file");  // the printer settings file; "-" none
  QTest::addColumn<QString>("current");
  QTest::addColumn<QString>("selected");
  QTest::newRow("no file: the current one") << QByteArray("-") << "A" << "A";
  QTest::newRow("remembered, installed") << QByteArray("B\r\n000 Auto-2\r\n\r\n\r\n\r\n") << "A" << "B";
  QTest::newRow("remembered, gone") << QByteArray("Gone\r\n000 Auto-1\r\n") << "A" << "A";
  // No default printer: none is selected that nobody named, only the PDF entry.
  QTest::newRow("remembered, gone, no current") << QByteArray("Gone\r\n") << "" << QString(kPdfPrinterName);
  QTest::newRow("quoted name with a comma") << QByteArray("\"B,2F\"\r\n") << "A" << "B,2F";
  QTest::newRow("name with a comma, unquoted") << QByteArray("B,2F\r\n") << "A" << "B";
  QTest::newRow("case counts") << QByteArray("b\r\n") << "A" << "A";
  QTest::newRow("empty file") << QByteArray("") << "A" << "A";
}

void TestAdjustments::printerTheDialogSelects() {
  QFETCH(QByteArray, file);
  QFETCH(QString, current);
  QFETCH(QString, selected);
  QTemporaryDir dir;
  const QString path = dir.filePath("jxprtjxtally");
  if (file != "-") writeBytes(path, file);
  RecordingPrinter printer;
  printer.names = {"A", "B", "B,2F"};
  printer.current = current;
  // The bare collection has no PDF entry: nothing is selected there.
  QCOMPARE(jx::printerTheDialogSelects(path, printer), selected == kPdfPrinterName ? QString() : selected);

  // The dialog itself, loaded afterwards, selects the same printer.
  TempEnv env;
  if (file != "-") writeBytes(settingsFolder(env) + "/jxprtjxtally", file);
  auto owned = std::make_unique<RecordingPrinter>();
  owned->names = printer.names;
  owned->current = current;
  ScriptedMessageBoxes boxes;
  Form1 form(env.env, std::move(owned));
  QCOMPARE(form.LabelIchiPrt->toolTip(), "プリンタ：" + selected);
  QCOMPARE(form.printerDialog().ComboPrt->currentText(), selected);
}

// A printer chosen and the dialog cancelled, an adjustment typed, a restart: the panel shows
// and edits that printer's values, and the default printer's calibrated line stays.
void TestAdjustments::shownForTheRememberedPrinter() {
  TempEnv env;
  ScriptedMessageBoxes boxes;
  writeBytes(adjustmentsPath(env), "printer.Test%20Printer = -3 0\n");
  const QString second = "経理部 2F = A3";
  {
    Form1 form(env.env, twoPrinters("Test Printer"));
    QCOMPARE(form.TextIchi[0]->text(), QString("-3"));
    printThrough(form, second, false);
    form.TextIchi[0]->setText("2");
  }
  QVERIFY(fileBytes(adjustmentsPath(env)).contains("printer.%E7%B5%8C%E7%90%86%E9%83%A8%202F%20%3D%20A3 = 2 0\n"));
  {
    Form1 form(env.env, twoPrinters("Test Printer"));
    // Told without loading the printer dialog.
    QVERIFY(form.findChildren<FormPrt*>().isEmpty());
    QCOMPARE(form.LabelIchiPrt->toolTip(), "プリンタ：" + second);
    QCOMPARE(form.TextIchi[0]->text(), QString("2"));
    QCOMPARE(form.TextIchi[1]->text(), QString("0"));
    form.TextIchi[1]->setText("1");
  }
  const UserPrintSettings saved = parseUserPrintSettings(fileBytes(adjustmentsPath(env)));
  QCOMPARE(saved.printers.value("Test Printer"), (PrinterAdjustment{"-3", "0"}));
  QCOMPARE(saved.printers.value(second), (PrinterAdjustment{"2", "1"}));
  QVERIFY(boxes.shown.isEmpty());
}

// Two windows of one user: each changes only its own printer's line.
void TestAdjustments::twoWindowsKeepEachOthersValues() {
  TempEnv env;
  ScriptedMessageBoxes boxes;
  auto three = [](const QString& current) {
    auto p = std::make_unique<RecordingPrinter>();
    p->names = {"jxtest-a", "jxtest-b", "jxtest-c"};
    p->current = current;
    return p;
  };
  Form1 a(env.env, three("jxtest-b"));
  Form1 b(env.env, three("jxtest-c"));
  b.TextIchi[0]->setText("4");
  a.TextIchi[0]->setText("1");
  a.CheckContinue->setChecked(true);
  b.TextIchi[1]->setText("-5");
  UserPrintSettings saved = parseUserPrintSettings(fileBytes(adjustmentsPath(env)));
  QCOMPARE(saved.printers.value("jxtest-b"), (PrinterAdjustment{"1", "0"}));
  QCOMPARE(saved.printers.value("jxtest-c"), (PrinterAdjustment{"4", "-5"}));
  QVERIFY(saved.continueNumbering);

  // A window that turns to a printer another window has changed shows that window's values.
  printThrough(a, "jxtest-c", false);
  QCOMPARE(a.TextIchi[0]->text(), QString("4"));
  QCOMPARE(a.TextIchi[1]->text(), QString("-5"));
  QVERIFY(boxes.shown.isEmpty());
}

// Processes writing the same file at the same time: every one's line is there at the end.
void TestAdjustments::twoProcessesKeepEachOthersValues() {
  QTemporaryDir dir;
  const QString path = dir.filePath("jxtally-adjustments.txt");
  constexpr int kChildren = 4, kRounds = 100;
  QList<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
      for (int r = 1; r <= kRounds; ++r) {
        QString reason;
        const bool ok = updateOwnFile(path, 256 * 1024, [&](const std::optional<QByteArray>& now) {
          UserPrintSettings s = now ? parseUserPrintSettings(*now) : UserPrintSettings();
          s.printers.insert(QStringLiteral("p%1").arg(c), {QString::number(r % 100), QString::number(c)});
          return std::optional<QByteArray>(formatUserPrintSettings(s));
        }, &reason);
        if (!ok) ::_exit(2);
      }
      ::_exit(0);
    }
    children << pid;
  }
  for (pid_t pid : children) {
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const UserPrintSettings saved = parseUserPrintSettings(fileBytes(path));
  QCOMPARE(saved.printers.size(), kChildren);
  for (int c = 0; c < kChildren; ++c)
    QCOMPARE(saved.printers.value(QStringLiteral("p%1").arg(c)),
             (PrinterAdjustment{QString::number(kRounds % 100), QString::number(c)}));
  // Nothing of the saves is left beside the file.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"jxtally-adjustments.txt"}));
}

// A file that cannot be written is told once, not at every key; the values stay in the boxes.
void TestAdjustments::failedSaveToldOnce() {
  TempEnv env;
  QVERIFY(QDir().mkpath(adjustmentsPath(env)));  // a folder where the file goes
  ScriptedMessageBoxes boxes;
  Form1 form(env.env, std::make_unique<RecordingPrinter>());
  form.TextIchi[0]->setText("1");
  form.TextIchi[0]->setText("12");
  form.TextIchi[1]->setText("3");
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY(boxes.shown[0].text.startsWith("印刷位置調節の値を保存できませんでした。"));
  QCOMPARE(boxes.shown[0].title, QString("ペルノア"));
  QCOMPARE(form.TextIchi[0]->text(), QString("12"));
  QVERIFY(QFileInfo(adjustmentsPath(env)).isDir());
}

// A link at the file's path: the values are not saved through it, its target stays as it was,
// and the user is told which file it is.
void TestAdjustments::neverWrittenThroughALink() {
  TempEnv env;
  QVERIFY(QDir().mkpath(settingsFolder(env)));
  const QString target = env.path("other-file");
  {
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("the user's own text\n");
  }
  QVERIFY(QFile::link(target, adjustmentsPath(env)));
  ScriptedMessageBoxes boxes;
  Form1 form(env.env, std::make_unique<RecordingPrinter>());
  form.TextIchi[0]->setText("2");
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.contains(adjustmentsPath(env)), qPrintable(boxes.shown[0].text));
  QVERIFY(boxes.shown[0].text.contains("リンク"));
  QVERIFY(QFileInfo(adjustmentsPath(env)).isSymLink());
  QFile f(target);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), QByteArray("the user's own text\n"));
}

void TestAdjustments::continueNumbering_data() {
  QTest::addColumn<bool>("on");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("step");
  QTest::addColumn<QString>("sheets");
  QTest::addColumn<QString>("how");  // "printed", "cancelled", "failed", "dialog cancelled"
  QTest::addColumn<QString>("after");
  QTest::addColumn<int>("messages");

  QTest::newRow("on, printed") << true << "1" << "1" << "10" << "printed" << "11" << 0;
  QTest::newRow("on, increment 5") << true << "1" << "5" << "10" << "printed" << "51" << 0;
  QTest::newRow("on, counting down") << true << "100" << "-3" << "10" << "printed" << "70" << 0;
  QTest::newRow("on, a long run") << true << "1" << "1" << "150" << "printed" << "151" << 0;
  QTest::newRow("on, run cancelled") << true << "1" << "1" << "150" << "cancelled" << "1" << 0;
  QTest::newRow("on, printer failed") << true << "1" << "1" << "10" << "failed" << "1" << 1;
  QTest::newRow("on, dialog cancelled") << true << "1" << "1" << "10" << "dialog cancelled" << "1" << 0;
  QTest::newRow("on, refused start") << true << "3e9" << "1" << "10" << "printed" << "3e9" << 1;
  QTest::newRow("off, printed") << false << "1" << "1" << "10" << "printed" << "1" << 0;
  // 999999990 + 10 has ten digits: the nine-character box cannot hold it; it is not cut.
  QTest::newRow("on, past the box") << true << "999999990" << "1" << "10" << "printed" << "999999990" << 1;
}

void TestAdjustments::continueNumbering() {
  QFETCH(bool, on);
  QFETCH(QString, start);
  QFETCH(QString, step);
  QFETCH(QString, sheets);
  QFETCH(QString, how);
  QFETCH(QString, after);
  QFETCH(int, messages);
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));
  QVERIFY(!form.CheckContinue->isChecked());  // off by default
  QCOMPARE(form.CheckContinue->text(), QString("印刷後に開始番号を進める"));
  form.CheckContinue->setChecked(on);
  form.TextStart->setText(start);
  form.TextStep->setText(step);
  form.TextMai->setText(sheets);
  if (how == "failed") printer.failAtPrint = 3;
  if (how == "cancelled") {
    printer.onPrint = [](int count) {
      if (count != 50) return;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w)) p->cancel();
    };
  }
  ScriptedMessageBoxes boxes;
  printThrough(form, QString(), how != "dialog cancelled");
  if (how == "printed" && messages == 0) QCOMPARE(printer.calls.last(), QString("EndDoc"));
  if (how == "cancelled") QCOMPARE(printer.calls.last(), QString("AbortDoc"));
  QCOMPARE(form.TextStart->text(), after);
  QCOMPARE(boxes.shown.size(), messages);
}

void TestAdjustments::continueNumberingRemembered() {
  TempEnv env;
  {
    Form1 form(env.env, std::make_unique<RecordingPrinter>());
    form.CheckContinue->setChecked(true);
    QVERIFY(fileBytes(adjustmentsPath(env)).contains("continue-numbering = 1\n"));
  }
  {
    Form1 form(env.env, std::make_unique<RecordingPrinter>());
    QVERIFY(form.CheckContinue->isChecked());
    form.CheckContinue->setChecked(false);
  }
  Form1 form(env.env, std::make_unique<RecordingPrinter>());
  QVERIFY(!form.CheckContinue->isChecked());
}

QTEST_MAIN(TestAdjustments)
#include "tst_adjustments.moc"

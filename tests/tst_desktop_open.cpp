// Layouts opened from outside the window (jxtally FILE, the file manager), and the manners of
// the two programs on the command line: --help and --version of jxtally-sendkey, and a display
// that cannot be reached.
#include <QtTest>

#include "app/form1.h"
#include "app/layouthistory.h"
#include "common/cp932.h"
#include "files/filepanel.h"
#include "files/layoutfile.h"
#include "layout/imposepanel.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <fcntl.h>
#include <unistd.h>

using namespace jx;

namespace {

QByteArray layoutBytes(const QString& start, const QString& prefix) {
  LayoutRecord r;
  r.paper = QStringLiteral("A4");
  r.start = start;
  r.prefix = prefix;
  r.sheets = QStringLiteral("7");
  return layoutFileBytes(r);
}

// Writes by the name's bytes: a CP932 name is not a QString path.
bool writeRaw(const QByteArray& path, const QByteArray& bytes) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
  ::close(fd);
  return ok;
}

QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct Run {
  int exitCode = -1;
  QString out, err;
};

Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  Run r;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

bool hasLatinWords(const QString& text) {
  // The program's own texts name options and paths in Latin letters, but say nothing in English.
  static const QRegularExpression english(QStringLiteral("\\b(could|not|connect|display|failed|plugin|abort)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
  return english.match(text).hasMatch();
}

}  // namespace

class TestDesktopOpen : public QObject {
  Q_OBJECT
 private slots:
  void outsideOpensAsCopy();
  void cp932Name();
  void insideTheFolder();
  void refused_data();
  void refused();
  void severalFiles();
  void sendkeyAnswers_data();
  void sendkeyAnswers();
  void noDisplay_data();
  void noDisplay();
};

// A layout outside the folder opens as a copy: the name box shows its name, nothing is written
// beside it, and saving puts it in the layouts folder. Closing asks nothing until it changes.
void TestDesktopOpen::outsideOpensAsCopy() {
  test::TempEnv t;
  test::ScriptedMessageBoxes boxes;
  Form1 f(t.env, std::make_unique<test::RecordingPrinter>());
  f.show();
  QTemporaryDir outside;
  const QString path = outside.filePath("封筒の番号.jxl");
  QVERIFY(writeRaw(QFile::encodeName(path), layoutBytes("3000", "F-")));
  QVERIFY(QDir(outside.path()).mkdir("封筒の番号.jxl.files"));
  QVERIFY(writeRaw(QFile::encodeName(outside.filePath("封筒の番号.jxl.files/extension.txt")), "columns = 2\nrows = 3\n"));
  const QStringList before = entries(outside.path());
  const QStringList folderBefore = entries(f.LayoutFolder);

  QVERIFY(f.openLayoutPath(QFile::encodeName(path)));
  QVERIFY(boxes.shown.isEmpty());
  QCOMPARE(f.TextStart->text(), QStringLiteral("3000"));
  QCOMPARE(f.TextHead->text(), QStringLiteral("F-"));
  QCOMPARE(f.TextMai->text(), QStringLiteral("7"));
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("封筒の番号"));
  // Its companion folder beside it is read too.
  QCOMPARE(f.imposePanel().extension().columns, 2);
  QCOMPARE(f.imposePanel().extension().rows, 3);
  QVERIFY(!f.history().isChanged());
  QCOMPARE(entries(outside.path()), before);
  QCOMPARE(entries(f.LayoutFolder), folderBefore);

  // Saved from the panel: into the layouts folder under the shown name.
  f.TextStart->setText("3100");
  f.filePanel().ShowFilePanel(9);
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("封筒の番号"));
  f.CommandOPEN[0]->click();
  QFile saved(f.LayoutFolder + "封筒の番号");
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(parseLayoutFile(saved.readAll()).values.start, QStringLiteral("3100"));
  QCOMPARE(entries(outside.path()), before);
  QFile original(path);
  QVERIFY(original.open(QIODevice::ReadOnly));
  QCOMPARE(original.readAll(), layoutBytes("3000", "F-"));
}

// A file named in CP932 (copied from the Windows program) opens by its bytes.
void TestDesktopOpen::cp932Name() {
  test::TempEnv t;
  test::ScriptedMessageBoxes boxes;
  Form1 f(t.env, std::make_unique<test::RecordingPrinter>());
  QTemporaryDir outside;
  const QByteArray name = encodeCp932(QStringLiteral("はがき"));
  QVERIFY(QString::fromUtf8(name).contains(QChar::ReplacementCharacter));  // not UTF-8
  const QByteArray path = QFile::encodeName(outside.path()) + '/' + name;
  QVERIFY(writeRaw(path, layoutBytes("77", "")));
  QVERIFY(f.openLayoutPath(path));
  QVERIFY(boxes.shown.isEmpty());
  QCOMPARE(f.TextStart->text(), QStringLiteral("77"));
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("はがき"));
}

// A file in the layouts folder is that layout, by its own name.
void TestDesktopOpen::insideTheFolder() {
  test::TempEnv t;
  test::ScriptedMessageBoxes boxes;
  Form1 f(t.env, std::make_unique<test::RecordingPrinter>());
  QVERIFY(writeRaw(QFile::encodeName(f.LayoutFolder + "stored.jxl"), layoutBytes("5", "S")));
  QVERIFY(f.openLayoutPath(QFile::encodeName(f.LayoutFolder + "stored.jxl")));
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("stored.jxl"));
  QCOMPARE(f.TextHead->text(), QStringLiteral("S"));
}

// What cannot be opened is told in the window's message, and changes nothing.
void TestDesktopOpen::refused_data() {
  QTest::addColumn<QString>("what");
  QTest::addColumn<QString>("reason");
  QTest::newRow("missing") << "missing" << "ファイルがありません";
  QTest::newRow("a folder") << "folder" << "フォルダです";
  QTest::newRow("not a layout") << "text" << "レイアウトファイルではありません";
  QTest::newRow("empty") << "empty" << "レイアウトファイルではありません";
  QTest::newRow("unreadable") << "unreadable" << "権限";
  QTest::newRow("too large") << "large" << "大きすぎます";
}

void TestDesktopOpen::refused() {
  QFETCH(QString, what);
  QFETCH(QString, reason);
  test::TempEnv t;
  test::ScriptedMessageBoxes boxes;
  Form1 f(t.env, std::make_unique<test::RecordingPrinter>());
  QTemporaryDir outside;
  const QString path = outside.filePath("target");
  if (what == "folder") QVERIFY(QDir(outside.path()).mkdir("target"));
  if (what == "text") QVERIFY(writeRaw(QFile::encodeName(path), "Dear user,\r\n1.00(FileVer.)\r\n"));
  if (what == "empty") QVERIFY(writeRaw(QFile::encodeName(path), ""));
  if (what == "large") QVERIFY(writeRaw(QFile::encodeName(path), layoutBytes("1", "") + QByteArray(2 << 20, 'x')));
  if (what == "unreadable") {
    if (::geteuid() == 0) {
      // root reads everything: a file it cannot open is one whose name ends in a folder that is a file.
      QVERIFY(writeRaw(QFile::encodeName(outside.filePath("plain")), "x"));
      reason = QStringLiteral("フォルダではありません");
    } else {
      QVERIFY(writeRaw(QFile::encodeName(path), layoutBytes("1", "")));
      QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
  }
  const QString opened = what == "unreadable" && ::geteuid() == 0 ? outside.filePath("plain/target") : path;
  f.TextStart->setText("55");
  QVERIFY(!f.openLayoutPath(QFile::encodeName(opened)));
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.contains(reason), qPrintable(boxes.shown[0].text));
  QVERIFY(boxes.shown[0].text.startsWith(QStringLiteral("target を開けません。")));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Warning);
  QCOMPARE(boxes.shown[0].title, QStringLiteral("開く"));
  QCOMPARE(f.TextStart->text(), QStringLiteral("55"));
  QCOMPARE(f.TextOPEN->text(), QString());
}

// Several files: the window says it opens only the first, and does.
void TestDesktopOpen::severalFiles() {
  test::TempEnv t;
  test::ScriptedMessageBoxes boxes;
  Form1 f(t.env, std::make_unique<test::RecordingPrinter>());
  QTemporaryDir outside;
  QVERIFY(writeRaw(QFile::encodeName(outside.filePath("one")), layoutBytes("1000", "")));
  QVERIFY(writeRaw(QFile::encodeName(outside.filePath("two")), layoutBytes("2000", "")));
  f.openFiles({QFile::encodeName(outside.filePath("one")), QFile::encodeName(outside.filePath("two")),
               QFile::encodeName(outside.filePath("three"))});
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY(boxes.shown[0].text.contains(QStringLiteral("一つしか開けません")));
  QVERIFY(boxes.shown[0].text.contains(QStringLiteral("ほかの 2 個")));
  QCOMPARE(f.TextStart->text(), QStringLiteral("1000"));
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("one"));
}

// jxtally-sendkey answers --help and --version as jxtally does: standard output, exit 0.
void TestDesktopOpen::sendkeyAnswers_data() {
  QTest::addColumn<QString>("arg");
  QTest::newRow("--help") << "--help";
  QTest::newRow("-h") << "-h";
  QTest::newRow("--version") << "--version";
}

void TestDesktopOpen::sendkeyAnswers() {
  QFETCH(QString, arg);
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const Run key = run(JX_SENDKEY_PATH, {arg}, env);
  const Run main = run(JX_PROGRAM_PATH, {arg}, env);
  QCOMPARE(key.exitCode, 0);
  QCOMPARE(main.exitCode, 0);
  QCOMPARE(key.err, QString());
  QVERIFY(!key.out.isEmpty());
  if (arg == "--version") {
    QCOMPARE(key.out, QString(main.out).replace(QStringLiteral("(jxtally)"), QStringLiteral("(jxtally-sendkey)")));
  } else {
    QVERIFY(key.out.startsWith(QStringLiteral("使い方:")));
    QVERIFY(main.out.startsWith(QStringLiteral("使い方:")));
    QVERIFY(key.out.contains(QStringLiteral("--version")));
  }
}

// No display and a display that cannot be reached: the same Japanese message, exit 1.
void TestDesktopOpen::noDisplay_data() {
  QTest::addColumn<QString>("display");
  QTest::addColumn<QStringList>("args");
  QTest::newRow("no display") << QString() << QStringList();
  QTest::newRow("unreachable display") << "free" << QStringList();
  QTest::newRow("unreachable display, a file") << "free" << QStringList{"layout"};
}

void TestDesktopOpen::noDisplay() {
  QFETCH(QString, display);
  QFETCH(QStringList, args);
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"}) env.remove(v);
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  if (display == "free") {
    // A display number no X server of this machine holds: no lock file, no socket.
    int n = 150;
    while (n < 400 && (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
                       QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))))
      ++n;
    env.insert("DISPLAY", QStringLiteral(":%1").arg(n));
  }
  const Run r = run(JX_PROGRAM_PATH, args, env);
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.startsWith(QStringLiteral("画面に接続できないため、ウィンドウを開けません。")), qPrintable(r.err));
  QVERIFY2(!hasLatinWords(r.err), qPrintable(r.err));
  QCOMPARE(r.err.count(u'\n'), 2);
  QCOMPARE(r.out, QString());
}

QTEST_MAIN(TestDesktopOpen)
#include "tst_desktop_open.moc"

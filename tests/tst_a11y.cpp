// What a screen reader is told: the windows run on a private X server with Qt's AT-SPI bridge,
// and a separate AT-SPI client (tests/a11y/dump.py, pyatspi) reads their accessible objects over
// a private accessibility bus. Every control a person can reach must have a name, the names
// are those of the captions beside the controls, and the number label and the palette cells
// tell what they show.
//
// The test starts Xvfb, two D-Bus daemons (session and accessibility) and the AT-SPI registry
// itself, and stops each of them by its process id at the end.
#include <QtTest>

#include "app/calibrationcommand.h"
#include "app/form1.h"
#include "app/modal.h"
#include "app/toolbar.h"
#include "colour/colourchooser.h"
#include "colour/formcol.h"
#include "files/filepanel.h"
#include "layout/numberlabel.h"
#include "printing/formprt.h"
#include "support/recordingprinter.h"
#include "support/tempenv.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace jx;

namespace {

// --- the private desktop -----------------------------------------------------------------

struct Desktop {
  pid_t xvfb = -1, sessionBus = -1, launcher = -1, a11yBus = -1, registry = -1;
  QString problem;
  bool missing = false;  // a package is not installed: the test is skipped, not failed
  QByteArray home;  // a temporary folder: the home and runtime folder of what runs here
};
Desktop g_desktop;

pid_t spawn(const QList<QByteArray>& argv) {
  std::vector<char*> args;
  for (const QByteArray& a : argv) args.push_back(const_cast<char*>(a.constData()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// A command's standard output.
QByteArray output(const QByteArray& cmd) {
  FILE* p = ::popen(cmd.constData(), "r");
  if (!p) return {};
  QByteArray out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, qsizetype(n));
  ::pclose(p);
  return out.trimmed();
}

// The process that owns a bus name, asked of that bus.
pid_t ownerPid(const QByteArray& bus, const QByteArray& name) {
  const QByteArray reply = output("/usr/bin/dbus-send " + bus +
                                  " --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus"
                                  " org.freedesktop.DBus.GetConnectionUnixProcessID string:" + name + " 2>/dev/null");
  return pid_t(reply.split(' ').last().toInt());
}

void stopDesktop() {
  // Each by its own process id, the X server (our child) last.
  for (pid_t* pid : {&g_desktop.registry, &g_desktop.a11yBus, &g_desktop.launcher, &g_desktop.sessionBus,
                     &g_desktop.xvfb}) {
    if (*pid <= 0) continue;
    ::kill(*pid, SIGTERM);
    if (pid == &g_desktop.xvfb) ::waitpid(*pid, nullptr, 0);
    *pid = -1;
  }
  if (!g_desktop.home.isEmpty()) QDir(QString::fromLocal8Bit(g_desktop.home)).removeRecursively();
}

// Stopped also when the test is ended from outside (a time limit, a closed pipe).
void stopOnSignal(int sig) {
  for (pid_t pid : {g_desktop.registry, g_desktop.a11yBus, g_desktop.launcher, g_desktop.sessionBus, g_desktop.xvfb})
    if (pid > 0) ::kill(pid, SIGTERM);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

bool startDesktop() {
  for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGHUP}) ::signal(sig, stopOnSignal);
  for (const char* need : {"/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/dbus-send",
                           "/usr/libexec/at-spi-bus-launcher", "/usr/libexec/at-spi2-registryd"})
    if (!QFileInfo::exists(need)) {
      g_desktop.problem = QStringLiteral("%1 is needed (at-spi2-core, dbus, xvfb)").arg(need);
      g_desktop.missing = true;
      return false;
    }
  char home[] = "/tmp/jxa11y.XXXXXX";
  if (!::mkdtemp(home)) return false;
  g_desktop.home = home;
  // The bus launcher keeps its socket in the runtime folder: ours, not the user's.
  qputenv("HOME", g_desktop.home);
  qputenv("XDG_RUNTIME_DIR", g_desktop.home);
  qputenv("XDG_CACHE_HOME", g_desktop.home + "/cache");
  int display = 90;
  while (display < 200 && (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
                           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))))
    ++display;
  const QByteArray name = ":" + QByteArray::number(display);
  g_desktop.xvfb = spawn({"/usr/bin/Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
  for (int i = 0; i < 100 && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); ++i) ::usleep(50000);
  const QList<QByteArray> bus = output("/usr/bin/dbus-daemon --session --fork --print-address=1 --print-pid=1").split('\n');
  if (g_desktop.xvfb <= 0 || bus.size() < 2) {
    g_desktop.problem = "the private X server or session bus did not start";
    return false;
  }
  g_desktop.sessionBus = pid_t(bus[1].trimmed().toInt());
  qputenv("DISPLAY", name);
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus[0].trimmed());
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  qunsetenv("WAYLAND_DISPLAY");
  qunsetenv("AT_SPI_BUS_ADDRESS");
  // The accessibility bus, started by the session bus before the program looks for it, and the
  // registry on it; their process ids asked of the buses.
  const QByteArray a11y =
      output("/usr/bin/dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress")
          .trimmed();
  g_desktop.launcher = ownerPid("--session", "org.a11y.Bus");
  if (a11y.isEmpty() || g_desktop.launcher <= 0) {
    g_desktop.problem = "the accessibility bus did not start";
    return false;
  }
  const QByteArray onA11y = "--bus=" + a11y;
  g_desktop.a11yBus = ownerPid(onA11y, "org.freedesktop.DBus");
  output("/usr/bin/dbus-send " + onA11y +
         " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.StartServiceByName"
         " string:org.a11y.atspi.Registry uint32:0");
  g_desktop.registry = ownerPid(onA11y, "org.a11y.atspi.Registry");
  if (g_desktop.registry <= 0) g_desktop.problem = "the AT-SPI registry did not start";
  return g_desktop.registry > 0;
}

// --- reading the tree --------------------------------------------------------------------

struct Node {
  int depth;
  QString role, name, description;
  QStringList states;
  QString labelledBy;
  bool showing() const { return states.contains("showing"); }
  // What a reader speaks as the control's name: a combo box names itself by its value and is
  // spoken with the caption it is labelled by.
  QString spoken() const { return role == u"combo box" ? labelledBy : name; }
  // A combo box in a group is labelled by its caption and then by the group.
  bool spokenAs(const QString& text) const {
    return spoken() == text || (role == u"combo box" && spoken().startsWith(text + u' '));
  }
};

QList<Node> dumpTree(QString* error, const QString& press = QString()) {
  QProcess p;
  p.setProgram("/usr/bin/python3");
  QStringList args{QStringLiteral(JX_FIXTURES_DIR "/../a11y/dump.py"), QString::number(QCoreApplication::applicationPid())};
  if (!press.isEmpty()) args << press;
  p.setArguments(args);
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  p.start();
  // The program answers the client's questions meanwhile: its event loop runs.
  loop.exec();
  QList<Node> nodes;
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished();
    *error = "the AT-SPI client did not finish";
    return nodes;
  }
  *error = QString::fromUtf8(p.readAllStandardError());
  if (p.exitCode() != 0 && error->isEmpty()) *error = QStringLiteral("the AT-SPI client failed");
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    if (line.isEmpty()) continue;
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    Node n{o["depth"].toInt(), o["role"].toString(), o["name"].toString(), o["description"].toString(), {},
           o["labelledBy"].toString()};
    for (const auto& s : o["states"].toArray()) n.states << s.toString();
    nodes << n;
  }
  return nodes;
}

const QStringList kInteractive = {"push button", "toggle button", "check box", "radio button", "text", "entry",
                                  "password text", "combo box", "list", "table", "table cell", "spin button",
                                  "slider", "page tab", "menu item", "list item"};

// Captions the user sees in Latin letters.
const QStringList kLatinCaptions = {"OK"};

bool hasJapanese(const QString& t) {
  for (QChar c : t)
    if (c.unicode() >= 0x3000) return true;
  return false;
}

}  // namespace

class TestA11y : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void mainWindow_data();
  void mainWindow();
  void printerDialog();
  void colourDialog();
  void iconPressedByReader();
  void calibrationDialog();

 private:
  // The showing objects of the tree, and a failure for each interactive one without a name.
  QList<Node> shownControls(const QString& where);
  void expectNamed(const QList<Node>& nodes, const QList<QPair<QString, QString>>& expected);
};

void TestA11y::initTestCase() {
  if (g_desktop.missing) QSKIP(qPrintable(g_desktop.problem));
  QVERIFY2(g_desktop.problem.isEmpty(), qPrintable(g_desktop.problem));
  QVERIFY(QFileInfo::exists("/usr/bin/python3"));
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

}

QList<Node> TestA11y::shownControls(const QString& where) {
  QString error;
  const QList<Node> nodes = dumpTree(&error);
  [&] { QVERIFY2(!nodes.isEmpty(), qPrintable(error)); }();
  QList<Node> shown;
  for (const Node& n : nodes) {
    if (!n.showing()) continue;
    shown << n;
    if (!kInteractive.contains(n.role)) continue;
    if (n.role != u"list item") qInfo().noquote() << where << "|" << n.role << "|" << n.spoken() << "|" << n.description;
    [&] { QVERIFY2(!n.spoken().trimmed().isEmpty(), qPrintable(where + ": a " + n.role + " without a name")); }();
  }
  return shown;
}

void TestA11y::expectNamed(const QList<Node>& nodes, const QList<QPair<QString, QString>>& expected) {
  for (const auto& [role, name] : expected) {
    bool found = false;
    for (const Node& n : nodes) found = found || (n.role == role && n.spokenAs(name));
    QVERIFY2(found, qPrintable(QStringLiteral("no %1 named 「%2」").arg(role, name)));
  }
}

void TestA11y::mainWindow_data() {
  QTest::addColumn<int>("panelIcon");  // -1: none
  QTest::addColumn<QList<QPair<QString, QString>>>("expected");
  using L = QList<QPair<QString, QString>>;
  QTest::newRow("main window")
      << -1
      << L{{"text", "開始番号"},      {"text", "増減"},          {"text", "枚数"},
           {"text", "頭文字"},        {"text", "座標X(mm)"},     {"text", "座標Y(mm)"},
           {"combo box", "用紙"},     {"combo box", "書体"},     {"combo box", "文字サイズ"},
           {"combo box", "桁数"},     {"check box", "太字"},     {"check box", "斜体"},
           {"check box", "下線"}, {"push button", "文字色"}, {"push button", "新規"},
           {"push button", "開く"},   {"push button", "保存"},   {"push button", "印刷"},
           {"push button", "説明書"}, {"push button", "設定"},   {"push button", "面付け・控え番号"},
           {"push button", "Quilletホームページへアクセスします"}};
  QTest::newRow("settings panel")
      << 0
      << L{{"push button", "閉じる"}, {"text", "印刷位置調節 上(-)下(+)"}, {"text", "印刷位置調節 左(-)右(+)"},
           {"check box", "レーザープリンタなど"}, {"check box", "ユーザー定義サイズ未サポートプリンタ"},
           {"push button", "位置合わせ印刷"}, {"check box", "印刷後に開始番号を進める"}};
  QTest::newRow("file panel") << 10
                              << L{{"push button", "閉じる"}, {"list", "レイアウトの一覧"}, {"push button", "削除"},
                                   {"text", "ファイル名"}, {"push button", "開く"}};
  QTest::newRow("面付け panel") << 11
                                << L{{"push button", "閉じる"}, {"text", "列"},       {"text", "行"},
                                     {"text", "横の間隔"},       {"text", "縦の間隔"}, {"combo box", "番号の順"},
                                     {"check box", "控え1"},     {"text", "控え1 X(mm)"}, {"text", "控え1 Y(mm)"},
                                     {"text", "控え2 サイズ"},   {"combo box", "種類"},   {"text", "バーコード X"}};
}

void TestA11y::mainWindow() {
  QFETCH(int, panelIcon);
  using L = QList<QPair<QString, QString>>;
  QFETCH(L, expected);
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  if (panelIcon >= 0) form.toolbar().CommandOption_MouseUp(panelIcon);
  form.TextLIchi[0]->setText("30");
  form.TextLIchi[1]->setText("40");
  form.TextHead->setText("No.");
  QTest::qWait(200);
  const QList<Node> shown = shownControls(QTest::currentDataTag());
  expectNamed(shown, expected);
  // Every name is Japanese, or a caption the user sees in Latin letters.
  for (const Node& n : shown)
    if (kInteractive.contains(n.role) && n.role != "list item" && n.role != "table cell")
      QVERIFY2(hasJapanese(n.spoken()) || kLatinCaptions.contains(n.spoken()), qPrintable(n.spoken()));
  if (panelIcon < 0) {
    // The number label tells its text and its place on the sheet.
    bool label = false;
    for (const Node& n : shown)
      label = label || (n.name == QStringLiteral("番号 ") + form.LabelNo->text() &&
                        n.description == QStringLiteral("座標X 30 mm、座標Y 40 mm"));
    QVERIFY(form.LabelNo->text().startsWith(QStringLiteral("No.0")));
    QVERIFY2(label, "the number label does not tell its text and place");
  }
}

void TestA11y::printerDialog() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QList<Node> shown;
  setModalHook([&](QWidget* d) {
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QTest::qWait(200);
    shown = shownControls("印刷");
    qobject_cast<FormPrt*>(d)->CommandPrt[1]->click();
  });
  form.toolbar().printCommand();
  setModalHook(nullptr);
  expectNamed(shown, {{"combo box", "プリンタ名"},
                      {"push button", "プロパティ"},
                      {"combo box", "用紙指定"},
                      {"push button", "プレビュー"},
                      {"text", "印刷部数"},
                      {"push button", "印刷部数を増やす"},
                      {"push button", "印刷部数を減らす"},
                      {"push button", "印刷開始"},
                      {"push button", "キャンセル"}});
}

// The palette's 63 cells each by their colour; the boxes by red, green and blue.
void TestA11y::colourDialog() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QList<Node> shown;
  setModalHook([&](QWidget* d) {
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QTest::qWait(200);
    shown = shownControls("色の変更");
    qobject_cast<FormCol*>(d)->Command1[1]->click();
  });
  form.CommandCol->click();
  setModalHook(nullptr);
  expectNamed(shown, {{"table", "色の一覧"},
                      {"push button", "キャンセル"},
                      {"text", "赤"},
                      {"text", "緑"},
                      {"text", "青"},
                      {"check box", "ECOプリント"},
                      {"push button", "OK"},
                      {"table cell", "黒（赤 0、緑 0、青 0）"},
                      {"table cell", "白（赤 255、緑 255、青 255）"},
                      {"table cell", "赤（赤 255、緑 0、青 0）"},
                      {"table cell", "青（赤 192、緑 192、青 255）"}});
  QSet<QString> cells;
  for (const Node& n : shown)
    if (n.role == "table cell") cells.insert(n.name);
  QCOMPARE(cells.size(), 63);  // one name per colour, none alike
}

// A reader presses an icon by its press action: the icon's command runs.
void TestA11y::iconPressedByReader() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QVERIFY(!form.PictureOption->isVisible());
  QString error;
  dumpTree(&error, QStringLiteral("設定"));
  QVERIFY2(error.isEmpty(), qPrintable(error));
  QTRY_VERIFY(form.PictureOption->isVisible());
}

// The calibration dialog: its two lengths by their captions.
void TestA11y::calibrationDialog() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  FormCalib d(&form);
  d.show();
  QVERIFY(QTest::qWaitForWindowExposed(&d));
  QTest::qWait(200);
  const QList<Node> shown = shownControls("位置合わせ");
  expectNamed(shown, {{"spin button", "左端から"}, {"spin button", "上端から"}, {"push button", "OK"},
                      {"push button", "キャンセル"}});
}

int main(int argc, char** argv) {
  const bool up = startDesktop();
  if (!up && g_desktop.problem.isEmpty()) g_desktop.problem = "the AT-SPI registry did not start";
  if (!up) qputenv("QT_QPA_PLATFORM", "offscreen");
  int rc;
  {
    QApplication app(argc, argv);
    TestA11y test;
    rc = QTest::qExec(&test, argc, argv);
  }
  stopDesktop();
  return rc;
}

#include "tst_a11y.moc"

#include <QtTest>

#include "app/form1.h"
#include "app/startup.h"
#include "common/cp932.h"
#include "common/japanesereason.h"
#include "files/filepanel.h"
#include "files/layoutfile.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A small file system mounted at a folder of the test, filled and then made read-only, as a
// drive root the program cannot write. Unmounted when it goes.
class ReadOnlyRoot {
 public:
  explicit ReadOnlyRoot(const QString& path) : path_(QFile::encodeName(path)) {
    mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", 0, "size=256k,mode=0755") == 0;
  }
  ~ReadOnlyRoot() {
    if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool makeReadOnly() {
    return ::mount("tmpfs", path_.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k,mode=0755") == 0;
  }

 private:
  QByteArray path_;
  bool mounted_ = false;
};

}  // namespace

using namespace jx;

class TestStartup : public QObject {
  Q_OBJECT
 private slots:
  void windowsRules_data();
  void windowsRules();
  void linuxRules_data();
  void linuxRules();
  void versionCaption_data();
  void versionCaption();
  void firstAndSecondStart();
  void redirect_data();
  void redirect();
  void layoutsRootNotWritable();
  void configFolderCannotBeCreated();
  void existingFolderOnReadOnlyRoot();
  void missingFolderOnReadOnlyRoot();
  void rootRunNeverCreatesInTheSystemRoot();
  void folderAtTheRootForAnotherUser_data();
  void folderAtTheRootForAnotherUser();
  void genericFolderTakesOverItsSettings();
};

// The rules on Windows paths: drive root = first three characters, separator "\".
void TestStartup::windowsRules_data() {
  QTest::addColumn<QString>("programDir");
  QTest::addColumn<QString>("redirect");  // bytes of jxpath.txt; "-" for no file
  QTest::addColumn<QStringList>("existing");
  QTest::addColumn<QString>("layoutFolder");
  QTest::addColumn<QString>("settingsFolder");
  const QString data = QStringLiteral("ペルノア_Data\\");
  QTest::newRow("no redirect") << "D:\\Apps\\Tools" << "-" << QStringList{} << "D:\\" + data
                               << "C:\\AppData\\Tools";
  QTest::newRow("drive root") << "D:\\" << "-" << QStringList{} << "D:\\" + data << "C:\\AppData\\";
  QTest::newRow("redirect with separator") << "D:\\Apps\\Tools" << "E:\\Work\\\r\n" << QStringList{"E:\\Work\\"}
                                           << "E:\\Work\\" + data << "C:\\AppData\\Tools";
  QTest::newRow("redirect without separator") << "D:\\Apps\\Tools" << "E:\\Work" << QStringList{"E:\\Work"}
                                              << "E:\\Work" + data << "C:\\AppData\\Tools";
  QTest::newRow("missing target") << "D:\\Apps\\Tools" << "E:\\Gone\\" << QStringList{} << "D:\\" + data
                                  << "C:\\AppData\\Tools";
  QTest::newRow("comma ends the item") << "D:\\Apps\\Tools" << "E:\\A,B\\" << QStringList{"E:\\A"}
                                       << "E:\\A" + data << "C:\\AppData\\Tools";
  QTest::newRow("quoted item keeps the comma") << "D:\\Apps\\Tools" << "\"E:\\A,B\\\"" << QStringList{"E:\\A,B\\"}
                                               << "E:\\A,B\\" + data << "C:\\AppData\\Tools";
  QTest::newRow("only the first item counts") << "D:\\Apps\\Tools" << "E:\\One\\,E:\\Two\\\r\nE:\\Three\\"
                                              << QStringList{"E:\\One\\", "E:\\Two\\", "E:\\Three\\"}
                                              << "E:\\One\\" + data << "C:\\AppData\\Tools";
  QTest::newRow("empty file") << "D:\\Apps\\Tools" << "" << QStringList{""} << "D:\\" + data
                              << "C:\\AppData\\Tools";
  QTest::newRow("generic folder bin") << "D:\\Apps\\bin" << "-" << QStringList{} << "D:\\" + data
                                      << "C:\\AppData\\jxtally";
}

void TestStartup::windowsRules() {
  QFETCH(QString, programDir);
  QFETCH(QString, redirect);
  QFETCH(QStringList, existing);
  QFETCH(QString, layoutFolder);
  QFETCH(QString, settingsFolder);
  const QString driveRoot = programDir.left(3);
  std::optional<QString> item;
  if (redirect != "-") item = redirectItem(encodeCp932(redirect));
  const QString root = layoutsRoot(driveRoot, item, [&](const QString& p) { return existing.contains(p); });
  QCOMPARE(layoutFolderFor(root, u'\\'), layoutFolder);
  QCOMPARE(userSettingsFolderFor("C:\\AppData", programDir, u'\\'), settingsFolder);
}

void TestStartup::linuxRules_data() {
  QTest::addColumn<QString>("programDir");
  QTest::addColumn<QString>("settingsFolder");
  QTest::addColumn<QString>("manual");
  QTest::addColumn<QString>("manualFile");  // the local file the handler is given
  QTest::newRow("folder") << "/opt/apps/Tools" << "/home/u/.config/Tools" << "/opt/apps/Tools/jxtally.htm"
                          << "/opt/apps/Tools/jxtally.htm";
  QTest::newRow("root") << "/" << "/home/u/.config/" << "//jxtally.htm" << "/jxtally.htm";
  // Generic folders name no program: the settings folder is the program's own name.
  QTest::newRow("usr bin") << "/usr/bin" << "/home/u/.config/jxtally" << "/usr/bin/jxtally.htm"
                           << "/usr/bin/jxtally.htm";
  QTest::newRow("local sbin") << "/usr/local/sbin" << "/home/u/.config/jxtally" << "/usr/local/sbin/jxtally.htm"
                              << "/usr/local/sbin/jxtally.htm";
  QTest::newRow("a build's src") << "/home/u/jxtally/build/src" << "/home/u/.config/jxtally"
                                 << "/home/u/jxtally/build/src/jxtally.htm"
                                 << "/home/u/jxtally/build/src/jxtally.htm";
  QTest::newRow("build") << "/home/u/w/Build" << "/home/u/.config/jxtally" << "/home/u/w/Build/jxtally.htm"
                         << "/home/u/w/Build/jxtally.htm";
  QTest::newRow("bin within a name stays") << "/opt/binder" << "/home/u/.config/binder"
                                           << "/opt/binder/jxtally.htm" << "/opt/binder/jxtally.htm";
}

void TestStartup::linuxRules() {
  QFETCH(QString, programDir);
  QFETCH(QString, settingsFolder);
  QFETCH(QString, manual);
  QFETCH(QString, manualFile);
  QCOMPARE(userSettingsFolderFor("/home/u/.config", programDir, u'/'), settingsFolder);
  QCOMPARE(manualPathFor(programDir, u'/'), manual);
  // Two separators in a row still name the file in the program folder, not a host.
  const QUrl url = manualUrlFor(manual);
  QVERIFY(url.isLocalFile());
  QCOMPARE(url.host(), QString());
  QCOMPARE(url.toLocalFile(), manualFile);
  QCOMPARE(layoutFolderFor("/srv/work/", u'/'), QStringLiteral("/srv/work/ペルノア_Data/"));
  // The drive root of a Windows program in a drive root keeps both separators.
  QCOMPARE(manualPathFor("D:\\", u'\\'), QStringLiteral("D:\\\\jxtally.htm"));
}

void TestStartup::versionCaption_data() {
  QTest::addColumn<int>("major");
  QTest::addColumn<int>("minor");
  QTest::addColumn<QString>("caption");
  QTest::newRow("4.02") << 4 << 2 << "Ver. 4.02     ";
  QTest::newRow("minor 5") << 4 << 5 << "Ver. 4.05     ";
  QTest::newRow("minor 10") << 4 << 10 << "Ver. 4.10     ";
  QTest::newRow("minor 123") << 1 << 123 << "Ver. 1.123     ";
}

void TestStartup::versionCaption() {
  QFETCH(int, major);
  QFETCH(int, minor);
  QFETCH(QString, caption);
  QCOMPARE(jx::versionCaption(major, minor), caption);
}

void TestStartup::firstAndSecondStart() {
  test::TempEnv t;
  const QString layouts = t.env.driveRoot + "ペルノア_Data/";
  {
    Form1 form(t.env);
    QCOMPARE(form.LayoutFolder, layouts);
    QCOMPARE(form.LabelOPEN->text(), layouts);
    QCOMPARE(form.UserSettingsFolder, t.env.configDir + "/Tools");
    QVERIFY(QFileInfo(layouts).isDir());
    QVERIFY(QFileInfo(form.UserSettingsFolder).isDir());
    QCOMPARE(form.LabelVVer[0]->text(),
             jx::versionCaption(JX_VERSION_MAJOR, JX_VERSION_MINOR));
    QVERIFY(form.LabelVVer[0]->text().endsWith("     "));
    QVERIFY(form.LabelVVer[0]->alignment() & Qt::AlignRight);
    // Nothing is written into the folders at start-up.
    QVERIFY(QDir(layouts).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }
  // A file left in the folder is used unchanged at the next start.
  QFile keep(layouts + "mine");
  QVERIFY(keep.open(QIODevice::WriteOnly));
  keep.write("x");
  keep.close();
  Form1 again(t.env);
  QCOMPARE(again.LayoutFolder, layouts);
  QVERIFY(QFileInfo::exists(layouts + "mine"));
}

// Redirect files on disk. "@target" in the content stands for an existing folder's path.
void TestStartup::redirect_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<bool>("redirected");
  QTest::newRow("target with separator") << QByteArray("@target/\r\n") << true;
  QTest::newRow("quoted") << QByteArray("  \"@target/\" , more") << true;
  QTest::newRow("target missing") << QByteArray("@target/gone/\r\n") << false;
  QTest::newRow("empty") << QByteArray() << false;
  QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x81\x9f\x00\r\n", 7) << false;
  QTest::newRow("unclosed quote") << QByteArray("\"@target/") << true;
  QTest::newRow("relative path") << QByteArray("target/\r\n") << false;
  QTest::newRow("enormous line") << QByteArray(1 << 22, 'A') << false;
}

void TestStartup::redirect() {
  QFETCH(QByteArray, content);
  QFETCH(bool, redirected);
  test::TempEnv t;
  QDir().mkpath(t.path("elsewhere/target"));
  const QByteArray target = t.path("elsewhere/target").toUtf8();
  content.replace("@target", target);
  QFile f(t.env.driveRoot + "jxpath.txt");
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(content);
  f.close();
  Form1 form(t.env);
  const QString expected = redirected ? QString::fromUtf8(target) + "/ペルノア_Data/" : t.env.driveRoot + "ペルノア_Data/";
  QCOMPARE(form.LayoutFolder, expected);
  QVERIFY(QFileInfo(expected).isDir());
  if (!redirected) QVERIFY(!QFileInfo::exists(t.path("elsewhere/target/ペルノア_Data")));
}

void TestStartup::layoutsRootNotWritable() {
  test::TempEnv t;
  // Something that is no folder stands where the layouts folder would be; a FIFO stands in
  // for the redirect file (not an ordinary file, so it is not read and nothing blocks).
  QFile block(t.env.driveRoot + "ペルノア_Data");
  QVERIFY(block.open(QIODevice::WriteOnly));
  block.close();
  QVERIFY(mkfifo(QFile::encodeName(t.env.driveRoot + "jxpath.txt").constData(), 0600) == 0);
  Form1 form(t.env);
  QCOMPARE(form.LayoutFolder, t.env.dataDir + "/ペルノア_Data/");
  QVERIFY(QFileInfo(form.LayoutFolder).isDir());
  QVERIFY(QFileInfo(t.env.driveRoot + "ペルノア_Data").isFile());
}

void TestStartup::configFolderCannotBeCreated() {
  test::TempEnv t;
  QFile blocker(t.path("home/cfgfile"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  t.env.configDir = t.path("home/cfgfile/sub");
  Form1 form(t.env);
  QCOMPARE(form.UserSettingsFolder, t.env.configDir + "/Tools");
  QVERIFY(!QFileInfo::exists(form.UserSettingsFolder));
  QCOMPARE(form.LayoutFolder, t.env.driveRoot + "ペルノア_Data/");
}

// A layouts folder at the root that this user cannot write (a read-only medium) is not used:
// the user's own folder is, where saves work; the files there are left as they are.
void TestStartup::existingFolderOnReadOnlyRoot() {
  test::TempEnv t;
  test::ScriptedMessageBoxes boxes;
  ReadOnlyRoot root(t.env.driveRoot);
  if (!root.mounted()) QSKIP("mounting a file system needs root");
  QVERIFY(QDir().mkdir(t.env.driveRoot + "ペルノア_Data"));
  LayoutRecord record;
  record.prefix = "Mine-";
  {
    QFile f(t.env.driveRoot + "ペルノア_Data/mine");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(layoutFileBytes(record));
  }
  QVERIFY(root.makeReadOnly());
  Form1 form(t.env);
  QCOMPARE(form.LayoutFolder, t.env.dataDir + "/ペルノア_Data/");
  form.filePanel().ShowFilePanel(9);
  form.TextOPEN->setText("new");
  QTest::mouseClick(form.CommandOPEN[0], Qt::LeftButton);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QVERIFY(QFileInfo(t.env.dataDir + "/ペルノア_Data/new").isFile());
  QCOMPARE(QDir(t.env.driveRoot + "ペルノア_Data").entryList(QDir::Files), QStringList({"mine"}));
}

// The program on the system's root file system, run as root: no folder is made at its root
// (every other user would find it and could not save into it); root's own data folder is used.
// A folder an administrator made there for everyone is used.
void TestStartup::rootRunNeverCreatesInTheSystemRoot() {
  test::TempEnv t;
  t.env.systemRoot = t.env.driveRoot;
  {
    Form1 form(t.env);
    QCOMPARE(form.LayoutFolder, t.env.dataDir + "/ペルノア_Data/");
    QVERIFY(!QFileInfo::exists(t.env.driveRoot + "ペルノア_Data"));
  }
  QVERIFY(QDir().mkdir(t.env.driveRoot + "ペルノア_Data"));
  QVERIFY(QFile::setPermissions(t.env.driveRoot + "ペルノア_Data", QFileDevice::Permissions(0x7777)));
  Form1 form(t.env);
  QCOMPARE(form.LayoutFolder, t.env.driveRoot + "ペルノア_Data/");
}

// What an ordinary user gets, given the mode of a layouts folder that root made at the root.
void TestStartup::folderAtTheRootForAnotherUser_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("shared");
  QTest::newRow("0755, as a run as root makes it") << 0755 << false;
  QTest::newRow("0700") << 0700 << false;
  QTest::newRow("1777, made for everyone") << 01777 << true;
  QTest::newRow("0777") << 0777 << true;
}

void TestStartup::folderAtTheRootForAnotherUser() {
  QFETCH(int, mode);
  QFETCH(bool, shared);
  if (::geteuid() != 0) QSKIP("another user's view needs root to take it");
  test::TempEnv t;
  // The user "nobody" with a data folder of its own.
  const uid_t nobody = 65534;
  QVERIFY(::chmod(QFile::encodeName(t.dir.path()).constData(), 0755) == 0);
  for (const QString& p : {t.path("root"), t.path("root/apps"), t.path("root/apps/Tools"), t.path("home")})
    QVERIFY(::chmod(QFile::encodeName(p).constData(), 0755) == 0);
  for (const QString& p : {t.path("home/.config"), t.path("home/.local"), t.path("home/.local/share")})
    QVERIFY(::chown(QFile::encodeName(p).constData(), nobody, nobody) == 0);
  const QString atRoot = t.env.driveRoot + "ペルノア_Data";
  QVERIFY(QDir().mkdir(atRoot));
  QVERIFY(::chmod(QFile::encodeName(atRoot).constData(), mode_t(mode)) == 0);

  int fds[2];
  QVERIFY(::pipe(fds) == 0);
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    ::close(fds[0]);
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
    const QByteArray folder = QFile::encodeName(makeLayoutFolder(t.env, t.env.driveRoot));
    if (::write(fds[1], folder.constData(), size_t(folder.size())) != folder.size()) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  QByteArray got;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  QCOMPARE(::waitpid(child, &status, 0), child);
  QCOMPARE(WEXITSTATUS(status), 0);
  QCOMPARE(QFile::decodeName(got), shared ? atRoot + "/" : t.env.dataDir + "/ペルノア_Data/");
  if (!shared) QVERIFY(QFileInfo(t.env.dataDir + "/ペルノア_Data").isDir());
}

// A program folder of a generic name used to keep its settings in a folder of that name: they
// come over to the program's own folder once.
void TestStartup::genericFolderTakesOverItsSettings() {
  test::TempEnv t;
  QVERIFY(QDir().mkpath(t.path("root/usr/bin")));
  t.env.programDir = t.path("root/usr/bin");
  QVERIFY(QDir().mkpath(t.env.configDir + "/bin"));
  QFile old(t.env.configDir + "/bin/jxprtjxtally");
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write("jxtest-b\r\n000 Auto-2\r\n\r\n\r\n\r\n");
  old.close();
  Form1 form(t.env);
  QCOMPARE(form.UserSettingsFolder, t.env.configDir + "/jxtally");
  QFile moved(form.UserSettingsFolder + "/jxprtjxtally");
  QVERIFY(moved.open(QIODevice::ReadOnly));
  QCOMPARE(moved.readAll(), QByteArray("jxtest-b\r\n000 Auto-2\r\n\r\n\r\n\r\n"));
}

void TestStartup::missingFolderOnReadOnlyRoot() {
  test::TempEnv t;
  ReadOnlyRoot root(t.env.driveRoot);
  if (!root.mounted()) QSKIP("mounting a file system needs root");
  QVERIFY(root.makeReadOnly());
  Form1 form(t.env);
  QCOMPARE(form.LayoutFolder, t.env.dataDir + "/ペルノア_Data/");
  QVERIFY(QFileInfo(form.LayoutFolder).isDir());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

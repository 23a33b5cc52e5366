// The file panel on the real main window: layouts saved, opened and deleted through its
// controls, in temporary folders.
#include <QtTest>

#include "app/form1.h"
#include "common/boxtext.h"
#include "common/cp932.h"
#include "common/japanesereason.h"
#include "common/ownfile.h"
#include "files/filepanel.h"
#include "files/layoutfile.h"
#include "files/layoutnames.h"
#include "layout/imposepanel.h"
#include "layout/layoutcontrols.h"
#include "layout/numberlabel.h"
#include "layout/swatch.h"
#include "support/scriptedboxes.h"

#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <csignal>
#include <ftw.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/file.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace jx;
using jx::test::ScriptedMessageBoxes;

Q_DECLARE_METATYPE(jx::LayoutRecord)

namespace {

QByteArray fixture(const char* name) {
  QFile f(QStringLiteral(JX_FIXTURES_DIR "/layouts/") + QLatin1String(name));
  if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", name);
  return f.readAll();
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file named by its bytes (a CP932 name is no text of this system).
bool writeNative(const QByteArray& path, const QByteArray& bytes);

QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += encodeCp932(l) + "\r\n";
  return out;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// A main window on temporary folders.
struct Window {
  QTemporaryDir program, drive, config, data;
  StartupEnv env;
  std::unique_ptr<Form1> form;
  // The layouts folder by its bytes: names in CP932 are no text QTemporaryDir could remove.
  ~Window() {
    form.reset();
    ::nftw(QFile::encodeName(drive.path()).constData(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  Window() {
    env.programDir = program.path();
    env.driveRoot = drive.path() + "/";
    env.configDir = config.path();
    env.dataDir = data.path();
    form = std::make_unique<Form1>(env);
  }
  QString folder() const { return form->LayoutFolder; }
  FilePanel& panel() { return form->filePanel(); }
  QStringList listed() const {
    QStringList out;
    for (int i = 0; i < form->FileOPEN->count(); ++i) out << form->FileOPEN->item(i)->text();
    return out;
  }
  void act(const QString& name) {
    form->TextOPEN->setText(name);
    QTest::mouseClick(form->CommandOPEN[0], Qt::LeftButton);
  }
  void save(const QString& name) {
    panel().ShowFilePanel(9);
    act(name);
  }
  void open(const QString& name) {
    panel().ShowFilePanel(10);
    act(name);
  }
  void remove(const QString& name) {
    form->TextOPEN->setText(name);
    QTest::mouseClick(form->CommandOPEN[1], Qt::LeftButton);
  }
  // Selects a listed file as the user does, by clicking it.
  bool pick(const QString& name) {
    const auto items = form->FileOPEN->findItems(name, Qt::MatchExactly);
    if (items.isEmpty()) return false;
    QListWidget* list = form->FileOPEN;
    list->scrollToItem(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
    return true;
  }
};

int entryIndex(QComboBox* list, const QString& text) { return list->findText(text, Qt::MatchExactly); }

// Sets every control to a value other than its default.
void setNonDefaultLayout(Form1& f) {
  f.ComboP->setCurrentIndex(1);  // B5
  QStringList families;
  for (int i = 0; i < f.ComboFont->count(); ++i) families << f.ComboFont->itemText(i);
  f.ComboFont->setCurrentIndex(findTypeface(families, QStringLiteral("IPAGothic")));
  f.Check1[0]->setChecked(true);
  f.Check1[2]->setChecked(true);
  f.ComboFontSize->setCurrentIndex(entryIndex(f.ComboFontSize, "36"));
  setSwatchColour(f.CommandCol, 255);
  f.LabelNo->setTextColour(255);
  f.TextHead->setText("No. ");
  f.ComboKeta->setCurrentIndex(entryIndex(f.ComboKeta, "5"));
  f.TextLIchi[0]->setText("60.4");
  f.TextLIchi[1]->setText("30");
  f.TextStart->setText("98");
  f.TextStep->setText("2");
  f.TextMai->setText("3");
}

// Makes a folder immutable for as long as it lives (even root cannot add to it then).
class Immutable {
 public:
  explicit Immutable(const QString& path) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd_ < 0) return;
    if (::ioctl(fd_, FS_IOC_GETFLAGS, &old_) != 0) return;
    int flags = old_ | FS_IMMUTABLE_FL;
    ok_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~Immutable() {
    if (ok_) ::ioctl(fd_, FS_IOC_SETFLAGS, &old_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  int old_ = 0;
  bool ok_ = false;
};

// Files written by this process may grow to at most `bytes` while it lives: a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_ {};
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace

class TestFilePanel : public QObject {
  Q_OBJECT
 private slots:
  void showsBothModes();
  void emptyNameDoesNothing();
  void roundTrip();
  void opensTheWindowsFile();
  void read_data();
  void read();
  void readsBinaryWithoutHarm();
  void openMissingReports_data();
  void openMissingReports();

  void cleansTheName_data();
  void cleansTheName();
  void overwriteQuestion();
  void notALayoutIsNeverSavedOver();
  void damagedCompanionKeptUntilOwnSave_data();
  void damagedCompanionKeptUntilOwnSave();
  void killedSaveNeverMixesTwoSaves_data();
  void killedSaveNeverMixesTwoSaves();
  void failedLayoutPutsBackItsCompanion();
  void randomKillsNeverMixTwoSaves();
  void switchedOffValuesGoWithTheSave();
  void startRemovesEveryTempName();
  void failedSaveKeepsEverything_data();
  void failedSaveKeepsEverything();

  void longPrefixRoundTrip();
  void fuzzedFileSavesAsItReads_data();
  void fuzzedFileSavesAsItReads();
  void killedSaveLeavesNothingListed_data();
  void killedSaveLeavesNothingListed();

  void deleteAsks();
  void deleteKeepsSubFolderAndLinkedFolder();
  void deleteNeverReachesOutside();

  void pastedLineBreakKeepsTheFile();
  void windowsNamesInCp932();
  void sameShownNameTwice();

  void grabPanel();
};

void TestFilePanel::showsBothModes() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  QVERIFY(writeBytes(w.folder() + "b layout", "x"));
  QVERIFY(writeBytes(w.folder() + "A", "x"));
  QVERIFY(writeBytes(w.folder() + ".hidden", "x"));
  QVERIFY(QDir().mkdir(w.folder() + "a folder"));
  QCOMPARE(f.CommandOPEN[0]->text(), QStringLiteral("開く"));

  f.show();
  QVERIFY(QTest::qWaitForWindowActive(&f));
  f.TextOPEN->setText("typed");
  w.panel().ShowFilePanel(9);
  QVERIFY(f.PictureOPEN->isVisible());
  QCOMPARE(f.LabelVVer[2]->text(), QStringLiteral("　保存"));
  QCOMPARE(f.CommandOPEN[0]->text(), QStringLiteral("保存"));
  QCOMPARE(w.listed(), QStringList({"A", "b layout"}));
  QCOMPARE(f.focusWidget(), f.TextOPEN);
  QCOMPARE(f.LabelOPEN->text(), w.folder());

  // Esc closes the panel (the close icon's command) and saves nothing.
  QTest::keyClick(f.TextOPEN, Qt::Key_Escape);
  QVERIFY(!f.PictureOPEN->isVisible());
  QVERIFY(!QFileInfo::exists(w.folder() + "typed"));
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("typed"));

  // A second click in the other mode switches it, reads the folder again and keeps the name.
  QVERIFY(writeBytes(w.folder() + "c", "x"));
  w.panel().ShowFilePanel(10);
  QCOMPARE(f.LabelVVer[2]->text(), QStringLiteral("　開く"));
  QCOMPARE(f.CommandOPEN[0]->text(), QStringLiteral("開く"));
  QCOMPARE(w.listed(), QStringList({"A", "b layout", "c"}));
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("typed"));

  // Selecting a file copies its name and gives the name box the focus.
  f.FileOPEN->setFocus();
  QVERIFY(w.pick("b layout"));
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("b layout"));
  QCOMPARE(f.focusWidget(), f.TextOPEN);
  QVERIFY(boxes.shown.isEmpty());
}

void TestFilePanel::emptyNameDoesNothing() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  for (int mode : {9, 10}) {
    w.panel().ShowFilePanel(mode);
    w.act(QString());
    QVERIFY(f.PictureOPEN->isVisibleTo(&f));
    w.remove(QString());
    QVERIFY(f.PictureOPEN->isVisibleTo(&f));
  }
  QVERIFY(boxes.shown.isEmpty());
  QVERIFY(QDir(w.folder()).isEmpty());
}

void TestFilePanel::roundTrip() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  QVERIFY2(f.ComboFont->findText("IPAGothic") >= 0, "the IPA Gothic font is needed");
  setNonDefaultLayout(f);
  const LayoutRecord saved = layoutFromControls(f);
  const float labelLeft = f.LabelNo->leftMm();
  const float labelTop = f.LabelNo->topMm();
  QCOMPARE(labelLeft, 30.0f);  // X 60.4 shows at 60 on paper
  QCOMPARE(labelTop, 15.0f);

  w.save("roundtrip");
  QVERIFY(boxes.shown.isEmpty());
  QVERIFY(!f.PictureOPEN->isVisibleTo(&f));
  QCOMPARE(fileBytes(w.folder() + "roundtrip"), fixture("roundtrip-expected"));
  QCOMPARE(w.listed(), QStringList({"roundtrip"}));

  f.layout().ResetLayoutToDefaults();
  QCOMPARE(f.ComboP->currentIndex(), 0);
  QVERIFY(!f.Check1[0]->isChecked());
  QCOMPARE(swatchColour(f.CommandCol), 0);

  w.panel().ShowFilePanel(10);
  f.TextOPEN->clear();
  QVERIFY(w.pick("roundtrip"));
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("roundtrip"));
  QTest::mouseClick(f.CommandOPEN[0], Qt::LeftButton);
  QVERIFY(boxes.shown.isEmpty());
  QVERIFY(!f.PictureOPEN->isVisibleTo(&f));

  QCOMPARE(layoutFromControls(f), saved);
  QCOMPARE(f.ComboP->currentIndex(), 1);
  QCOMPARE(f.TextHead->text(), QStringLiteral("No. "));
  QVERIFY(f.Check1[0]->isChecked());
  QVERIFY(!f.Check1[1]->isChecked());
  QVERIFY(f.Check1[2]->isChecked());
  QCOMPARE(swatchColour(f.CommandCol), 255);
  QCOMPARE(f.LabelNo->textColour(), 255);
  QCOMPARE(f.LabelNo->text(), QStringLiteral("No. 00000"));
  QVERIFY(f.LabelNo->font().bold());
  QVERIFY(f.LabelNo->font().underline());
  QCOMPARE(f.LabelNo->font().pointSizeF(), 18.0);
  QCOMPARE(f.LabelNo->leftMm(), labelLeft);
  QCOMPARE(f.LabelNo->topMm(), labelTop);
}

void TestFilePanel::opensTheWindowsFile() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  // Made as the Windows program writes it: CP932, CR LF, a Japanese prefix, its font name.
  QVERIFY(writeBytes(w.folder() + "整理券", fixture("windows-layout")));
  w.open("整理券");
  QVERIFY(boxes.shown.isEmpty());
  QCOMPARE(f.ComboP->currentIndex(), 5);
  QCOMPARE(f.ComboFont->currentText(), QStringLiteral("OCR B"));  // "OCRB" in the file
  QVERIFY(!f.Check1[0]->isChecked());
  QVERIFY(f.Check1[1]->isChecked());
  QVERIFY(!f.Check1[2]->isChecked());
  QCOMPARE(f.ComboFontSize->currentText(), QStringLiteral("24"));
  QCOMPARE(swatchColour(f.CommandCol), 16711680);
  QCOMPARE(f.LabelNo->textColour(), 16711680);
  QCOMPARE(f.TextHead->text(), QStringLiteral("整理番号"));
  QCOMPARE(f.ComboKeta->currentText(), QStringLiteral("6"));
  QCOMPARE(f.LabelNo->text(), QStringLiteral("整理番号000000"));
  QCOMPARE(f.TextLIchi[0]->text(), QStringLiteral("45.5"));
  QCOMPARE(f.TextLIchi[1]->text(), QStringLiteral("120"));
  QCOMPARE(f.LabelNo->leftMm(), 23.0f);  // 45.5 rounds to 46
  QCOMPARE(f.LabelNo->topMm(), 60.0f);
  QCOMPARE(f.TextStart->text(), QStringLiteral("1001"));
  QCOMPARE(f.TextStep->text(), QStringLiteral("1"));
  QCOMPARE(f.TextMai->text(), QStringLiteral("50"));

  // Written back, the file is byte for byte what it was, apart from the font's own name.
  w.save("整理券2");
  QByteArray expected = fixture("windows-layout");
  expected.replace("\r\nOCRB\r\n", "\r\nOCR B\r\n");
  QCOMPARE(fileBytes(w.folder() + "整理券2"), expected);
}

namespace {

// The layout every read starts from: the defaults, with a red swatch.
LayoutRecord baseline(Form1& f) { return layoutFromControls(f); }

const QStringList kGood = {"1.00(FileVer.)", "Ｂ５　　　　　182 x 257        00  0.3", "IPAGothic", "1", "0", "1",
                           "36", "65280", "P", "3", "50", "40", "", "", "", "5", "2", "7", "", "", "", ""};

}  // namespace

void TestFilePanel::read_data() {
  QTest::addColumn<QByteArray>("bytes");
  // Expected lines 2 to 18 of the controls afterwards; "=" keeps the baseline value.
  QTest::addColumn<QStringList>("expected");
  QTest::addColumn<int>("labelColour");
  // Not a layout file: refused with a message, nothing changed.
  QTest::addColumn<bool>("refused");

  auto with = [](QList<QPair<int, QString>> changes) {
    QStringList l = kGood;
    for (const auto& c : changes) l[c.first - 1] = c.second;
    return l;
  };
  const QStringList good = kGood.mid(1, 17);
  auto expect = [&](QList<QPair<int, QString>> changes) {
    QStringList l = good;
    for (const auto& c : changes) l[c.first - 2] = c.second;
    return l;
  };
  QStringList unchanged;
  for (int i = 2; i <= 18; ++i) unchanged << "=";

  QTest::newRow("full file") << crlf(kGood) << good << 65280 << false;
  QTest::newRow("uninstalled typeface") << crlf(with({{3, "No Such Face"}})) << expect({{3, "="}}) << 65280 << false;
  QTest::newRow("colour letters") << crlf(with({{8, "green"}})) << expect({{8, "0"}}) << 0 << false;
  QTest::newRow("colour empty") << crlf(with({{8, ""}})) << expect({{8, "0"}}) << 0 << false;
  QTest::newRow("colour beyond 24 bits") << crlf(with({{8, "16777216"}})) << expect({{8, "="}}) << 255 << false;
  QTest::newRow("colour negative") << crlf(with({{8, "-255"}})) << expect({{8, "="}}) << 255 << false;
  QTest::newRow("toggles 1 0 1") << crlf(with({{4, "1"}, {5, "0"}, {6, "1"}})) << good << 65280 << false;
  QTest::newRow("toggles 2, -1, letters") << crlf(with({{4, "2"}, {5, "-1"}, {6, "on"}}))
                                          << expect({{4, "1"}, {5, "1"}, {6, "0"}}) << 65280 << false;
  QTest::newRow("other first line") << crlf(with({{1, "layout"}})) << unchanged << 255 << true;
  QTest::newRow("a text") << QByteArray("hello world\n") << unchanged << 255 << true;
  QTest::newRow("a PDF") << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n") << unchanged << 255 << true;
  QTest::newRow("version line within a longer one") << crlf(with({{1, "1.00(FileVer.)x"}})) << unchanged << 255
                                                    << true;
  QTest::newRow("exactly 18 lines") << crlf(kGood.mid(0, 18)) << good << 65280 << false;
  QStringList longer = kGood;
  for (int i = 0; i < 10; ++i) longer << "99";
  longer[18] = "B4";
  QTest::newRow("more than 22 lines") << crlf(longer) << good << 65280 << false;
  QTest::newRow("lines 13 to 15 with text") << crlf(with({{13, "x"}, {14, "1"}, {15, "Ａ４"}})) << good << 65280 << false;
  QTest::newRow("prefix with blanks kept") << crlf(with({{9, " A B "}})) << expect({{9, " A B "}}) << 65280 << false;
  QTest::newRow("size not listed") << crlf(with({{7, "51"}})) << expect({{7, "="}}) << 65280 << false;
  QTest::newRow("paper not listed") << crlf(with({{2, "Ａ３"}})) << expect({{2, "="}}) << 65280 << false;
  QByteArray lf = crlf(kGood).replace("\r\n", "\n");
  // Line ends turned into LF by an editor or git: the same layout.
  QTest::newRow("LF only: the same layout") << lf << good << 65280 << false;
  QStringList early = unchanged;
  for (int i = 2; i <= 9; ++i) early[i - 2] = kGood[i - 1];
  QTest::newRow("ends after line 9") << crlf(kGood.mid(0, 9)) << early << 65280 << false;
  QTest::newRow("empty file") << QByteArray() << unchanged << 255 << true;
}

void TestFilePanel::read() {
  QFETCH(QByteArray, bytes);
  QFETCH(QStringList, expected);
  QFETCH(int, labelColour);
  QFETCH(bool, refused);
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  setSwatchColour(f.CommandCol, 255);
  f.LabelNo->setTextColour(255);
  const QStringList before = layoutFileLines(baseline(f));
  QVERIFY(writeBytes(w.folder() + "file", bytes));
  w.open("file");
  if (refused) {
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("file はレイアウトファイルではありません"));
    QCOMPARE(boxes.shown[0].icon, MsgIcon::Warning);
  } else {
    QVERIFY(boxes.shown.isEmpty());
  }

  const QStringList after = layoutFileLines(layoutFromControls(f));
  for (int line = 2; line <= 18; ++line) {
    if (line >= 13 && line <= 15) continue;
    const QString want = expected[line - 2] == u"=" ? before[line - 1] : expected[line - 2];
    QVERIFY2(after[line - 1] == want,
             qPrintable(QStringLiteral("line %1: %2, expected %3").arg(line).arg(after[line - 1], want)));
  }
  QCOMPARE(f.LabelNo->textColour(), labelColour);
  if (!refused) {
    // Whatever line ends it came with, the layout is written with CR LF.
    w.save("copy");
    QCOMPARE(fileBytes(w.folder() + "copy"), layoutFileBytes(layoutFromControls(f)));
  }
}

void TestFilePanel::readsBinaryWithoutHarm() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  QByteArray bytes;
  QRandomGenerator gen(11);
  for (int i = 0; i < 8192; ++i) bytes.append(char(gen.bounded(256)));
  // Behind a version line, so that the file is read as a layout.
  bytes.prepend("1.00(FileVer.)\r\n");
  QVERIFY(writeBytes(w.folder() + "binary", bytes));
  const QString paper = f.ComboP->currentText();
  const QString font = f.ComboFont->currentText();
  w.open("binary");
  QVERIFY(boxes.shown.isEmpty());
  // No list takes a text it does not hold; the boxes took what the file held, less the
  // control characters no one-line box keeps.
  QCOMPARE(f.ComboP->currentText(), paper);
  QCOMPARE(f.ComboFont->currentText(), font);
  const LayoutRead read = parseLayoutFile(bytes);
  QVERIFY(read.values.prefix != singleLineText(read.values.prefix));
  QCOMPARE(f.TextHead->text(), singleLineText(read.values.prefix));
  // The window goes on working: the layout saves whole.
  w.save("after");
  QCOMPARE(fileBytes(w.folder() + "after").count('\r'), 22);
}

void TestFilePanel::openMissingReports_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("message");
  const QString missing = QStringLiteral("ファイルがありません");
  QTest::newRow("not there") << "nothing" << missing;
  QTest::newRow("a folder") << "folder" << missing;
  QTest::newRow("hidden") << ".hidden" << missing;
  QTest::newRow("parent folder") << "../outside" << missing;
  QTest::newRow("dot dot") << ".." << missing;
  QTest::newRow("name too long") << QString(300, u'n') << missing;
  // Listed, or there under that name, but not a file the panel may read: named, not missing.
  QTest::newRow("link out of the folder")
      << "link-out" << QStringLiteral("link-out を開けません。\nレイアウトフォルダの中のファイルを指していないリンクです。");
  QTest::newRow("a device") << "device" << QStringLiteral("device を開けません。\n普通のファイルではありません。");
}

void TestFilePanel::openMissingReports() {
  QFETCH(QString, name);
  QFETCH(QString, message);
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  QVERIFY(QDir().mkdir(w.folder() + "folder"));
  QVERIFY(writeBytes(w.folder() + ".hidden", fixture("windows-layout")));
  QVERIFY(writeBytes(w.env.driveRoot + "outside", fixture("windows-layout")));
  QVERIFY(QFile::link(w.env.driveRoot + "outside", w.folder() + "link-out"));
  QVERIFY(mkfifo(QFile::encodeName(w.folder() + "device").constData(), 0600) == 0);
  const LayoutRecord before = layoutFromControls(f);

  w.open(name);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].text, message);
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Warning);
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::Ok);
  QCOMPARE(boxes.shown[0].title, QStringLiteral("開く"));
  QVERIFY(!f.PictureOPEN->isVisibleTo(&f));
  QCOMPARE(layoutFromControls(f), before);
}

void TestFilePanel::cleansTheName_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("saved");
  QTest::newRow("colon") << "a:b" << "ａ：ｂ";
  QTest::newRow("slash, letters, digits, blanks") << "No 12/b x" << "Ｎｏ　１２／ｂ　ｘ";
  QTest::newRow("none of the eleven") << "Plain name 1.lay" << "Plain name 1.lay";
  QTest::newRow("backslash only") << "c\\d" << "ｃ＼ｄ";
  QTest::newRow("half-width kana") << "ﾃﾞｰﾀ*" << "データ＊";
  QTest::newRow("japanese") << "整理券" << "整理券";
}

void TestFilePanel::cleansTheName() {
  QFETCH(QString, typed);
  QFETCH(QString, saved);
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  w.save(typed);
  QVERIFY(boxes.shown.isEmpty());
  QCOMPARE(QDir(w.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           QStringList({saved}));
  QCOMPARE(f.TextOPEN->text(), saved);
  QVERIFY(!saved.contains(u'\\'));
  QCOMPARE(fileBytes(w.folder() + saved), layoutFileBytes(layoutFromControls(f)));
}

void TestFilePanel::overwriteQuestion() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  QVERIFY(writeBytes(w.folder() + "keep", crlf(kGood)));
  setNonDefaultLayout(f);

  // Chosen from the list in save mode, answered No: nothing is written, the panel closes.
  w.panel().ShowFilePanel(9);
  QVERIFY(w.pick("keep"));
  boxes.answers = {MsgAnswer::No};
  QTest::mouseClick(f.CommandOPEN[0], Qt::LeftButton);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].text, QStringLiteral("keep は既に存在します。上書き保存しますか？"));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Warning);
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
  QCOMPARE(boxes.shown[0].title, QStringLiteral("保存"));
  QVERIFY(!f.PictureOPEN->isVisibleTo(&f));
  QCOMPARE(fileBytes(w.folder() + "keep"), crlf(kGood));

  // Yes replaces it.
  boxes.answers = {MsgAnswer::Yes};
  w.save("keep");
  QCOMPARE(boxes.shown.size(), 2);
  QCOMPARE(fileBytes(w.folder() + "keep"), fixture("roundtrip-expected"));
  QCOMPARE(QDir(w.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           QStringList({"keep"}));

  // A link to a file elsewhere is not written through.
  QVERIFY(writeBytes(w.env.driveRoot + "precious", "precious"));
  QVERIFY(QFile::link(w.env.driveRoot + "precious", w.folder() + "link"));
  w.save("link");
  QCOMPARE(boxes.shown.size(), 3);
  QCOMPARE(boxes.shown[2].icon, MsgIcon::Critical);
  QVERIFY(boxes.shown[2].text.startsWith(QStringLiteral("link を保存できませんでした。")));
  QCOMPARE(fileBytes(w.env.driveRoot + "precious"), QByteArray("precious"));
}

void TestFilePanel::notALayoutIsNeverSavedOver() {
  // A text or a damaged file of a layout's name: opening it changes nothing, and a save over
  // it asks in words that say it is no layout.
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  QVERIFY(writeBytes(w.folder() + "ticket", "hello world"));
  setNonDefaultLayout(f);
  const LayoutRecord shown = layoutFromControls(f);
  w.open("ticket");
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].text, QStringLiteral("ticket はレイアウトファイルではありません"));
  QCOMPARE(layoutFromControls(f), shown);

  boxes.answers = {MsgAnswer::No};
  w.save("ticket");
  QCOMPARE(boxes.shown.size(), 2);
  QCOMPARE(boxes.shown[1].text,
           QStringLiteral("ticket はレイアウトファイルではありません。\nこのファイルをレイアウトで置き換えますか？"));
  QCOMPARE(boxes.shown[1].buttons, MsgButtons::YesNo);
  QCOMPARE(fileBytes(w.folder() + "ticket"), QByteArray("hello world"));

  boxes.answers = {MsgAnswer::Yes};
  w.save("ticket");
  QCOMPARE(fileBytes(w.folder() + "ticket"), layoutFileBytes(shown));
}

void TestFilePanel::failedSaveKeepsEverything_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("name");
  QTest::newRow("disk full") << "full" << "keep";
  QTest::newRow("folder that cannot be written") << "immutable" << "keep";
  QTest::newRow("folder replaced by a file") << "file" << "new";
  QTest::newRow("folder removed meanwhile") << "removed" << "new";
  QTest::newRow("name too long for the file system") << "" << QString(200, u'a') + "/";  // 201 × 3 bytes
  QTest::newRow("the name .") << "" << ".";
  QTest::newRow("the name ..") << "" << "..";
  // Such a file would be hidden: not listed, not opened, not deleted.
  QTest::newRow("a name beginning with a dot") << "" << ".my layout";
  QTest::newRow("a folder of that name") << "folder" << "keep";
}

void TestFilePanel::failedSaveKeepsEverything() {
  QFETCH(QString, how);
  QFETCH(QString, name);
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  const QString folder = w.folder();
  const QString kept = folder.chopped(1);
  QVERIFY(writeBytes(folder + "keep", "old layout"));
  setNonDefaultLayout(f);
  const LayoutRecord before = layoutFromControls(f);
  std::unique_ptr<Immutable> immutable;
  std::unique_ptr<FileSizeLimit> limit;
  if (how == "immutable") {
    immutable = std::make_unique<Immutable>(kept);
    if (!immutable->ok()) QSKIP("this file system cannot make a folder immutable");
  } else if (how == "full") {
    limit = std::make_unique<FileSizeLimit>(16);
  } else if (how == "file" || how == "removed") {
    QVERIFY(QDir(kept).removeRecursively());
    if (how == "file") QVERIFY(writeBytes(kept, "not a folder"));
  } else if (how == "folder") {
    QVERIFY(QFile::remove(folder + "keep"));
    QVERIFY(QDir().mkdir(folder + "keep"));
  }

  const QStringList driveBefore = QDir(w.env.driveRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  boxes.answers = {MsgAnswer::Yes};
  w.save(name);
  limit.reset();
  immutable.reset();

  const QString cleaned = f.TextOPEN->text();
  QVERIFY2(!boxes.shown.isEmpty(), "the failed save is not reported");
  const jx::test::ShownMessage& last = boxes.shown.last();
  QVERIFY2(last.text.startsWith(cleaned + QStringLiteral(" を保存できませんでした。")), qPrintable(last.text));
  // The reason is told in Japanese, never in the system's English.
  if (how == "full") QVERIFY2(last.text.contains(japaneseReason(EFBIG)), qPrintable(last.text));
  if (how == "immutable")
    QVERIFY2(last.text.contains(japaneseReason(EPERM)) || last.text.contains(japaneseReason(EACCES)), qPrintable(last.text));
  QVERIFY2(!last.text.section(u'\n', 1).contains(QRegularExpression("[A-Za-z]{3,}")), qPrintable(last.text));
  QCOMPARE(last.icon, MsgIcon::Critical);
  QCOMPARE(last.buttons, MsgButtons::Ok);
  QCOMPARE(last.title, QStringLiteral("保存"));
  QVERIFY(!f.PictureOPEN->isVisibleTo(&f));
  QCOMPARE(layoutFromControls(f), before);
  if (how == "full" || how == "immutable" || how.isEmpty()) {
    QCOMPARE(fileBytes(folder + "keep"), QByteArray("old layout"));
    // Nothing half-written is left behind.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({"keep"}));
  }
  if (how == "file") QCOMPARE(fileBytes(kept), QByteArray("not a folder"));
  if (how == "removed") QVERIFY(!QFileInfo::exists(kept));
  QCOMPARE(QDir(w.env.driveRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), driveBefore);
}

void TestFilePanel::longPrefixRoundTrip() {
  // The prefix has no length limit: 40,000 characters, many of them different and two-byte
  // in CP932, go through the real file and come back whole.
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  // Level-1 kanji (CP932 lead bytes 0x89 to 0x97, every trail byte), between ASCII text.
  QByteArray kanji;
  for (int lead = 0x89; lead <= 0x97; ++lead)
    for (int trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F) kanji += char(lead), kanji += char(trail);
  const QString kanjiText = decodeCp932(kanji);
  QVERIFY(!kanjiText.contains(u'?'));
  QString prefix;
  for (int i = 0; prefix.size() < 40000; ++i)
    prefix += (i % 4 == 0) ? QStringLiteral("No.%1 ").arg(i) : QString(kanjiText[i % kanjiText.size()]);
  prefix = prefix.left(39996) + QStringLiteral("番号: ");
  QCOMPARE(prefix.size(), 40000);
  f.TextHead->setText(prefix);
  QCOMPARE(f.TextHead->text(), prefix);
  w.save("long");
  QVERIFY(boxes.shown.isEmpty());
  const QList<QByteArray> lines = fileBytes(w.folder() + "long").split('\n');
  QCOMPARE(lines.size(), 23);  // 22 lines, each ending in CR LF
  QCOMPARE(lines[8], encodeCp932(prefix) + '\r');

  f.layout().ResetLayoutToDefaults();
  f.TextHead->setText(QStringLiteral("x"));
  w.open("long");
  QVERIFY(boxes.shown.isEmpty());
  QCOMPARE(f.TextHead->text().size(), 40000);
  QCOMPARE(f.TextHead->text(), prefix);
  QCOMPARE(f.LabelNo->text(), prefix + QString(8, u'0'));
  // The label is as wide as its plain text: the prefix is never read as markup.
  QCOMPARE(f.LabelNo->width(),
           qMax(1, int(std::ceil(QFontMetricsF(f.LabelNo->font()).horizontalAdvance(f.LabelNo->text())))));
  f.LabelNo->grab();  // drawn once, whole

  // Saved again, it is the same file.
  const QByteArray first = fileBytes(w.folder() + "long");
  boxes.answers = {MsgAnswer::Yes};
  w.save("long");
  QCOMPARE(fileBytes(w.folder() + "long"), first);
}

namespace {
void killAtRename(const QString&) { ::raise(SIGKILL); }
}  // namespace

namespace {

int renameToKill = 0;
void killAtChosenRename(const QString&) {
  if (--renameToKill == 0) ::raise(SIGKILL);
}

LayoutExtension columnsOf(int columns) {
  LayoutExtension ext;
  ext.columns = columns;
  ext.pitchX = 40;
  return ext;
}

// Every hidden name below folder, companion folders included, by their bytes.
QList<QByteArray> hiddenFound;
int noteHidden(const char* path, const struct stat*, int, struct FTW* ftw) {
  if (path[ftw->base] == '.') hiddenFound << QByteArray(path);
  return 0;
}
QStringList hiddenNames(const QString& folder) {
  hiddenFound.clear();
  ::nftw(QFile::encodeName(folder).constData(), &noteHidden, 16, FTW_PHYS);
  QStringList out;
  for (const QByteArray& p : hiddenFound) out << QFile::decodeName(p);
  return out;
}

}  // namespace

void TestFilePanel::damagedCompanionKeptUntilOwnSave_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("warning");
  QTest::newRow("damaged") << QByteArray("columns = 2x\n") << QStringLiteral("を読めませんでした（");
  QTest::newRow("another save's") << QByteArray("layout_sha256 = " + QByteArray(64, 'a') + "\ncolumns = 2\n")
                                  << QStringLiteral("は、このレイアウトと一緒に保存されたものではありません");
}

void TestFilePanel::damagedCompanionKeptUntilOwnSave() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, warning);
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  w.save("worn");
  QVERIFY(QDir(w.folder()).mkdir("worn.files"));
  const QString companion = w.folder() + "worn.files/extension.txt";
  QVERIFY(writeBytes(companion, bytes));
  QVERIFY(writeBytes(w.folder() + "worn.files/note.txt", "mine"));

  w.open("worn");
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.contains(warning), qPrintable(boxes.shown[0].text));
  QVERIFY(boxes.shown[0].text.contains(QStringLiteral("１枚に番号１つのレイアウトとして開きます。")));
  QVERIFY2(boxes.shown[0].text.endsWith(QStringLiteral("このまま保存しても、このファイルは消さずに残します。"
                                                       "面付けを設定して保存すると、そのファイルは新しい設定で置き換わります。")),
           qPrintable(boxes.shown[0].text));
  QVERIFY(f.imposePanel().extension().isOff());

  // Saved over with one number per sheet: the file and the folder stay as they were.
  f.TextHead->setText("B-");
  boxes.answers = {MsgAnswer::Yes};
  w.save("worn");
  QCOMPARE(boxes.shown.size(), 2);
  QCOMPARE(fileBytes(companion), bytes);
  QCOMPARE(fileBytes(w.folder() + "worn.files/note.txt"), QByteArray("mine"));

  // A 面付け of the user's own replaces it, with the key of the layout saved with it.
  f.imposePanel().setExtension(columnsOf(3));
  boxes.answers = {MsgAnswer::Yes};
  w.save("worn");
  QCOMPARE(boxes.shown.size(), 3);
  const QByteArray now = fileBytes(companion);
  QVERIFY2(now.contains("\ncolumns = 3\n"), now.constData());
  QVERIFY(now.contains("layout_sha256 = " + layoutContentKey(fileBytes(w.folder() + "worn")) + "\n"));
  f.imposePanel().resetExtension();
  w.open("worn");
  QCOMPARE(boxes.shown.size(), 3);
  QCOMPARE(f.imposePanel().extension().columns, 3);
  QCOMPARE(f.TextHead->text(), QStringLiteral("B-"));
}

void TestFilePanel::killedSaveNeverMixesTwoSaves_data() {
  QTest::addColumn<QByteArray>("native");  // the layout's file name, its bytes
  QTest::addColumn<int>("killAt");         // the rename the save is killed before: 1 companion, 2 layout
  QTest::newRow("before the companion") << QByteArray("pair") << 1;
  QTest::newRow("before the layout") << QByteArray("pair") << 2;
  QTest::newRow("CP932 name, before the companion") << encodeCp932(QStringLiteral("抽選券")) << 1;
  QTest::newRow("CP932 name, before the layout") << encodeCp932(QStringLiteral("抽選券")) << 2;
}

// A save of a layout and its 面付け killed at either of its two renames: what is read back is a
// pair that was saved together, or the layout alone with a warning; never a mix of two saves.
void TestFilePanel::killedSaveNeverMixesTwoSaves() {
  QFETCH(QByteArray, native);
  QFETCH(int, killAt);
  ScriptedMessageBoxes boxes;
  auto w = std::make_unique<Window>();
  const QString folder = w->folder();
  const QString shown = shownLayoutName(native);
  // The layout is there (from the Windows program, for the CP932 name) and saved with 2 columns.
  QVERIFY(writeNative(QFile::encodeName(folder) + native, crlf(kGood)));
  w->open(shown);
  w->form->TextHead->setText("A-");
  w->form->imposePanel().setExtension(columnsOf(2));
  boxes.answers = {MsgAnswer::Yes};
  w->save(shown);
  QCOMPARE(boxes.shown.size(), 1);

  w->form->TextHead->setText("Z-");
  w->form->imposePanel().setExtension(columnsOf(3));
  boxes.answers = {MsgAnswer::Yes};
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    renameToKill = killAt;
    setOwnFileBeforeRenameHook(&killAtChosenRename);
    w->save(shown);
    ::_exit(3);  // the hook was never reached
  }
  int status = 0;
  QCOMPARE(::waitpid(child, &status, 0), child);
  QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save was not killed at its rename");
  QCOMPARE(hiddenNames(folder).size(), 1);  // the killed save's temporary file

  // The next start removes what the killed save left, and the pair reads as one.
  w->form.reset();
  w->form = std::make_unique<Form1>(w->env);
  QCOMPARE(hiddenNames(folder), QStringList());
  boxes.shown.clear();
  w->open(shown);
  Form1& f = *w->form;
  if (killAt == 1) {
    QCOMPARE(f.TextHead->text(), QStringLiteral("A-"));
    QCOMPARE(f.imposePanel().extension().columns, 2);
    QVERIFY(boxes.shown.isEmpty());
  } else {
    QCOMPARE(f.TextHead->text(), QStringLiteral("A-"));
    QVERIFY(f.imposePanel().extension().isOff());
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("このレイアウトと一緒に保存されたものではありません")),
             qPrintable(boxes.shown[0].text));
  }
}

// A layout that cannot be written after its 面付け values were: the values written are taken
// back, so the pair on disk stays the one saved before.
void TestFilePanel::failedLayoutPutsBackItsCompanion() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  f.TextHead->setText("A-");
  f.imposePanel().setExtension(columnsOf(2));
  w.save("pair");
  const QString companion = w.folder() + "pair.files/extension.txt";
  const QByteArray before = fileBytes(companion);
  const QByteArray layout = fileBytes(w.folder() + "pair");
  // Even root cannot replace an immutable file.
  const int fd = ::open(QFile::encodeName(w.folder() + "pair").constData(), O_RDONLY);
  QVERIFY(fd >= 0);
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) QSKIP("no file attributes here");
  int immutable = flags | FS_IMMUTABLE_FL;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0) QSKIP("cannot make a file immutable here");
  f.TextHead->setText("Z-");
  f.imposePanel().setExtension(columnsOf(3));
  boxes.answers = {MsgAnswer::Yes};
  w.save("pair");
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  QCOMPARE(boxes.shown.size(), 2);
  QVERIFY2(boxes.shown[1].text.startsWith(QStringLiteral("pair を保存できませんでした。")), qPrintable(boxes.shown[1].text));
  QCOMPARE(fileBytes(w.folder() + "pair"), layout);
  QCOMPARE(fileBytes(companion), before);
}

// Saves of two different pairs, one after the other, killed at random moments: whatever
// stands afterwards reads as a pair that was saved together, or as the layout alone with its
// companion file known to be another save's.
void TestFilePanel::randomKillsNeverMixTwoSaves() {
  ScriptedMessageBoxes boxes;
  Window w;
  const QString folder = w.folder();
  const QByteArray native = encodeCp932(QStringLiteral("抽選券"));
  QVERIFY(writeNative(QFile::encodeName(folder) + native, crlf(kGood)));
  w.open(QStringLiteral("抽選券"));
  QRandomGenerator gen(20);
  int stale = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        w.form->TextHead->setText(i % 2 ? "Z-" : "A-");
        w.form->imposePanel().setExtension(columnsOf(i % 2 ? 3 : 2));
        w.save(QStringLiteral("抽選券"));
      }
    }
    ::usleep(useconds_t(2000 + gen.bounded(20000)));
    ::kill(child, SIGKILL);
    QCOMPARE(::waitpid(child, nullptr, 0), child);

    const std::optional<QByteArray> layout = readLayoutBytes(folder, native, kLayoutFileMaxBytes);
    QVERIFY(layout && isLayoutFileBytes(*layout));
    const QString prefix = parseLayoutFile(*layout).values.prefix;
    ExtensionFile ext;
    const CompanionRead read = readCompanionExtension(folder, native, &ext, nullptr, layoutContentKey(*layout));
    if (read == CompanionRead::Stale) {
      ++stale;
      continue;
    }
    if (prefix == kGood[8]) continue;  // killed before its first save
    QCOMPARE(read, CompanionRead::Read);
    QCOMPARE(ext.values.columns, prefix == u"Z-" ? 3 : 2);
  }
  qInfo("%d of 40 kills fell between a layout and its companion file", stale);
}

// 面付け switched off and the layout changed: the save takes the layout's own values away with
// it, so the next open shows the layout as saved, without a warning.
void TestFilePanel::switchedOffValuesGoWithTheSave() {
  ScriptedMessageBoxes boxes;
  Window w;
  const QString folder = w.folder();
  QVERIFY(writeNative(QFile::encodeName(folder) + "pair", crlf(kGood)));
  w.open("pair");
  w.form->imposePanel().setExtension(columnsOf(2));
  boxes.answers = {MsgAnswer::Yes};
  w.save("pair");
  QVERIFY(QFileInfo::exists(folder + "pair.files/extension.txt"));

  w.form->TextHead->setText("Z-");
  w.form->imposePanel().setExtension(LayoutExtension());
  boxes.answers = {MsgAnswer::Yes};
  w.save("pair");
  QVERIFY(!QFileInfo::exists(folder + "pair.files"));
  boxes.shown.clear();
  w.open("pair");
  QCOMPARE(w.form->TextHead->text(), QStringLiteral("Z-"));
  QVERIFY(w.form->imposePanel().extension().isOff());
  QVERIFY(boxes.shown.isEmpty());
}

// Start-up removes every temporary name of the program's saves that no running program holds,
// in the layouts folder and in the companion folders, the names of earlier versions included.
void TestFilePanel::startRemovesEveryTempName() {
  ScriptedMessageBoxes boxes;
  auto w = std::make_unique<Window>();
  const QString folder = w->folder();
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  QVERIFY(gone > 0);
  QCOMPARE(::waitpid(gone, nullptr, 0), gone);
  const QString dead = QString::number(gone);
  const QString alive = QString::number(::getpid());
  QVERIFY(QDir(folder).mkdir("t.files"));
  const QStringList stale = {".jxsave-" + dead, "t.files/.extension.txt." + dead + ".0",
                             "t.files/.jxtally-abcdefABCDEF.tmp", ".jxtally-ABCDEFabcdef.tmp"};
  const QStringList held = {".jxsave-" + alive, "t.files/.extension.txt." + alive + ".1",
                            "t.files/.jxtally-heldheldheld.tmp"};
  for (const QString& name : stale + held) QVERIFY(writeBytes(folder + name, "partial"));
  QVERIFY(writeBytes(folder + "t.files/.notours", "x"));
  // A running save holds its temporary file.
  const int fd = ::open(QFile::encodeName(folder + "t.files/.jxtally-heldheldheld.tmp").constData(), O_RDONLY);
  QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
  w->form.reset();
  w->form = std::make_unique<Form1>(w->env);
  ::close(fd);
  QStringList left = hiddenNames(folder);
  for (QString& p : left) p = p.mid(folder.size());
  left.sort();
  QStringList expected = held + QStringList{"t.files/.notours"};
  expected.sort();
  QCOMPARE(left, expected);
}

void TestFilePanel::fuzzedFileSavesAsItReads_data() {
  QTest::addColumn<QString>("corpusFile");
  QTest::addColumn<QString>("prefix");
  // Lines shifted by a line feed in the paper line, so an X beyond the sheet.
  QTest::newRow("x beyond the sheet") << "x-beyond-the-sheet" << QString();
  // A control character in the prefix line, which no box holds.
  QTest::newRow("control character in the prefix") << "control-character-in-prefix" << "";
}

void TestFilePanel::fuzzedFileSavesAsItReads() {
  // Inputs of the layout fuzz target: read through the panel, what the window shows is saved,
  // and reading that back changes nothing.
  QFETCH(QString, corpusFile);
  QFETCH(QString, prefix);
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  QFile input(QStringLiteral(JX_FIXTURES_DIR "/../../fuzz/corpus/layoutfile/") + corpusFile);
  QVERIFY(input.open(QIODevice::ReadOnly));
  QByteArray bytes = input.readAll();
  // An input whose first line the fuzzer changed is given the version line, so it is a layout.
  if (!isLayoutFileBytes(bytes)) bytes = "1.00(FileVer.)" + bytes.mid(bytes.indexOf('\r'));
  QVERIFY(writeBytes(w.folder() + "fuzzed", bytes));
  w.open("fuzzed");
  QVERIFY(boxes.shown.isEmpty());
  if (!prefix.isNull()) QCOMPARE(f.TextHead->text(), prefix);
  const LayoutRecord shown = layoutFromControls(f);
  boxes.answers = {MsgAnswer::Yes};
  w.save("fuzzed");
  QCOMPARE(boxes.shown.size(), 1);  // the overwrite question only
  f.layout().ResetLayoutToDefaults();
  w.open("fuzzed");
  QCOMPARE(layoutFromControls(f), shown);
}

void TestFilePanel::killedSaveLeavesNothingListed_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("a new layout") << "new";
  QTest::newRow("over an existing layout") << "keep";
}

void TestFilePanel::killedSaveLeavesNothingListed() {
  QFETCH(QString, name);
  ScriptedMessageBoxes boxes;
  auto w = std::make_unique<Window>();
  const QString folder = w->folder();
  QVERIFY(writeBytes(folder + "keep", "old layout"));
  setNonDefaultLayout(*w->form);

  // The save runs in a child that is killed once its temporary file is complete, just before
  // the rename.
  boxes.answers = {MsgAnswer::Yes};
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    setOwnFileBeforeRenameHook(&killAtRename);
    w->save(name);
    ::_exit(3);  // the hook was never reached
  }
  int status = 0;
  QCOMPARE(::waitpid(child, &status, 0), child);
  QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save was not killed at its rename");

  // What the killed save left is hidden: the panel lists only the layout that was there.
  const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  QCOMPARE(left.size(), 2);
  const QString temp = left.filter(QRegularExpression("^\\.")).value(0);
  QVERIFY2(isOwnTempName(temp), qPrintable(left.join(", ")));
  QCOMPARE(fileBytes(folder + temp), fixture("roundtrip-expected"));  // complete, never renamed
  QCOMPARE(fileBytes(folder + "keep"), QByteArray("old layout"));
  w->panel().ShowFilePanel(10);
  QCOMPARE(w->listed(), QStringList({"keep"}));

  // The next start removes it.
  w->form.reset();
  w->form = std::make_unique<Form1>(w->env);
  QCOMPARE(w->folder(), folder);
  QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           QStringList({"keep"}));
  QCOMPARE(fileBytes(folder + "keep"), QByteArray("old layout"));
}

void TestFilePanel::deleteAsks() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  const QString folder = w.folder();
  QVERIFY(writeBytes(folder + "page", "x"));
  QVERIFY(writeBytes(folder + "other", "x"));
  QVERIFY(QDir().mkdir(folder + "page.files"));
  QVERIFY(writeBytes(folder + "page.files/a.png", "x"));
  QVERIFY(writeBytes(folder + "page.files/b.css", "x"));
  w.panel().ShowFilePanel(10);

  boxes.answers = {MsgAnswer::No};
  w.remove("page");
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].text, QStringLiteral("page を削除しますか？"));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Warning);
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
  QCOMPARE(boxes.shown[0].title, QStringLiteral("削除"));
  QVERIFY(QFileInfo::exists(folder + "page"));
  QVERIFY(QFileInfo::exists(folder + "page.files/a.png"));

  boxes.answers = {MsgAnswer::Yes};
  w.remove("page");
  QCOMPARE(boxes.shown.size(), 2);
  QVERIFY(!QFileInfo::exists(folder + "page"));
  QVERIFY(!QFileInfo::exists(folder + "page.files"));
  QCOMPARE(w.listed(), QStringList({"other"}));
  QVERIFY(f.PictureOPEN->isVisibleTo(&f));
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("page"));

  // Gone now: delete asks nothing, open reports it.
  w.remove("page");
  QCOMPARE(boxes.shown.size(), 2);
  QTest::mouseClick(f.CommandOPEN[0], Qt::LeftButton);
  QCOMPARE(boxes.shown.size(), 3);
  QCOMPARE(boxes.shown[2].text, QStringLiteral("ファイルがありません"));
}

void TestFilePanel::deleteKeepsSubFolderAndLinkedFolder() {
  ScriptedMessageBoxes boxes;
  Window w;
  const QString folder = w.folder();
  const QString elsewhere = w.env.driveRoot + "elsewhere/";
  QVERIFY(QDir().mkpath(elsewhere));
  QVERIFY(writeBytes(elsewhere + "keep.png", "x"));
  QVERIFY(writeBytes(folder + "one", "x"));
  QVERIFY(QDir().mkpath(folder + "one.files/sub"));
  QVERIFY(writeBytes(folder + "one.files/a.png", "x"));
  QVERIFY(writeBytes(folder + "one.files/sub/b.png", "x"));
  QVERIFY(writeBytes(folder + "two", "x"));
  QVERIFY(QFile::link(elsewhere.chopped(1), folder + "two.files"));
  w.panel().ShowFilePanel(10);

  w.remove("one");
  QVERIFY(!QFileInfo::exists(folder + "one"));
  QVERIFY(!QFileInfo::exists(folder + "one.files/a.png"));
  QVERIFY(QFileInfo::exists(folder + "one.files/sub/b.png"));
  w.remove("two");
  QVERIFY(!QFileInfo::exists(folder + "two"));
  QVERIFY(QFileInfo::exists(elsewhere + "keep.png"));
  QCOMPARE(boxes.shown.size(), 2);  // the two questions, nothing else
}

void TestFilePanel::deleteNeverReachesOutside() {
  ScriptedMessageBoxes boxes;
  Window w;
  const QString root = w.env.driveRoot;
  QVERIFY(writeBytes(root + "x", "x"));
  QVERIFY(QDir().mkdir(root + "x.files"));
  QVERIFY(writeBytes(root + "x.files/f", "x"));
  QVERIFY(writeBytes(root + "precious", "precious"));
  QVERIFY(QFile::link(root + "precious", w.folder() + "link"));
  w.panel().ShowFilePanel(10);
  for (const QString& name : {QStringLiteral("../x"), QStringLiteral(".."), root + "x"}) w.remove(name);
  QVERIFY(boxes.shown.isEmpty());
  QVERIFY(QFileInfo::exists(root + "x"));
  QVERIFY(QFileInfo::exists(root + "x.files/f"));
  QVERIFY(QFileInfo::exists(w.folder()));

  // A layout that is a link elsewhere: the link goes, its target stays.
  w.remove("link");
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY(!QFileInfo(w.folder() + "link").isSymLink());
  QCOMPARE(fileBytes(root + "precious"), QByteArray("precious"));
}

// A line break pasted into a box would split its line in the file and shift every later value.
void TestFilePanel::pastedLineBreakKeepsTheFile() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  f.show();
  QVERIFY(QTest::qWaitForWindowActive(&f));
  setNonDefaultLayout(f);
  f.TextHead->clear();
  f.TextHead->setFocus();
  QGuiApplication::clipboard()->setText(QStringLiteral("No.\r"));
  QTest::keyClick(f.TextHead, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(f.TextHead->text(), QStringLiteral("No."));
  const LayoutRecord saved = layoutFromControls(f);
  w.save("pasted");
  QVERIFY(boxes.shown.isEmpty());
  const QByteArray bytes = fileBytes(w.folder() + "pasted");
  QCOMPARE(bytes.count("\r\n"), 22);
  QCOMPARE(bytes.count('\r'), 22);

  // Another layout, then this one again: every value as it was.
  f.layout().ResetLayoutToDefaults();
  w.save("other");
  w.open("pasted");
  QVERIFY(boxes.shown.isEmpty());
  QCOMPARE(layoutFromControls(f), saved);
  QCOMPARE(f.TextStart->text(), QStringLiteral("98"));
  QCOMPARE(f.TextMai->text(), QStringLiteral("3"));

  // A pasted name loses its line break too.
  f.TextOPEN->clear();
  f.TextOPEN->setFocus();
  QGuiApplication::clipboard()->setText(QStringLiteral("two\r\nlines\n"));
  QTest::keyClick(f.TextOPEN, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("twolines"));
}

namespace {
bool writeNative(const QByteArray& path, const QByteArray& bytes) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
  return ::close(fd) == 0 && ok;
}
QByteArray nativeBytes(const QByteArray& path) {
  QFile f;
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return "<unreadable>";
  return f.readAll();
}
bool nativeExists(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0;
}
}  // namespace

// A folder copied from the Windows program: its names are CP932 bytes, not UTF-8.
void TestFilePanel::windowsNamesInCp932() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  const QByteArray folder = QFile::encodeName(w.folder());
  const QByteArray name = encodeCp932(QStringLiteral("整理券"));
  const QByteArray kana = encodeCp932(QStringLiteral("ﾃﾞｰﾀ1"));
  QVERIFY(QString(QStringDecoder(QStringDecoder::Utf8).decode(name)).contains(QChar::ReplacementCharacter));
  QVERIFY(writeNative(folder + name, fixture("windows-layout")));
  QVERIFY(writeNative(folder + kana, "x"));
  QVERIFY(QDir().mkdir(QFile::decodeName(folder) + "a"));  // a folder is not listed
  QVERIFY(::mkdir((folder + name + ".files").constData(), 0755) == 0);
  QVERIFY(writeNative(folder + name + ".files/p.png", "x"));

  w.panel().ShowFilePanel(10);
  QCOMPARE(w.listed(), QStringList({QStringLiteral("整理券"), QStringLiteral("ﾃﾞｰﾀ1")}));
  QVERIFY(w.pick(QStringLiteral("整理券")));
  QTest::mouseClick(f.CommandOPEN[0], Qt::LeftButton);
  QVERIFY(boxes.shown.isEmpty());
  const LayoutRead read = parseLayoutFile(fixture("windows-layout"));
  QCOMPARE(f.TextHead->text(), read.values.prefix);
  QCOMPARE(f.TextStart->text(), read.values.start);

  // Saved over by its own bytes after the question; no UTF-8 twin appears.
  f.TextMai->setText("77");
  w.panel().ShowFilePanel(9);
  QVERIFY(w.pick(QStringLiteral("整理券")));
  boxes.answers = {MsgAnswer::Yes};
  QTest::mouseClick(f.CommandOPEN[0], Qt::LeftButton);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].text, QStringLiteral("整理券 は既に存在します。上書き保存しますか？"));
  QCOMPARE(nativeBytes(folder + name), layoutFileBytes(layoutFromControls(f)));
  QVERIFY(!QFileInfo::exists(w.folder() + QStringLiteral("整理券")));
  QCOMPARE(w.listed(), QStringList({QStringLiteral("整理券"), QStringLiteral("ﾃﾞｰﾀ1")}));

  // Deleted by its bytes, with its companion folder.
  w.panel().ShowFilePanel(10);
  QVERIFY(w.pick(QStringLiteral("整理券")));
  w.remove(f.TextOPEN->text());
  QCOMPARE(boxes.shown.size(), 2);
  QCOMPARE(boxes.shown[1].text, QStringLiteral("整理券 を削除しますか？"));
  QVERIFY(!nativeExists(folder + name));
  QVERIFY(!nativeExists(folder + name + ".files"));
  QVERIFY(nativeExists(folder + kana));
  QCOMPARE(w.listed(), QStringList({QStringLiteral("ﾃﾞｰﾀ1")}));
}

// A UTF-8 name and a CP932 name that show alike: each row reaches its own file.
void TestFilePanel::sameShownNameTwice() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  const QByteArray folder = QFile::encodeName(w.folder());
  const LayoutRecord base = layoutFromControls(f);
  LayoutRecord a = base, b = base;
  a.prefix = "UTF8-";
  b.prefix = "CP932-";
  QVERIFY(writeNative(folder + QByteArray("整理券"), layoutFileBytes(a)));
  QVERIFY(writeNative(folder + encodeCp932(QStringLiteral("整理券")), layoutFileBytes(b)));
  w.panel().ShowFilePanel(10);
  QCOMPARE(w.listed(), QStringList({QStringLiteral("整理券"), QStringLiteral("整理券")}));
  QStringList prefixes;
  for (int row = 0; row < 2; ++row) {
    w.panel().ShowFilePanel(10);
    QListWidget* list = f.FileOPEN;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    QTest::mouseClick(f.CommandOPEN[0], Qt::LeftButton);
    prefixes << f.TextHead->text();
  }
  prefixes.sort();
  QCOMPARE(prefixes, QStringList({"CP932-", "UTF8-"}));
  // Typed, the name is the UTF-8 one.
  w.open(QStringLiteral("整理券"));
  QCOMPARE(f.TextHead->text(), QStringLiteral("UTF8-"));
  QVERIFY(boxes.shown.isEmpty());
}

void TestFilePanel::grabPanel() {
  ScriptedMessageBoxes boxes;
  Window w;
  Form1& f = *w.form;
  QTemporaryDir shots;
  const QString outDir = qEnvironmentVariableIsSet("JX_SHOTS_DIR") ? qEnvironmentVariable("JX_SHOTS_DIR")
                                                                   : shots.path();
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  setNonDefaultLayout(f);
  QVERIFY(writeBytes(w.folder() + "整理券", fixture("windows-layout")));
  w.panel().ShowFilePanel(9);
  f.TextOPEN->setText("番号 No:1");
  QVERIFY(f.grab().save(outDir + "/filepanel-save.png"));
  QTest::mouseClick(f.CommandOPEN[0], Qt::LeftButton);
  QVERIFY(boxes.shown.isEmpty());

  f.layout().ResetLayoutToDefaults();
  w.panel().ShowFilePanel(10);
  QVERIFY(w.pick(QStringLiteral("番号　Ｎｏ：１")));
  const QImage open = f.grab().toImage();
  QVERIFY(open.save(outDir + "/filepanel-open.png"));
  // The panel lies over the top band's left part; a point on its own surface, on the green
  // band when the panel is hidden.
  const QPoint onPanel = f.PictureOPEN->mapTo(&f, QPoint(5, 100)) * open.devicePixelRatio();
  QCOMPARE(open.pixelColor(onPanel), f.PictureOPEN->palette().color(QPalette::Button));

  QTest::mouseClick(f.CommandOPEN[0], Qt::LeftButton);
  QCOMPARE(f.TextHead->text(), QStringLiteral("No. "));
  const QImage opened = f.grab().toImage();
  QVERIFY(opened.save(outDir + "/filepanel-opened.png"));
  QVERIFY(!f.PictureOPEN->isVisible());
  QCOMPARE(opened.pixelColor(onPanel), QColor(128, 255, 128));
}

QTEST_MAIN(TestFilePanel)
#include "tst_filepanel.moc"

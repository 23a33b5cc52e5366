// The window from the keyboard: Tab reaches every control in reading order, the icons take the
// focus and run on Space and Enter, an open panel keeps Tab inside it, and the file panel acts
// on Enter and on a double click. Through the real window, offscreen.
#include <QtTest>

#include "app/calibrationcommand.h"
#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "app/toolbar.h"
#include "files/layoutfile.h"
#include "printing/formprt.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

using namespace jx;

namespace {

struct Window {
  test::TempEnv t;
  Form1 form{t.env, std::make_unique<test::RecordingPrinter>()};
  Window() {
    form.show();
    form.activateWindow();
  }
  QString folder() const { return form.LayoutFolder; }
};

QWidget* focused() { return QApplication::focusWidget(); }

// Presses Tab n times from the focus and lists where the focus went, the start included.
QList<QWidget*> walkTab(int n, bool back = false) {
  QList<QWidget*> walked{focused()};
  for (int i = 0; i < n; ++i) {
    QTest::keyClick(focused(), back ? Qt::Key_Backtab : Qt::Key_Tab);
    walked << focused();
  }
  return walked;
}

QStringList names(const QList<QWidget*>& ws) {
  QStringList out;
  for (QWidget* w : ws) out << (w ? w->objectName() : QStringLiteral("(none)"));
  return out;
}

// The controls a person can reach there: shown, enabled and taking the focus by Tab.
QSet<QWidget*> reachable(QWidget* root, const QList<QWidget*>& skip = {}) {
  QSet<QWidget*> out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
    bool skipped = false;
    for (QWidget* s : skip) skipped = skipped || s->isAncestorOf(w);
    if (!skipped) out.insert(w);
  }
  return out;
}

void writeLayout(const QString& path, const QString& start) {
  LayoutRecord r;
  r.paper = QStringLiteral("A4");
  r.start = start;
  r.step = QStringLiteral("1");
  r.sheets = QStringLiteral("3");
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(layoutFileBytes(r));
}

}  // namespace

class TestDesktopKeys : public QObject {
  Q_OBJECT
 private slots:
  void mainWindowInReadingOrder();
  void iconsRunOnSpaceAndEnter_data();
  void iconsRunOnSpaceAndEnter();
  void focusFrameShows();
  void panelsKeepTab_data();
  void panelsKeepTab();
  void coveredBoxesOutOfReach();
  void focusBackToTheIcon();
  void enterInNameBox_data();
  void enterInNameBox();
  void doubleClickOnRow();
  void printerDialogInReadingOrder();
  void otherDialogsNamedAndInOrder();
};

// Tab walks the band row by row, left to right, every icon included, and comes back round.
void TestDesktopKeys::mainWindowInReadingOrder() {
  Window w;
  Form1& f = w.form;
  QVERIFY(QTest::qWaitForWindowActive(&f));
  f.CommandOption[3]->setFocus(Qt::TabFocusReason);
  const QSet<QWidget*> all = reachable(&f, {f.PictureOPEN, f.PictureOption, f.PictureImpose});
  const QList<QWidget*> walked = walkTab(int(all.size()));
  QCOMPARE(walked.first(), walked.last());
  QCOMPARE(QSet<QWidget*>(walked.begin(), walked.end()), all);
  // The band's controls, in the order the eye reads them.
  const QList<QWidget*> expected = {
      f.CommandOption[3], f.CommandOption[10], f.CommandOption[9], f.TextStart, f.TextStep, f.TextMai,
      f.CommandOption[4], f.CommandOption[11], f.CommandOption[2], f.CommandOption[1], f.CommandOption[0],
      f.ComboP, f.ComboFont, f.Check1[0], f.Check1[1], f.Check1[2], f.ComboFontSize, f.CommandCol,
      f.TextHead, f.ComboKeta, f.TextLIchi[0], f.TextLIchi[1]};
  QList<QWidget*> seen;
  for (QWidget* x : walked.mid(0, walked.size() - 1))
    if (expected.contains(x)) seen << x;
  QCOMPARE(names(seen), names(expected));
  // Shift+Tab walks the same way back.
  const QList<QWidget*> back = walkTab(int(all.size()), true);
  QList<QWidget*> reversed(walked.rbegin(), walked.rend());
  QCOMPARE(names(back), names(reversed));
}

// Space (on its release) and Enter act on a focused icon as a release of the mouse does.
void TestDesktopKeys::iconsRunOnSpaceAndEnter_data() {
  QTest::addColumn<int>("icon");
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("panel");
  for (int key : {int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    const char* k = key == Qt::Key_Space ? "Space" : key == Qt::Key_Return ? "Return" : "Enter";
    QTest::addRow("設定, %s", k) << 0 << key << "PictureOption";
    QTest::addRow("面付け, %s", k) << 11 << key << "PictureImpose";
    QTest::addRow("開く, %s", k) << 10 << key << "PictureOPEN_0";
    QTest::addRow("保存, %s", k) << 9 << key << "PictureOPEN_0";
  }
}

void TestDesktopKeys::iconsRunOnSpaceAndEnter() {
  QFETCH(int, icon);
  QFETCH(int, key);
  QFETCH(QString, panel);
  Window w;
  QVERIFY(QTest::qWaitForWindowActive(&w.form));
  IconButton* b = w.form.CommandOption[icon];
  auto* p = w.form.findChild<QWidget*>(panel);
  // Reached from the box before it by Tab, not by a click.
  QVERIFY(b->focusPolicy() == Qt::TabFocus);
  b->setFocus(Qt::TabFocusReason);
  QCOMPARE(focused(), b);
  if (key == Qt::Key_Space) {
    QTest::keyPress(b, Qt::Key_Space);
    QVERIFY(!p->isVisible());  // a press alone does nothing, as with the mouse
    QTest::keyRelease(b, Qt::Key_Space);
  } else {
    QTest::keyClick(b, Qt::Key(key));
  }
  QVERIFY(p->isVisible());
  if (icon == 9 || icon == 10)
    QCOMPARE(w.form.LabelVVer[2]->text(), icon == 9 ? QStringLiteral("　保存") : QStringLiteral("　開く"));
  // The keyboard went into the panel.
  QTRY_VERIFY(p->isAncestorOf(focused()));
}

// A focused icon shows a frame in the band's light green; without the focus none.
void TestDesktopKeys::focusFrameShows() {
  Window w;
  QVERIFY(QTest::qWaitForWindowActive(&w.form));
  IconButton* icon = w.form.CommandOption[4];
  w.form.TextStart->setFocus();
  const QImage plain = icon->grab().toImage();
  icon->setFocus(Qt::TabFocusReason);
  const QImage framed = icon->grab().toImage();
  const auto frameDots = [](const QImage& img) {
    int n = 0;
    // The outer two pixels all round: the picture's symbol never reaches them.
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if ((x < 3 || y < 3 || x >= img.width() - 3 || y >= img.height() - 3) &&
            img.pixelColor(x, y) == QColor(0xC0, 0xFF, 0xC0))
          ++n;
    return n;
  };
  QCOMPARE(frameDots(plain), 0);
  QVERIFY2(frameDots(framed) > 40, qPrintable(QString::number(frameDots(framed))));
  if (qEnvironmentVariableIsSet("JX_SHOTS_DIR"))
    w.form.grab().save(qEnvironmentVariable("JX_SHOTS_DIR") + "/focus-frame.png");
  w.form.TextStart->setFocus();
  QCOMPARE(frameDots(icon->grab().toImage()), 0);
}

// While a panel is open Tab and Shift+Tab go round its own controls only, in reading order.
void TestDesktopKeys::panelsKeepTab_data() {
  QTest::addColumn<int>("icon");
  QTest::addColumn<QStringList>("order");  // empty: all of the panel's, any order
  QTest::addRow("file panel") << 10
                              << QStringList{"CommandOption_8", "FileOPEN", "CommandOPEN_1", "CommandOPEN_History",
                                             "TextOPEN", "CommandOPEN_0"};
  QTest::addRow("settings") << 0
                            << QStringList{"CommandOption_6", "TextIchi_0", "TextIchi_1", "CheckPO_0", "CheckPO_1",
                                           "CommandCalib", "CheckContinue"};
  QTest::addRow("面付け") << 11 << QStringList{};
}

void TestDesktopKeys::panelsKeepTab() {
  QFETCH(int, icon);
  QFETCH(QStringList, order);
  Window w;
  Form1& f = w.form;
  QVERIFY(QTest::qWaitForWindowActive(&f));
  f.toolbar().CommandOption_MouseUp(icon);
  QWidget* panel = f.activePanel();
  QVERIFY(panel);
  QTRY_VERIFY(panel->isAncestorOf(focused()));
  const QSet<QWidget*> all = reachable(panel);
  QVERIFY(all.size() >= 3);
  const QList<QWidget*> walked = walkTab(int(all.size()) * 2);
  for (QWidget* x : walked) QVERIFY2(panel->isAncestorOf(x), qPrintable(x->objectName()));
  QCOMPARE(QSet<QWidget*>(walked.begin(), walked.end()), all);
  if (!order.isEmpty()) {
    // From the close icon round again.
    f.CommandOption[icon == 0 ? 6 : 8]->setFocus(Qt::TabFocusReason);
    const QList<QWidget*> round = walkTab(int(order.size()));
    QCOMPARE(names(round.mid(0, order.size())), order);
    QCOMPARE(round.last(), round.first());
  }
  const QList<QWidget*> back = walkTab(int(all.size()) * 2, true);
  for (QWidget* x : back) QVERIFY(panel->isAncestorOf(x));
}

// Ctrl+O, Tab, Tab, 777, Esc: the keys never reach the boxes the file panel covers.
void TestDesktopKeys::coveredBoxesOutOfReach() {
  Window w;
  Form1& f = w.form;
  QVERIFY(QTest::qWaitForWindowActive(&f));
  f.TextStart->setFocus();
  const LayoutRecord before = layoutFromControls(f);
  QTest::keyClick(f.TextStart, Qt::Key_O, Qt::ControlModifier);
  QVERIFY(f.PictureOPEN->isVisible());
  QTest::keyClick(focused(), Qt::Key_Tab);
  QTest::keyClick(focused(), Qt::Key_Tab);
  QTest::keyClicks(focused(), "777");
  QTest::keyClick(focused(), Qt::Key_Escape);
  QVERIFY(!f.PictureOPEN->isVisible());
  QCOMPARE(f.TextStart->text(), QStringLiteral("1"));
  QVERIFY(layoutFromControls(f) == before);
  // The same keys without the panel do reach the box: the walk itself is sound.
  f.TextMai->setFocus(Qt::TabFocusReason);
  QTest::keyClick(focused(), Qt::Key_Backtab);
  QCOMPARE(focused(), f.TextStep);
}

// A panel closed with the keyboard gives the focus back to the icon that opened it.
void TestDesktopKeys::focusBackToTheIcon() {
  Window w;
  Form1& f = w.form;
  QVERIFY(QTest::qWaitForWindowActive(&f));
  for (int icon : {0, 11, 9, 10}) {
    f.CommandOption[icon]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.CommandOption[icon], Qt::Key_Return);
    QWidget* panel = f.activePanel();
    QVERIFY(panel);
    QTRY_VERIFY(panel->isAncestorOf(focused()));
    QTest::keyClick(focused(), Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    QCOMPARE(focused(), f.CommandOption[icon]);
  }
}

// Enter in ファイル名 runs the panel's action: 開く opens, 保存 saves; an empty name does nothing.
void TestDesktopKeys::enterInNameBox_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("name");
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    const char* k = key == Qt::Key_Return ? "Return" : "Enter";
    QTest::addRow("open, %s", k) << 10 << key << "stored";
    QTest::addRow("save, %s", k) << 9 << key << "new one";
    QTest::addRow("open, empty name, %s", k) << 10 << key << "";
  }
}

void TestDesktopKeys::enterInNameBox() {
  QFETCH(int, mode);
  QFETCH(int, key);
  QFETCH(QString, name);
  Window w;
  Form1& f = w.form;
  test::ScriptedMessageBoxes boxes;
  QVERIFY(QTest::qWaitForWindowActive(&f));
  writeLayout(w.folder() + "stored", "4711");
  f.TextStart->setText("35");
  f.toolbar().CommandOption_MouseUp(mode);
  QCOMPARE(focused(), f.TextOPEN);
  f.TextOPEN->clear();
  QTest::keyClicks(f.TextOPEN, name);
  QTest::keyClick(f.TextOPEN, Qt::Key(key));
  QVERIFY(boxes.shown.isEmpty());
  if (name.isEmpty()) {
    QVERIFY(f.PictureOPEN->isVisible());
    QCOMPARE(f.TextStart->text(), QStringLiteral("35"));
  } else if (mode == 10) {
    QVERIFY(!f.PictureOPEN->isVisible());
    QCOMPARE(f.TextStart->text(), QStringLiteral("4711"));
  } else {
    QVERIFY(!f.PictureOPEN->isVisible());
    QFile saved(w.folder() + name);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(parseLayoutFile(saved.readAll()).values.start, QStringLiteral("35"));
  }
}

// A double click on a row opens that layout; in save mode it only takes the row's name.
void TestDesktopKeys::doubleClickOnRow() {
  Window w;
  Form1& f = w.form;
  test::ScriptedMessageBoxes boxes;
  QVERIFY(QTest::qWaitForWindowActive(&f));
  writeLayout(w.folder() + "alpha", "100");
  writeLayout(w.folder() + "beta", "200");
  const auto rowOf = [&](const QString& text) {
    const QList<QListWidgetItem*> items = f.FileOPEN->findItems(text, Qt::MatchExactly);
    return items.isEmpty() ? nullptr : items.first();
  };
  const auto doubleClick = [&](QListWidgetItem* item) {
    const QPoint at = f.FileOPEN->visualItemRect(item).center();
    QTest::mouseClick(f.FileOPEN->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(f.FileOPEN->viewport(), Qt::LeftButton, {}, at);
  };

  f.toolbar().CommandOption_MouseUp(9);
  QListWidgetItem* beta = rowOf("beta");
  QVERIFY(beta);
  doubleClick(beta);
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("beta"));
  QVERIFY(f.PictureOPEN->isVisible());  // nothing saved over beta
  QVERIFY(boxes.shown.isEmpty());
  QCOMPARE(focused(), f.TextOPEN);
  QFile file(w.folder() + "beta");
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(parseLayoutFile(file.readAll()).values.start, QStringLiteral("200"));

  f.toolbar().CommandOption_MouseUp(10);
  QListWidgetItem* alpha = rowOf("alpha");
  QVERIFY(alpha);
  doubleClick(alpha);
  QVERIFY(!f.PictureOPEN->isVisible());
  QCOMPARE(f.TextStart->text(), QStringLiteral("100"));
  QCOMPARE(f.TextOPEN->text(), QStringLiteral("alpha"));

  // Enter on a row picked with the arrow keys opens it too.
  f.toolbar().CommandOption_MouseUp(10);
  f.FileOPEN->setFocus();
  f.FileOPEN->setCurrentItem(rowOf("beta"));
  QTest::keyClick(f.FileOPEN, Qt::Key_Return);
  QVERIFY(!f.PictureOPEN->isVisible());
  QCOMPARE(f.TextStart->text(), QStringLiteral("200"));
}

// The printer dialog: printer, properties, paper selection, preview, copies, start, cancel.
void TestDesktopKeys::printerDialogInReadingOrder() {
  Window w;
  FormPrt& d = w.form.printerDialog();
  d.TextPrt->setEnabled(true);
  for (QPushButton* b : d.CommandC) b->setEnabled(true);
  QList<QWidget*> chain{d.ComboPrt};
  for (QWidget* x = d.ComboPrt->nextInFocusChain(); x && x != d.ComboPrt; x = x->nextInFocusChain())
    if ((x->focusPolicy() & Qt::TabFocus) && x->isVisibleTo(&d) && x->window() == &d) chain << x;
  const QStringList order{"ComboPrt", "Command2",   "ComboPSL",     "CommandPreview", "TextPrt",
                          "CommandC_0", "CommandC_1", "CommandPrt_0", "CommandPrt_1"};
  QCOMPARE(names(chain), order);
  // And by the keys themselves, with the dialog shown.
  bool walked = false;
  setModalHook([&](QWidget*) {
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.ComboPSL->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d.ComboPSL, Qt::Key_Tab);
    walked = focused() == d.CommandPreview;
    d.CommandPrt[1]->click();
  });
  w.form.toolbar().printCommand();
  setModalHook(nullptr);
  QVERIFY(walked);
}

// The program's other dialogs get the same manners when first shown: the calibration dialog.
void TestDesktopKeys::otherDialogsNamedAndInOrder() {
  Window w;
  FormCalib d(&w.form);
  d.show();
  QVERIFY(QTest::qWaitForWindowExposed(&d));
  QCOMPARE(d.TextCalib[0]->accessibleName(), QStringLiteral("左端から"));
  QCOMPARE(d.TextCalib[1]->accessibleName(), QStringLiteral("上端から"));
  QList<QWidget*> chain{d.TextCalib[0]};
  for (QWidget* x = d.TextCalib[0]->nextInFocusChain(); x && x != d.TextCalib[0]; x = x->nextInFocusChain())
    if ((x->focusPolicy() & Qt::TabFocus) && x->isVisible() && x->window() == &d && !x->focusProxy()) chain << x;
  QCOMPARE(names(chain), QStringList({"TextCalib_0", "TextCalib_1", "CommandCalib_0", "CommandCalib_1"}));
}

QTEST_MAIN(TestDesktopKeys)
#include "tst_desktop_keys.moc"

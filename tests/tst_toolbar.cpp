/*
 * Drives the program's main window through its icon buttons, hover masks and keyboard shortcuts,
 * and checks what the user would see. A test builds its own window on a temporary environment with
 * a recording printer, sends it synthetic mouse or key events, then reads the widgets back. Modal
 * dialogs are handled by a hook installed with setModalHook, and message boxes by a scripted
 * object that records what was shown. Both have to be in place before the click or key that opens
 * a dialog or box. The hook is shared by the whole program, so it is cleared after every test.
 */
#include <QtTest>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "app/toolbar.h"
#include "layout/imposepanel.h"
#include "layout/numberlabel.h"
#include "printing/formprt.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace jx;

namespace {

// Delivers a button-less move straight to the widget and returns once it has been handled. The
// real pointer stays where it is and no hit testing takes place, so a widget covered by another
// one still gets the event.
void moveOver(QWidget* w) {
  QMouseEvent e(QEvent::MouseMove, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::NoButton, Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Member order matters: the form is built from t.env and the printer, so both must come before it.
// Destruction runs in reverse, so the form goes before its temporary folders.
struct Fixture {
  test::TempEnv t;
  // A plain pointer kept for looking at the recorded calls. The form receives ownership through
  // the unique_ptr below, so nothing here may delete it.
  test::RecordingPrinter* printer = new test::RecordingPrinter;
  Form1 form{t.env, std::unique_ptr<PrinterDevice>(printer)};
  // findChild searches only below the form, so the form's own name needs a case of its own. An
  // unknown name gives null, which the caller must check.
  QWidget* byName(const QString& name) {
    if (name == "Form1") return &form;
    return form.findChild<QWidget*>(name);
  }
};

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name then runs once for each row.
class TestToolbar : public QObject {
  Q_OBJECT
 private slots:
  // Runs after each test and each data row, also when a check has failed and returned early. The
  // hooks capture local variables by reference, so one left installed would refer to variables
  // that are gone.
  void cleanup() { setModalHook({}); }
  void anyButtonReleaseRunsCommand_data();
  void anyButtonReleaseRunsCommand();
  void printOnReleaseElsewhere();
  void printCancelledPrintsNothing();
  void printWithNoPrinter();
  void resetQuestion();
  void filePanelModes();
  void filePanelCoversLeftIcons();
  void hover_data();
  void hover();
  void maskIsAndCombined();
  void missingManualIsReported();
  void closeWithPanelsOpen();
  void shortcuts_data();
  void shortcuts();
  void escapeClosesPanels();
  void toolTipsNameTheKeys();
};

void TestToolbar::anyButtonReleaseRunsCommand_data() {
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::newRow("left") << Qt::LeftButton;
  QTest::newRow("right") << Qt::RightButton;
  QTest::newRow("middle") << Qt::MiddleButton;
}

// The settings icon toggles its panel on release, whichever button is used. The window is not
// shown here, so the checks use isHidden(), which follows the panel's own show and hide state.
void TestToolbar::anyButtonReleaseRunsCommand() {
  QFETCH(Qt::MouseButton, button);
  Fixture f;
  IconButton* settings = f.form.CommandOption[0];
  QTest::mousePress(settings, button);
  QVERIFY(f.form.PictureOption->isHidden());  // nothing on the press
  QTest::mouseRelease(settings, button);
  QVERIFY(!f.form.PictureOption->isHidden());
  // A second press and release on the same icon hides the panel that the first one opened.
  QTest::mouseClick(settings, button);
  QVERIFY(f.form.PictureOption->isHidden());
  // A double click is two releases: shown, then hidden again.
  QTest::mouseDClick(settings, button);
  QVERIFY(f.form.PictureOption->isHidden());
  // The panel's own close icon hides it.
  QTest::mouseClick(settings, button);
  QTest::mouseClick(f.form.CommandOption[6], button);
  QVERIFY(f.form.PictureOption->isHidden());
}

// Checks that the print icon still runs its command when the button is released away from it, and
// that this opens the dialog exactly once.
void TestToolbar::printOnReleaseElsewhere() {
  Fixture f;
  int shown = 0;
  setModalHook([&](QWidget* dialog) {
    ++shown;
    auto* prt = qobject_cast<FormPrt*>(dialog);
    // Inside the lambda a failed check returns only from the lambda. The failure is recorded all
    // the same, and the null pointer is not used below.
    QVERIFY(prt);
    QVERIFY(!prt->TextPrt->isEnabled());
    prt->CommandPrt[1]->click();
  });
  IconButton* print = f.form.CommandOption[4];
  QTest::mousePress(print, Qt::LeftButton);
  // The icon keeps the mouse: the release comes to it, far outside its own rectangle.
  QTest::mouseRelease(print, Qt::LeftButton, {}, QPoint(400, 300));
  QCOMPARE(shown, 1);
  QVERIFY(f.form.printerDialogLoaded());
}

// Leaves the dialog in two ways, first by closing its window and then by its second button. Other
// printer calls would be accepted; only a finished document or printed output fails the test.
void TestToolbar::printCancelledPrintsNothing() {
  Fixture f;
  setModalHook([&](QWidget* dialog) { dialog->close(); });
  QTest::mouseClick(f.form.CommandOption[4], Qt::LeftButton);
  setModalHook([&](QWidget* dialog) { qobject_cast<FormPrt*>(dialog)->CommandPrt[1]->click(); });
  QTest::mouseClick(f.form.CommandOption[4], Qt::LeftButton);
  QVERIFY(!f.printer->calls.contains("EndDoc"));
  QVERIFY(f.printer->printed.isEmpty());
}

void TestToolbar::printWithNoPrinter() {
  Fixture f;
  // The form uses this same printer object, so emptying the lists before the first click is enough
  // to make it look as if none is installed.
  f.printer->names.clear();
  f.printer->current.clear();
  test::ScriptedMessageBoxes boxes;
  // Only the PDF entry is listed: starting asks for a file name, and cancelling that prints
  // nothing.
  QStringList printers, asked;
  // Called for both dialogs. Clicking CommandPrt[0] opens the file name dialog from within this
  // hook, so the hook is entered a second time before click() returns.
  setModalHook([&](QWidget* dialog) {
    if (auto* prt = qobject_cast<FormPrt*>(dialog)) {
      // Keeps only the list from the latest opening. Two openings therefore still compare equal to
      // a single entry, while asked grows by one each time.
      printers.clear();
      for (int i = 0; i < prt->ComboPrt->count(); ++i) printers << prt->ComboPrt->itemText(i);
      prt->CommandPrt[0]->click();
    } else {
      asked << dialog->windowTitle();
      qobject_cast<QDialog*>(dialog)->reject();
    }
  });
  QTest::mouseClick(f.form.CommandOption[4], Qt::LeftButton);
  QTest::mouseClick(f.form.CommandOption[4], Qt::LeftButton);
  QStringList texts;
  for (const auto& m : boxes.shown) texts << m.text;
  // The dialog's load says it once.
  QCOMPARE(texts, (QStringList{"プリンタが接続されていないか、プリンタドライバがインストールされていません"}));
  QCOMPARE(printers, QStringList{"PDFファイルに保存"});
  QCOMPARE(asked, (QStringList{"PDFファイルに保存", "PDFファイルに保存"}));
  QVERIFY(f.printer->calls.isEmpty());
}

void TestToolbar::resetQuestion() {
  Fixture f;
  test::ScriptedMessageBoxes boxes;
  // The values differ from the defaults (30 against 100, index 2 against 0, 5 against 10), so an
  // answer of No can be told from a reset.
  f.form.TextHead->setText("N");
  f.form.TextLIchi[0]->setText("30");
  f.form.ComboP->setCurrentIndex(2);
  f.form.TextMai->setText("5");
  boxes.answers = {MsgAnswer::No};
  QTest::mouseClick(f.form.CommandOption[3], Qt::LeftButton);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].text, QStringLiteral("デフォルトの状態に戻します"));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
  QCOMPARE(boxes.shown[0].title, QStringLiteral("ペルノア"));
  QCOMPARE(f.form.TextLIchi[0]->text(), QStringLiteral("30"));
  QCOMPARE(f.form.ComboP->currentIndex(), 2);
  QCOMPARE(f.form.TextMai->text(), QStringLiteral("5"));
  boxes.answers = {MsgAnswer::Yes};
  QTest::mouseClick(f.form.CommandOption[3], Qt::LeftButton);
  QCOMPARE(f.form.TextLIchi[0]->text(), QStringLiteral("100"));
  QCOMPARE(f.form.ComboP->currentIndex(), 0);
  QCOMPARE(f.form.TextMai->text(), QStringLiteral("10"));
  // The leading text set above survives the reset: "N" followed by eight zeros.
  QCOMPARE(f.form.LabelNo->text(), QStringLiteral("N00000000"));
}

// The save icon opens the panel, the open icon switches it to the other mode while it stays open,
// and icon 8 closes it.
void TestToolbar::filePanelModes() {
  Fixture f;
  QTest::mouseClick(f.form.CommandOption[9], Qt::LeftButton);
  // The form is not shown in this test, so isVisible() is false for its children and the
  // isHidden() half decides.
  QVERIFY(f.form.PictureOPEN->isVisible() || !f.form.PictureOPEN->isHidden());
  QCOMPARE(f.form.LabelVVer[2]->text(), QStringLiteral("　保存"));
  QCOMPARE(f.form.CommandOPEN[0]->text(), QStringLiteral("保存"));
  QTest::mouseClick(f.form.CommandOption[10], Qt::LeftButton);
  QCOMPARE(f.form.LabelVVer[2]->text(), QStringLiteral("　開く"));
  QCOMPARE(f.form.CommandOPEN[0]->text(), QStringLiteral("開く"));
  QTest::mouseClick(f.form.CommandOption[8], Qt::LeftButton);
  QVERIFY(f.form.PictureOPEN->isHidden());
}

void TestToolbar::filePanelCoversLeftIcons() {
  Fixture f;
  f.form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.form));
  QTest::mouseClick(f.form.CommandOption[10], Qt::LeftButton);
  // childAt returns the innermost widget at the icon's centre. Climbing stops at the icon itself
  // when it is uncovered, or otherwise at a direct child of the form, such as the file panel. It
  // works on visible widgets, which is why the window is shown first.
  auto topAt = [&](IconButton* icon) {
    QPoint centre = icon->mapTo(&f.form, icon->rect().center());
    QWidget* w = f.form.childAt(centre);
    while (w && w != icon && w->parentWidget() != &f.form) w = w->parentWidget();
    return w;
  };
  for (int i : {3, 10, 9}) QCOMPARE(topAt(f.form.CommandOption[i]), f.form.PictureOPEN);
  for (int i : {4, 2, 1, 0}) QCOMPARE(topAt(f.form.CommandOption[i]), static_cast<QWidget*>(f.form.CommandOption[i]));
}

// Pointer moves in order, then which masks show and which one is active.
void TestToolbar::hover_data() {
  // Moves are object names, resolved by Fixture::byName. An active mask keeps its index after it
  // is hidden, so a row can expect active 0 with over -1.
  QTest::addColumn<QStringList>("moves");
  QTest::addColumn<QList<bool>>("visible");
  QTest::addColumn<int>("active");
  QTest::addColumn<int>("over");  // icon the visible active mask covers, or -1
  QTest::newRow("icon") << QStringList{"CommandOption_4"} << QList<bool>{true, false, false} << 0 << 4;
  QTest::newRow("icon to icon moves it") << QStringList{"CommandOption_4", "CommandOption_2"}
                                          << QList<bool>{true, false, false} << 0 << 2;
  QTest::newRow("version band hides") << QStringList{"CommandOption_4", "LabelVVer_0"}
                                      << QList<bool>{false, false, false} << 0 << -1;
  QTest::newRow("band surface hides") << QStringList{"CommandOption_1", "PictureVVer"}
                                      << QList<bool>{false, false, false} << 0 << -1;
  QTest::newRow("preview keeps") << QStringList{"CommandOption_1", "Picture1_inner"}
                                 << QList<bool>{true, false, false} << 0 << 1;
  QTest::newRow("a box on the band keeps") << QStringList{"CommandOption_1", "TextStart", "Label1_4"}
                                           << QList<bool>{true, false, false} << 0 << 1;
  QTest::newRow("close icon into its panel keeps") << QStringList{"CommandOption_6", "PictureOption", "CheckPO_0"}
                                                   << QList<bool>{false, true, false} << 1 << 6;
  QTest::newRow("then its header hides") << QStringList{"CommandOption_6", "PictureOption", "LabelVVer_1"}
                                         << QList<bool>{false, false, false} << 1 << -1;
  QTest::newRow("file panel close icon") << QStringList{"CommandOption_8", "FileOPEN", "LabelVVer_2"}
                                         << QList<bool>{false, false, false} << 2 << -1;
  // Icon 6 shows mask 1, then icon 4 shows mask 0 and makes it the active one. The header
  // LabelVVer_1 hides only the active mask, so mask 0 goes and mask 1 stays.
  QTest::newRow("another container in between keeps the close icon's")
      << QStringList{"CommandOption_6", "PictureOption", "CommandOption_4", "LabelVVer_1"}
      << QList<bool>{false, true, false} << 0 << -1;
  // The first LabelVVer_1 finds mask 0 active and leaves mask 1 showing. Hovering icon 6 again
  // makes mask 1 active, so the second LabelVVer_1 hides it and the row ends with active 1.
  QTest::newRow("until that close icon is hovered and left over its header")
      << QStringList{"CommandOption_6", "CommandOption_4", "LabelVVer_0", "LabelVVer_1", "CommandOption_6",
                     "LabelVVer_1"}
      << QList<bool>{false, false, false} << 1 << -1;
  QTest::newRow("the window's own surface keeps") << QStringList{"CommandOption_0", "Form1"}
                                                  << QList<bool>{true, false, false} << 0 << 0;
}

// Plays the moves in order and checks only the final state. The two open panels may overlap other
// widgets without effect, because moveOver addresses each widget directly.
void TestToolbar::hover() {
  QFETCH(QStringList, moves);
  QFETCH(QList<bool>, visible);
  QFETCH(int, active);
  QFETCH(int, over);
  Fixture f;
  f.form.PictureOption->show();
  f.form.PictureOPEN->show();
  for (const QString& name : moves) {
    QWidget* w = f.byName(name);
    QVERIFY2(w, qPrintable(name));
    moveOver(w);
  }
  for (int i = 0; i < 3; ++i) QCOMPARE(!f.form.ShapeCMask[i]->isHidden(), visible[i]);
  QCOMPARE(f.form.toolbar().ActiveMaskIndex, active);
  // One mask serves several icons by moving, so its rectangle must equal that of the icon hovered
  // last.
  if (over >= 0) QCOMPARE(f.form.ShapeCMask[active]->geometry(), f.form.CommandOption[over]->geometry());
}

void TestToolbar::maskIsAndCombined() {
  Fixture f;
  f.form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.form));
  IconButton* icon = f.form.CommandOption[0];
  // Has to be taken before the move, while no mask lies over the icon.
  const QImage before = icon->grab().toImage();
  moveOver(icon);
  QVERIFY(f.form.ShapeCMask[0]->isVisible());
  // Grabs the band rather than the icon: grabbing the icon would draw only the icon and its
  // children and leave the mask out.
  const QImage after = f.form.PictureVVer->grab(icon->geometry()).toImage();
  // White becomes pale yellow (255, 255, 128), the grey ground dark olive (64, 64, 64 AND 128).
  int white = 0, grey = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) {
      const QColor b = before.pixelColor(x, y), a = after.pixelColor(x, y);
      QCOMPARE(a.red(), b.red());
      QCOMPARE(a.green(), b.green());
      // Only blue changes: 255 & 128 gives 128, and 64 & 128 gives 0, so the grey ground ends as
      // (64, 64, 0).
      QCOMPARE(a.blue(), b.blue() & 128);
      white += b == QColor(255, 255, 255);
      grey += b == QColor(64, 64, 64);
    }
  // Makes sure the icon really contained both colours. A blank black image would pass the
  // comparison above without proving anything.
  QVERIFY(white > 50 && grey > 50);
  // Leaves a picture to look at; the result of the save does not affect the test.
  after.save(QDir::temp().filePath("jx-hover.png"));
}

void TestToolbar::missingManualIsReported() {
  Fixture f;  // the program folder of the fixture has no manual page
  test::ScriptedMessageBoxes boxes;
  QTest::mouseClick(f.form.CommandOption[1], Qt::LeftButton);
  QCOMPARE(boxes.shown.size(), 1);
  // The message must name the full path that was looked for, not just report a failure.
  QVERIFY(boxes.shown[0].text.contains(f.t.env.programDir + "/jxtally.htm"));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Warning);
}

// Closing must be accepted and must ask nothing, even with both panels open and the print dialog
// already requested.
void TestToolbar::closeWithPanelsOpen() {
  Fixture f;
  test::ScriptedMessageBoxes boxes;
  f.form.show();
  f.form.PictureOption->show();
  f.form.PictureOPEN->show();
  f.form.printerDialog();
  QVERIFY(f.form.close());
  QVERIFY(!f.form.isVisible());
  QVERIFY(boxes.shown.isEmpty());
}

// Each key runs its icon's command in the real window, with the focus in a box of the band.
void TestToolbar::shortcuts_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  // Selects the branch of checks in shortcuts(). A word that matches none of them lands in the
  // last branch, which expects ordinary typing.
  QTest::addColumn<QString>("effect");
  QTest::newRow("Ctrl+N, answered No") << int(Qt::Key_N) << int(Qt::ControlModifier) << "new-no";
  QTest::newRow("Ctrl+N, answered Yes") << int(Qt::Key_N) << int(Qt::ControlModifier) << "new-yes";
  QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << "open";
  QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(Qt::ControlModifier) << "save";
  QTest::newRow("Ctrl+P") << int(Qt::Key_P) << int(Qt::ControlModifier) << "print";
  QTest::newRow("F1") << int(Qt::Key_F1) << int(Qt::NoModifier) << "manual";
  QTest::newRow("Ctrl+,") << int(Qt::Key_Comma) << int(Qt::ControlModifier) << "settings";
  QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << "impose";
  QTest::newRow("P alone types a P") << int(Qt::Key_P) << int(Qt::NoModifier) << "none";
}

void TestToolbar::shortcuts() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, effect);
  Fixture f;
  test::ScriptedMessageBoxes boxes;
  // Only the "new" rows expect a question, so the default answer matters to them alone.
  boxes.defaultAnswer = effect == "new-no" ? MsgAnswer::No : MsgAnswer::Yes;
  int dialogs = 0;
  setModalHook([&](QWidget* dialog) {
    ++dialogs;
    qobject_cast<FormPrt*>(dialog)->CommandPrt[1]->click();
  });
  f.form.show();
  // Qt matches window shortcuts only in the active window, so the key must not be sent earlier.
  QVERIFY(QTest::qWaitForWindowActive(&f.form));
  f.form.TextHead->setText("N");
  f.form.TextMai->setText("5");
  f.form.TextHead->setFocus();
  // Puts the cursor behind the "N" with nothing selected, so a plain P is appended and gives "Np"
  // instead of replacing the text.
  f.form.TextHead->end(false);
  QTest::keyClick(f.form.TextHead, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

  if (effect.startsWith("new")) {
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, QString("デフォルトの状態に戻します"));
    QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
    // No keeps the 5 typed above, while Yes brings back the default 10.
    QCOMPARE(f.form.TextMai->text(), effect == "new-no" ? QString("5") : QString("10"));
    // Holds for both answers: the reset leaves this box alone, and the shortcut types no character
    // into it.
    QCOMPARE(f.form.TextHead->text(), QString("N"));
  } else if (effect == "open" || effect == "save") {
    QVERIFY(f.form.PictureOPEN->isVisible());
    QCOMPARE(f.form.LabelVVer[2]->text(), effect == "open" ? QString("　開く") : QString("　保存"));
  } else if (effect == "print") {
    QCOMPARE(dialogs, 1);
    QVERIFY(f.form.printerDialogLoaded());
    QVERIFY(f.printer->printed.isEmpty());  // cancelled
  } else if (effect == "settings" || effect == "impose") {
    QWidget* panel = effect == "settings" ? f.form.PictureOption : f.form.PictureImpose;
    QVERIFY(panel->isVisible());
    QCOMPARE(f.form.TextHead->text(), QString("N"));
    // The keyboard goes into the panel, and the same key closes it again.
    QTRY_VERIFY(panel->isAncestorOf(QApplication::focusWidget()));
    // Goes to whatever has the focus now, which shows that the shortcut also works from inside the
    // panel.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(!panel->isVisible());
    QVERIFY(boxes.shown.isEmpty());
  } else if (effect == "manual") {
    // The fixture's program folder has no manual page: the icon's own message.
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY(boxes.shown[0].text.contains(f.t.env.programDir + "/jxtally.htm"));
  } else {
    QCOMPARE(f.form.TextHead->text(), QString("Np"));
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(dialogs, 0);
    QVERIFY(!f.form.PictureOPEN->isVisible());
  }
  // Only printing may open a modal dialog.
  if (effect != "print") QCOMPARE(dialogs, 0);
}

void TestToolbar::escapeClosesPanels() {
  Fixture f;
  f.form.show();
  QVERIFY(QTest::qWaitForWindowActive(&f.form));
  // All three panels open: the file panel in front goes first, then the settings panel, then
  // the 面付け panel, also from one of its own boxes.
  QTest::mouseClick(f.form.CommandOption[11], Qt::LeftButton);
  QTest::mouseClick(f.form.CommandOption[0], Qt::LeftButton);
  QTest::mouseClick(f.form.CommandOption[10], Qt::LeftButton);
  QVERIFY(f.form.PictureImpose->isVisible());
  QVERIFY(f.form.PictureOption->isVisible());
  QVERIFY(f.form.PictureOPEN->isVisible());
  // The three presses come from different places: a box in the file panel, the window itself and a
  // box in the 面付け panel. Each may close just one panel, so the next one is checked to be still
  // open.
  QTest::keyClick(f.form.TextOPEN, Qt::Key_Escape);
  QVERIFY(!f.form.PictureOPEN->isVisible());
  QVERIFY(f.form.PictureOption->isVisible());
  QTest::keyClick(&f.form, Qt::Key_Escape);
  QVERIFY(!f.form.PictureOption->isVisible());
  QVERIFY(f.form.PictureImpose->isVisible());
  f.form.imposePanel().TextCols->setFocus();
  QTest::keyClick(f.form.imposePanel().TextCols, Qt::Key_Escape);
  QVERIFY(!f.form.PictureImpose->isVisible());
  // With no panel open it does nothing.
  QTest::keyClick(&f.form, Qt::Key_Escape);
  QVERIFY(!f.form.PictureOption->isVisible());
  QVERIFY(!f.form.PictureOPEN->isVisible());
  QVERIFY(!f.form.PictureImpose->isVisible());
  // Escape must not close the main window either.
  QVERIFY(f.form.isVisible());
}

void TestToolbar::toolTipsNameTheKeys() {
  Fixture f;
  // Pairs of an index into CommandOption and its expected text. Icons 6, 8 and 12 are the close
  // icons of the three panels and share one text.
  const QList<QPair<int, QString>> tips{
      {3, "新規 (Ctrl+N)"}, {10, "開く (Ctrl+O)"},  {9, "保存 (Ctrl+S)"},
      {4, "印刷 (Ctrl+P)"}, {1, "説明書 (F1)"},     {0, "設定 (Ctrl+,)"},
      {6, "閉じる (Esc)"},  {8, "閉じる (Esc)"},  {12, "閉じる (Esc)"},
      {11, "面付け・控え番号 (Ctrl+M)"},
      {2, "Quilletホームページへアクセスします"},
  };
  for (const auto& [index, tip] : tips) QCOMPARE(f.form.CommandOption[index]->toolTip(), tip);
}

// Creates the application object that widgets need and runs the tests. The class is declared in
// this source file, so its generated moc code has to be included here as well.
QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"

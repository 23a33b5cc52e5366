// Undo and redo of layout edits through the real window, and the question on closing a window
// whose layout changed.
#include <QtTest>

#include "app/form1.h"
#include "app/layouthistory.h"
#include "app/modal.h"
#include "app/toolbar.h"
#include "colour/colourchooser.h"
#include "colour/formcol.h"
#include "files/filepanel.h"
#include "files/layoutfile.h"
#include "layout/imposepanel.h"
#include "layout/numberlabel.h"
#include "layout/numberplacement.h"
#include "layout/swatch.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUndoStack>

using namespace jx;

namespace {

struct Window {
  test::TempEnv t;
  Form1 form{t.env, std::make_unique<test::RecordingPrinter>()};
  Window() {
    form.show();
    form.activateWindow();
  }
};

// The events of the edit have run: its changes are one step now.
void settle() { QCoreApplication::processEvents(); }

void undoKey(QWidget* w) { QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier); }

void writeLayout(const QString& path, const QString& start, const QString& prefix) {
  LayoutRecord r;
  r.paper = QStringLiteral("A4");
  r.start = start;
  r.prefix = prefix;
  r.x = QStringLiteral("30");
  r.y = QStringLiteral("40");
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(layoutFileBytes(r));
}

}  // namespace

class TestDesktopUndo : public QObject {
  Q_OBJECT
 private slots:
  void typingIsOneStepPerBox();
  void boxOwnUndoFirst();
  void eachKindOfEdit_data();
  void eachKindOfEdit();
  void dragOfTheNumber();
  void resetUndone();
  void openUndone();
  void redoKeys_data();
  void redoKeys();
  void hundredSteps();
  void closeWithoutChanges();
  void closeAsks_data();
  void closeAsks();
  void saveThenClose();
  void saveGivenUp();
  void hiddenWindowNeverAsks();
};

// Typing into a box is one step while the box keeps the focus; another box is another step.
void TestDesktopUndo::typingIsOneStepPerBox() {
  Window w;
  Form1& f = w.form;
  QVERIFY(QTest::qWaitForWindowActive(&f));
  f.TextStart->setFocus(Qt::TabFocusReason);  // selects the whole text
  settle();
  QTest::keyClicks(f.TextStart, "250");
  settle();
  f.TextHead->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(f.TextHead, "No.");
  settle();
  QCOMPARE(f.history().stack().count(), 2);
  // The window's Ctrl+Z from a list: the prefix goes back whole, then the start number.
  f.ComboKeta->setFocus();
  undoKey(f.ComboKeta);
  QCOMPARE(f.TextHead->text(), QString());
  QCOMPARE(f.TextStart->text(), QStringLiteral("250"));
  undoKey(f.ComboKeta);
  QCOMPARE(f.TextStart->text(), QStringLiteral("1"));
  QVERIFY(!f.history().stack().canUndo());
  // A second visit to the box is a step of its own.
  f.TextStart->setFocus(Qt::TabFocusReason);
  settle();
  QTest::keyClicks(f.TextStart, "7");
  settle();
  f.TextStep->setFocus(Qt::TabFocusReason);
  f.TextStart->setFocus(Qt::TabFocusReason);
  settle();
  QTest::keyClicks(f.TextStart, "8");
  settle();
  f.ComboKeta->setFocus();
  undoKey(f.ComboKeta);
  QCOMPARE(f.TextStart->text(), QStringLiteral("7"));
}

// Inside a box being edited Ctrl+Z is the box's own undo; past it, the layout's.
void TestDesktopUndo::boxOwnUndoFirst() {
  Window w;
  Form1& f = w.form;
  QVERIFY(QTest::qWaitForWindowActive(&f));
  f.Check1[0]->click();  // a step before the typing
  settle();
  f.TextHead->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(f.TextHead, "AB");
  settle();
  undoKey(f.TextHead);
  QVERIFY(f.TextHead->text() == QStringLiteral("A") || f.TextHead->text().isEmpty());
  QVERIFY(f.Check1[0]->isChecked());  // the box undid, not the layout
  while (f.TextHead->isUndoAvailable()) undoKey(f.TextHead);
  QCOMPARE(f.TextHead->text(), QString());
  settle();
  QVERIFY(f.Check1[0]->isChecked());
  // Nothing left in the box: the next Ctrl+Z undoes the bold toggle.
  undoKey(f.TextHead);
  QVERIFY(!f.Check1[0]->isChecked());
  QCOMPARE(f.TextHead->text(), QString());
}

// A list pick, B/I/U, the colour, a 面付け box: each is one step, undone and redone.
void TestDesktopUndo::eachKindOfEdit_data() {
  QTest::addColumn<QString>("kind");
  for (const char* k : {"paper", "typeface", "size", "digits", "bold", "italic", "underline", "colour", "columns"})
    QTest::newRow(k) << QString(k);
}

void TestDesktopUndo::eachKindOfEdit() {
  QFETCH(QString, kind);
  Window w;
  Form1& f = w.form;
  QVERIFY(QTest::qWaitForWindowActive(&f));
  const LayoutState before = f.history().current();
  const auto pick = [](QComboBox* list) { list->setCurrentIndex((list->currentIndex() + 1) % list->count()); };
  if (kind == "paper") pick(f.ComboP);
  else if (kind == "typeface") pick(f.ComboFont);
  else if (kind == "size") pick(f.ComboFontSize);
  else if (kind == "digits") pick(f.ComboKeta);
  else if (kind == "bold") QTest::mouseClick(f.Check1[0], Qt::LeftButton);
  else if (kind == "italic") QTest::mouseClick(f.Check1[1], Qt::LeftButton);
  else if (kind == "underline") QTest::mouseClick(f.Check1[2], Qt::LeftButton);
  else if (kind == "colour") {
    setModalHook([](QWidget* d) {
      auto* dialog = qobject_cast<FormCol*>(d);
      dialog->Text1[0]->setText("200");
      dialog->Command1[0]->click();
    });
    f.CommandCol->click();
    setModalHook(nullptr);
    QCOMPARE(swatchColour(f.CommandCol), 200);
  } else if (kind == "columns") {
    f.imposePanel().TextCols->setText("3");
  }
  settle();
  const LayoutState after = f.history().current();
  QVERIFY(!(after == before));
  QCOMPARE(f.history().stack().count(), 1);
  QVERIFY(f.history().isChanged());
  f.history().undo();
  QVERIFY(f.history().current() == before);
  QVERIFY(!f.history().isChanged());
  if (kind == "colour") {
    QCOMPARE(swatchColour(f.CommandCol), 0);
    QCOMPARE(f.LabelNo->textColour(), 0);
  }
  f.history().redo();
  QVERIFY(f.history().current() == after);
  if (kind == "colour") QCOMPARE(f.LabelNo->textColour(), 200);
}

// A drop of the number writes X and Y: one step for both.
void TestDesktopUndo::dragOfTheNumber() {
  Window w;
  Form1& f = w.form;
  const QString x = f.TextLIchi[0]->text(), y = f.TextLIchi[1]->text();
  const float left = f.LabelNo->leftMm();
  f.placement().LabelNo_MouseDown(Qt::LeftButton, 0, 0, false);
  f.placement().Picture1_DragDrop(40, 30);
  settle();
  QCOMPARE(f.TextLIchi[0]->text(), QStringLiteral("80"));
  QCOMPARE(f.TextLIchi[1]->text(), QStringLiteral("60"));
  QCOMPARE(f.history().stack().count(), 1);
  f.history().undo();
  QCOMPARE(f.TextLIchi[0]->text(), x);
  QCOMPARE(f.TextLIchi[1]->text(), y);
  QCOMPARE(f.LabelNo->leftMm(), left);  // the label follows the boxes back
}

// 新規 is one step: undoing it brings back the whole layout, 面付け included.
void TestDesktopUndo::resetUndone() {
  Window w;
  Form1& f = w.form;
  test::ScriptedMessageBoxes boxes;
  f.TextStart->setText("500");
  f.TextHead->setText("A-");
  f.ComboKeta->setCurrentIndex(3);
  f.imposePanel().TextRows->setText("2");
  settle();
  const LayoutState edited = f.history().current();
  const int steps = f.history().stack().count();
  f.toolbar().CommandOption_MouseUp(3);  // answered Yes
  QCOMPARE(f.TextStart->text(), QStringLiteral("1"));
  QCOMPARE(f.imposePanel().extension().rows, 1);
  settle();
  QCOMPARE(f.history().stack().count(), steps + 1);
  QVERIFY(!f.history().isChanged());  // a new layout: nothing to save
  f.history().undo();
  QVERIFY(f.history().current() == edited);
  QCOMPARE(f.TextHead->text(), QStringLiteral("A-"));
  QCOMPARE(f.imposePanel().extension().rows, 2);
  QVERIFY(f.history().isChanged());
}

// An open is one step; undone, the layout before it is back.
void TestDesktopUndo::openUndone() {
  Window w;
  Form1& f = w.form;
  test::ScriptedMessageBoxes boxes;
  writeLayout(f.LayoutFolder + "stored", "9000", "Z");
  f.TextStart->setText("12");
  settle();
  f.filePanel().ShowFilePanel(10);
  f.TextOPEN->setText("stored");
  f.CommandOPEN[0]->click();
  QCOMPARE(f.TextStart->text(), QStringLiteral("9000"));
  QVERIFY(!f.history().isChanged());
  settle();
  QCOMPARE(f.history().stack().count(), 2);
  f.history().undo();
  QCOMPARE(f.TextStart->text(), QStringLiteral("12"));
  QCOMPARE(f.TextHead->text(), QString());
  QCOMPARE(f.TextLIchi[0]->text(), layoutFromControls(f).x);
  QVERIFY(f.history().isChanged());
  f.history().redo();
  QCOMPARE(f.TextHead->text(), QStringLiteral("Z"));
  QCOMPARE(f.TextLIchi[0]->text(), QStringLiteral("30"));
}

// Ctrl+Shift+Z and Ctrl+Y redo, from a list and from a box without a redo of its own.
void TestDesktopUndo::redoKeys_data() {
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("fromBox");
  QTest::newRow("Ctrl+Shift+Z, list") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_Z) << false;
  QTest::newRow("Ctrl+Y, list") << int(Qt::ControlModifier) << int(Qt::Key_Y) << false;
  QTest::newRow("Ctrl+Shift+Z, box") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_Z) << true;
  QTest::newRow("Ctrl+Y, box") << int(Qt::ControlModifier) << int(Qt::Key_Y) << true;
}

void TestDesktopUndo::redoKeys() {
  QFETCH(int, modifiers);
  QFETCH(int, key);
  QFETCH(bool, fromBox);
  Window w;
  Form1& f = w.form;
  QVERIFY(QTest::qWaitForWindowActive(&f));
  QTest::mouseClick(f.Check1[1], Qt::LeftButton);
  settle();
  QWidget* at = fromBox ? static_cast<QWidget*>(f.TextMai) : f.ComboFont;
  at->setFocus();
  undoKey(at);
  QVERIFY(!f.Check1[1]->isChecked());
  QTest::keyClick(at, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QVERIFY(f.Check1[1]->isChecked());
}

// The history keeps the last 100 steps.
void TestDesktopUndo::hundredSteps() {
  Window w;
  Form1& f = w.form;
  for (int i = 1; i <= 105; ++i) {
    f.TextMai->setText(QString::number(i));
    settle();
  }
  QCOMPARE(f.history().stack().count(), kUndoSteps);
  while (f.history().stack().canUndo()) f.history().undo();
  QCOMPARE(f.TextMai->text(), QStringLiteral("5"));  // steps 1 to 5 fell out
}

void TestDesktopUndo::closeWithoutChanges() {
  Window w;
  test::ScriptedMessageBoxes boxes;
  // Changed and changed back is no change.
  w.form.TextStart->setText("3");
  w.form.TextStart->setText("1");
  QVERIFY(w.form.close());
  QVERIFY(boxes.shown.isEmpty());
}

// A changed layout: 保存しない closes, キャンセル stays, 保存 opens the file panel in save mode.
void TestDesktopUndo::closeAsks_data() {
  QTest::addColumn<int>("answer");
  QTest::newRow("保存しない") << int(MsgAnswer::Discard);
  QTest::newRow("キャンセル") << int(MsgAnswer::Cancel);
  QTest::newRow("保存") << int(MsgAnswer::Save);
}

void TestDesktopUndo::closeAsks() {
  QFETCH(int, answer);
  Window w;
  Form1& f = w.form;
  test::ScriptedMessageBoxes boxes;
  boxes.answers = {MsgAnswer(answer)};
  f.TextStart->setText("42");
  const bool closed = f.close();
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].text, QStringLiteral("変更を保存しますか？"));
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::SaveDiscardCancel);
  QCOMPARE(boxes.shown[0].title, QStringLiteral("ペルノア"));
  QCOMPARE(closed, answer == int(MsgAnswer::Discard));
  QCOMPARE(f.isVisible(), !closed);
  QCOMPARE(f.TextStart->text(), QStringLiteral("42"));
  QCOMPARE(f.PictureOPEN->isVisible(), answer == int(MsgAnswer::Save));
  if (answer == int(MsgAnswer::Save)) QCOMPARE(f.CommandOPEN[0]->text(), QStringLiteral("保存"));
}

// 保存, a name, Enter: the layout is saved and the window closes without asking again.
void TestDesktopUndo::saveThenClose() {
  Window w;
  Form1& f = w.form;
  test::ScriptedMessageBoxes boxes;
  boxes.answers = {MsgAnswer::Save};
  QVERIFY(QTest::qWaitForWindowActive(&f));
  f.TextStart->setText("42");
  QVERIFY(!f.close());
  QCOMPARE(QApplication::focusWidget(), f.TextOPEN);
  QTest::keyClicks(f.TextOPEN, "kept");
  QTest::keyClick(f.TextOPEN, Qt::Key_Return);
  QTRY_VERIFY(!f.isVisible());
  QCOMPARE(boxes.shown.size(), 1);
  QFile saved(f.LayoutFolder + "kept");
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(parseLayoutFile(saved.readAll()).values.start, QStringLiteral("42"));
}

// 保存 and then the panel closed without saving: the window stays, and a later save is only a
// save; once saved, closing asks nothing.
void TestDesktopUndo::saveGivenUp() {
  Window w;
  Form1& f = w.form;
  test::ScriptedMessageBoxes boxes;
  boxes.answers = {MsgAnswer::Save};
  f.TextStart->setText("42");
  QVERIFY(!f.close());
  f.toolbar().CommandOption_MouseUp(8);
  QCoreApplication::processEvents();
  QVERIFY(!f.closesAfterSave());
  f.filePanel().ShowFilePanel(9);
  f.TextOPEN->setText("later");
  f.CommandOPEN[0]->click();
  QCoreApplication::processEvents();
  QVERIFY(f.isVisible());
  QVERIFY(!f.history().isChanged());
  QVERIFY(f.close());
  QCOMPARE(boxes.shown.size(), 1);
}

// The command line's window is never shown and never asks.
void TestDesktopUndo::hiddenWindowNeverAsks() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  test::ScriptedMessageBoxes boxes;
  form.TextStart->setText("42");
  QVERIFY(form.close());
  QVERIFY(boxes.shown.isEmpty());
}

QTEST_MAIN(TestDesktopUndo)
#include "tst_desktop_undo.moc"

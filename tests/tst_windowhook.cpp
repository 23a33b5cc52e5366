#include <QtTest>

#include "app/form1.h"
#include "app/keyrelay.h"
#include "app/windowhook.h"
#include "common/cp932.h"
#include "layout/numberlabel.h"
#include "layout/previewbox.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QSpontaneKeyEvent>

#include <future>
#include <functional>
#include <memory>
#include <cstdio>
#include <unistd.h>

using namespace jx;

namespace {

constexpr int kMax = -1;  // in the tables: the scroll bar's maximum

// Counts the wheel events that reach one widget.
class WheelCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Wheel) ++count;
    return false;
  }
};

// One wheel event at the middle of the widget. A spontaneous one comes the way the window
// system's do: Qt passes it on to the parents while a widget ignores it.
void turnWheel(QWidget* w, int delta, bool spontaneous = false) {
  static quint64 stamp = 1000;
  const QPointF local = QRectF(w->rect()).center();
  QWheelEvent ev(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                 Qt::NoModifier, Qt::NoScrollPhase, false);
  ev.setTimestamp(++stamp);
  if (spontaneous) {
    QSpontaneKeyEvent::setSpontaneous(&ev);
    qApp->notify(w, &ev);
  } else {
    QApplication::sendEvent(w, &ev);
  }
}

float previewTopFor(int value) {
  return float(Form1::bandHeightMm()) - float(value) + 4.0f;
}

struct Window {
  test::TempEnv t;
  Form1 form{t.env};
  QScrollBar* bar() { return form.VScroll1; }
  // A4 makes the preview taller than the room below the band: the scroll bar is enabled.
  void chooseA4() {
    form.ComboP->setCurrentIndex(0);
    QVERIFY(form.VScroll1->isEnabled());
  }
  // Shown and active, with the keyboard focus in the start number box.
  void showWithFocusInTextStart() {
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.TextStart->setFocus();
    QTRY_VERIFY(form.TextStart->hasFocus());
  }
};

struct Run {
  int exitCode = -1;
  QByteArray out, err;
};

// The real sending command, while this thread's event loop serves the window.
Run sendKey(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(JX_SENDKEY_PATH), args);
  Run r;
  if (!p.waitForStarted(10000)) return r;
  QDeadlineTimer deadline(30000);
  while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(5);
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(5000);
    return r;
  }
  if (p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// What the process writes to standard error while `f` runs.
QByteArray standardErrorOf(const std::function<void()>& f) {
  std::fflush(stderr);
  char name[] = "/tmp/jxhook-stderr-XXXXXX";
  const int file = ::mkstemp(name);
  ::unlink(name);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  f();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  QByteArray bytes;
  ::lseek(file, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  ::close(file);
  return bytes;
}

}  // namespace

class TestWindowHook : public QObject {
  Q_OBJECT
 private slots:
  void scrollArithmetic_data();
  void scrollArithmetic();
  void hookedAtStart();
  void wheelSteps_data();
  void wheelSteps();
  void oneStepWhereverItLands_data();
  void oneStepWhereverItLands();
  void disabledScrollBarMovesNothing();
  void unfocusedListKeepsItsSelection_data();
  void unfocusedListKeepsItsSelection();
  void focusedListStillTurns();
  void listKeepsItsNotch_data();
  void listKeepsItsNotch();
  void relayThroughSocket_data();
  void relayThroughSocket();
  void relayRunsBeforeTheWindowsOwnHandling();
  void senderGetsTheWindowsAnswer();
  void secondWindowLeavesTheFirstOnesRelay();
  void unhook();
  void closeReportsFailedUnhook();
};

void TestWindowHook::scrollArithmetic_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("maximum");
  QTest::addColumn<int>("delta");
  QTest::addColumn<int>("result");
  QTest::newRow("away") << 45 << 100 << 120 << 15;
  QTest::newRow("away to 0") << 15 << 100 << 120 << 0;
  QTest::newRow("away at 0") << 0 << 100 << 120 << 0;
  QTest::newRow("towards") << 45 << 100 << -120 << 75;
  QTest::newRow("towards to the maximum") << 90 << 100 << -120 << 100;
  QTest::newRow("size of the delta does not matter") << 45 << 100 << 32767 << 15;
  QTest::newRow("nor does a tiny one") << 45 << 100 << -1 << 75;
  QTest::newRow("no delta") << 45 << 100 << 0 << 45;
  QTest::newRow("no room") << 0 << 0 << -120 << 0;
}

void TestWindowHook::scrollArithmetic() {
  QFETCH(int, value);
  QFETCH(int, maximum);
  QFETCH(int, delta);
  QFETCH(int, result);
  QCOMPARE(wheelScrollValue(value, maximum, delta), result);
}

void TestWindowHook::hookedAtStart() {
  Window w;
  QVERIFY(w.form.hook().isHooked());
  QVERIFY(w.form.hook().relayServer().isListening());
  QCOMPARE(w.form.hook().relayServer().path(), keyRelaySocketPath());
  QCOMPARE(w.form.LabelSEND->text(), QStringLiteral("SEND"));
}

void TestWindowHook::wheelSteps_data() {
  QTest::addColumn<int>("maximum");  // 0: as the paper leaves it
  QTest::addColumn<int>("start");    // below 0: that far below the maximum
  QTest::addColumn<QList<int>>("deltas");
  QTest::addColumn<QList<int>>("values");
  // The built-in sheets leave a maximum below 45; the bar is widened to start there.
  QTest::newRow("45, three notches away") << 100 << 45 << QList<int>{120, 120, 120}
                                          << QList<int>{15, 0, 0};
  QTest::newRow("10 below the maximum, one notch towards")
      << 0 << -10 << QList<int>{-120} << QList<int>{kMax};
  QTest::newRow("at the maximum, towards") << 0 << 0 << QList<int>{-120, -120}
                                            << QList<int>{30, kMax};
  QTest::newRow("delta 240 moves 30") << 100 << 45 << QList<int>{240} << QList<int>{15};
  QTest::newRow("delta -360 moves 30") << 100 << 45 << QList<int>{-360} << QList<int>{75};
  QTest::newRow("delta 0 moves nothing") << 100 << 45 << QList<int>{0} << QList<int>{45};
  QTest::newRow("small deltas move 30 each") << 100 << 45 << QList<int>{-8, -8} << QList<int>{75, 100};
}

void TestWindowHook::wheelSteps() {
  QFETCH(int, maximum);
  QFETCH(int, start);
  QFETCH(QList<int>, deltas);
  QFETCH(QList<int>, values);
  Window w;
  w.chooseA4();
  if (maximum > 0) w.bar()->setMaximum(maximum);
  const int max = w.bar()->maximum();
  w.bar()->setValue(start < 0 ? max + start : start);
  for (qsizetype i = 0; i < deltas.size(); ++i) {
    turnWheel(w.form.Picture1, deltas[i]);
    const int expected = values[i] == kMax ? max : values[i];
    QCOMPARE(w.bar()->value(), expected);
    QCOMPARE(w.form.Picture1->topMm(), previewTopFor(expected));
  }
}

void TestWindowHook::oneStepWhereverItLands_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<bool>("spontaneous");
  // Widgets that do not take the wheel themselves (a list that scrolls keeps its notch:
  // listKeepsItsNotch).
  const char* targets[] = {"Form1", "Picture1", "LabelNo", "VScroll1", "ComboP", "ComboFont",
                           "TextStart", "LabelVVer", "FileOPEN at its top"};
  for (const char* t : targets) {
    QTest::addRow("%s, sent", t) << QString::fromLatin1(t) << false;
    QTest::addRow("%s, from the window system", t) << QString::fromLatin1(t) << true;
  }
}

// Qt hands a wheel event on to the parents while a widget ignores it, a list hands it to its
// own scroll bar, and the scroll bar would scroll itself: still one step of 30, and the event
// still reaches the widget under the pointer.
void TestWindowHook::oneStepWhereverItLands() {
  QFETCH(QString, target);
  QFETCH(bool, spontaneous);
  Window w;
  w.chooseA4();
  w.form.PictureOPEN->show();
  w.showWithFocusInTextStart();
  w.bar()->setMaximum(100);
  QWidget* widget = nullptr;
  if (target == u"Form1") widget = &w.form;
  else if (target == u"Picture1") widget = w.form.Picture1->inner();
  else if (target == u"LabelNo") widget = w.form.LabelNo;
  else if (target == u"VScroll1") widget = w.bar();
  else if (target == u"ComboP") widget = w.form.ComboP;
  else if (target == u"ComboFont") widget = w.form.ComboFont;
  else if (target == u"TextStart") widget = w.form.TextStart;
  else if (target == u"LabelVVer") widget = w.form.LabelVVer[0];
  else if (target.startsWith(u"FileOPEN")) widget = w.form.FileOPEN->viewport();
  QVERIFY(widget);
  // A list with nothing to scroll: every notch is left to the preview.
  for (int i = 0; i < 3; ++i) w.form.FileOPEN->addItem(QStringLiteral("layout %1").arg(i));
  QCoreApplication::processEvents();
  QCOMPARE(w.form.FileOPEN->verticalScrollBar()->maximum(), 0);
  WheelCounter reached;
  widget->installEventFilter(&reached);
  const int comboIndex = w.form.ComboP->currentIndex();

  for (int delta : {-120, -120}) {
    w.bar()->setValue(45);
    turnWheel(widget, delta, spontaneous);
    QCOMPARE(w.bar()->value(), 75);
    QCOMPARE(w.form.Picture1->topMm(), previewTopFor(75));
  }
  w.bar()->setValue(45);
  turnWheel(widget, 120, spontaneous);
  QCOMPARE(w.bar()->value(), 15);
  QCOMPARE(reached.count, 3);
  QCOMPARE(w.form.ComboP->currentIndex(), comboIndex);
}

void TestWindowHook::disabledScrollBarMovesNothing() {
  Window w;
  w.chooseA4();
  w.bar()->setValue(20);
  w.form.ComboP->setCurrentIndex(2);  // postcard: fits, the bar is disabled and keeps 20
  QVERIFY(!w.bar()->isEnabled());
  QCOMPARE(w.bar()->value(), 20);
  const float top = w.form.Picture1->topMm();
  for (int delta : {120, -120, -360}) {
    turnWheel(w.form.Picture1->inner(), delta);
    turnWheel(w.bar(), delta, true);
    QCOMPARE(w.bar()->value(), 20);
    QCOMPARE(w.form.Picture1->topMm(), top);
  }
}

void TestWindowHook::unfocusedListKeepsItsSelection_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("spontaneous");
  for (const char* n : {"ComboP", "ComboFont", "ComboFontSize", "ComboKeta"}) {
    QTest::addRow("%s, sent", n) << QString::fromLatin1(n) << false;
    QTest::addRow("%s, from the window system", n) << QString::fromLatin1(n) << true;
  }
}

void TestWindowHook::unfocusedListKeepsItsSelection() {
  QFETCH(QString, name);
  QFETCH(bool, spontaneous);
  Window w;
  w.chooseA4();
  auto* combo = w.form.findChild<QComboBox*>(name);
  QVERIFY(combo);
  QVERIFY(combo->count() > 2);
  w.showWithFocusInTextStart();
  combo->setCurrentIndex(1);
  QVERIFY(!combo->hasFocus());
  QSignalSpy changed(combo, &QComboBox::currentIndexChanged);
  w.bar()->setMaximum(100);
  w.bar()->setValue(0);
  for (int delta : {-120, -120, 120}) turnWheel(combo, delta, spontaneous);
  QCOMPARE(combo->currentIndex(), 1);
  QCOMPARE(changed.count(), 0);
  QCOMPARE(w.bar()->value(), 30);  // the preview still scrolls under the band
}

void TestWindowHook::focusedListStillTurns() {
  Window w;
  w.chooseA4();
  w.form.show();
  w.form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w.form));
  QComboBox* combo = w.form.ComboFontSize;
  combo->setCurrentIndex(1);
  combo->setFocus();
  QTRY_VERIFY(combo->hasFocus());
  w.bar()->setMaximum(100);
  w.bar()->setValue(45);
  // The list takes the notch itself: the preview behind it stays.
  for (bool spontaneous : {false, true}) {
    turnWheel(combo, -120, spontaneous);
    QCOMPARE(w.bar()->value(), 45);
  }
  QCOMPARE(combo->currentIndex(), 3);
  // Once it loses the focus, it is left alone again and the preview scrolls.
  w.form.TextStart->setFocus();
  QTRY_VERIFY(!combo->hasFocus());
  turnWheel(combo, -120);
  QCOMPARE(combo->currentIndex(), 3);
  QCOMPARE(w.bar()->value(), 75);
}

void TestWindowHook::listKeepsItsNotch_data() {
  QTest::addColumn<bool>("spontaneous");
  QTest::newRow("sent") << false;
  QTest::newRow("from the window system") << true;
}

// One notch over the file list scrolls the list or, where the list cannot move that way, the
// preview: never both.
void TestWindowHook::listKeepsItsNotch() {
  QFETCH(bool, spontaneous);
  Window w;
  w.chooseA4();
  w.form.PictureOPEN->show();
  w.showWithFocusInTextStart();
  w.bar()->setMaximum(100);
  QListWidget* list = w.form.FileOPEN;
  for (int i = 0; i < 60; ++i) list->addItem(QStringLiteral("layout %1").arg(i));
  QScrollBar* listBar = list->verticalScrollBar();
  QTRY_VERIFY(listBar->maximum() > 0);
  WheelCounter reached;
  list->viewport()->installEventFilter(&reached);

  // Towards the user at the list's top: the list moves, the preview stays.
  w.bar()->setValue(45);
  turnWheel(list->viewport(), -120, spontaneous);
  QVERIFY(listBar->value() > 0);
  QCOMPARE(w.bar()->value(), 45);
  QCOMPARE(w.form.Picture1->topMm(), previewTopFor(45));
  // Away from the user: back up the list, the preview stays.
  turnWheel(list->viewport(), 120, spontaneous);
  QCOMPARE(listBar->value(), 0);
  QCOMPARE(w.bar()->value(), 45);
  // At the top nothing can take it: the preview moves.
  turnWheel(list->viewport(), 120, spontaneous);
  QCOMPARE(listBar->value(), 0);
  QCOMPARE(w.bar()->value(), 15);
  // At the bottom, towards the user: the preview again.
  listBar->setValue(listBar->maximum());
  turnWheel(list->viewport(), -120, spontaneous);
  QCOMPARE(listBar->value(), listBar->maximum());
  QCOMPARE(w.bar()->value(), 45);
  QCOMPARE(reached.count, 4);  // every notch reached the list once
}

void TestWindowHook::relayThroughSocket_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("called");
  QTest::addColumn<int>("keyCode");
  QTest::addColumn<int>("shift");
  QTest::newRow("65_1") << "65_1" << true << 65 << 1;
  QTest::newRow("SEND") << "SEND" << false << 0 << 0;
  QTest::newRow("12.5_0") << "12.5_0" << true << 12 << 0;
  QTest::newRow("13.5_0") << "13.5_0" << true << 14 << 0;
  QTest::newRow("x_y") << "x_y" << true << 0 << 0;
  QTest::newRow("7_2_9") << "7_2_9" << true << 7 << 2;
  QTest::newRow("empty") << "" << false << 0 << 0;
  QTest::newRow("no _") << "112" << false << 0 << 0;
  QTest::newRow("beyond 16 bits") << "70000_0" << false << 0 << 0;
  QTest::newRow("kana before the _") << "あ_3" << true << 0 << 3;
}

void TestWindowHook::relayThroughSocket() {
  QFETCH(QString, text);
  QFETCH(bool, called);
  QFETCH(int, keyCode);
  QFETCH(int, shift);
  Window w;
  w.form.Form_KeyDown(99, 99);  // so that a call with 0 and 0 shows
  const Run r = sendKey({text});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(r.out, QByteArray());
  QCOMPARE(r.err, QByteArray());
  QCOMPARE(w.form.keyDownCalls(), called ? 2 : 1);
  QCOMPARE(int(w.form.lastKeyCode()), called ? keyCode : 99);
  QCOMPARE(int(w.form.lastShift()), called ? shift : 99);
  QCOMPARE(w.form.LabelSEND->text(), QStringLiteral("SEND"));
  QVERIFY(!w.form.LabelSEND->isVisible());
}

void TestWindowHook::relayRunsBeforeTheWindowsOwnHandling() {
  // The window's own handling of the message comes after the relay, with the caption back.
  struct AtTheWindow : QObject {
    Form1* form = nullptr;
    QStringList captions;
    QList<int> calls;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == CopyDataEvent::eventType()) {
        captions << form->LabelSEND->text();
        calls << form->keyDownCalls();
      }
      return false;
    }
  };
  Window w;
  AtTheWindow seen;
  seen.form = &w.form;
  w.form.installEventFilter(&seen);
  QCOMPARE(sendKey({QStringLiteral("65_1")}).exitCode, 0);
  QCOMPARE(seen.captions, QStringList{QStringLiteral("SEND")});
  QCOMPARE(seen.calls, QList<int>{1});
}

void TestWindowHook::senderGetsTheWindowsAnswer() {
  Window w;
  // What the window's own handling answers, with no hook in the way.
  CopyDataEvent probe(QByteArray("1_1"));
  const qint32 own = static_cast<QObject&>(w.form).event(&probe) ? 1 : 0;
  QCOMPARE(w.form.keyDownCalls(), 0);

  std::future<KeySendResult> sent = std::async(std::launch::async, [] {
    return sendKeyBlock(keyRelaySocketPath(), encodeCp932(QStringLiteral("65_1")));
  });
  QTRY_VERIFY_WITH_TIMEOUT(sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                           15000);
  const KeySendResult r = sent.get();
  QCOMPARE(r.status, KeySendResult::Delivered);
  QCOMPARE(r.answer, own);
  QCOMPARE(w.form.keyDownCalls(), 1);
}

void TestWindowHook::secondWindowLeavesTheFirstOnesRelay() {
  Window first;
  // It leaves the keys to the first one without a word on standard error, nor a note of Qt's.
  QTest::failOnWarning(QRegularExpression("relay", QRegularExpression::CaseInsensitiveOption));
  std::unique_ptr<Window> second;
  QCOMPARE(standardErrorOf([&] { second = std::make_unique<Window>(); }), QByteArray());
  QVERIFY(second->form.hook().isHooked());  // its wheel still works; its relay is off
  QVERIFY(!second->form.hook().relayServer().isListening());
  QVERIFY(second->form.hook().relayServer().anotherServes());
  QCOMPARE(sendKey({QStringLiteral("65_1")}).exitCode, 0);
  QCOMPARE(first.form.keyDownCalls(), 1);
  QCOMPARE(second->form.keyDownCalls(), 0);
  second.reset();  // closing the second one leaves the first one's socket
  QCOMPARE(sendKey({QStringLiteral("66_0")}).exitCode, 0);
  QCOMPARE(first.form.keyDownCalls(), 2);
  QCOMPARE(int(first.form.lastKeyCode()), 66);
}

void TestWindowHook::unhook() {
  Window w;
  w.chooseA4();
  WindowHook& hook = w.form.hook();
  QVERIFY(hook.UnhookMainWindow());
  QVERIFY(!hook.isHooked());
  QVERIFY(!hook.relayServer().isListening());
  QVERIFY(!QFileInfo::exists(keyRelaySocketPath()));
  QVERIFY(!hook.UnhookMainWindow());  // nothing left to remove

  // Installed once only: no wheel scrolling, no relay, no socket any more.
  hook.HookMainWindow();
  QVERIFY(!hook.isHooked());
  w.bar()->setValue(10);
  turnWheel(w.form.Picture1->inner(), -120);
  QCOMPARE(w.bar()->value(), 10);
  CopyDataEvent message(QByteArray("65_1"));
  QApplication::sendEvent(&w.form, &message);
  QCOMPARE(w.form.keyDownCalls(), 0);
  const Run r = sendKey({QStringLiteral("65_1")});
  QCOMPARE(r.exitCode, 1);
  QVERIFY(!r.err.isEmpty());
  QCOMPARE(w.form.keyDownCalls(), 0);
}

void TestWindowHook::closeReportsFailedUnhook() {
  test::ScriptedMessageBoxes boxes;
  {
    Window w;
    w.form.show();
    w.form.close();
    QVERIFY(!w.form.hook().isHooked());
    QVERIFY(boxes.shown.isEmpty());
  }
  Window w;
  w.form.show();
  QVERIFY(w.form.hook().UnhookMainWindow());
  w.form.close();  // the hook is gone already: unhooking fails
  QVERIFY(!w.form.isVisible());
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].text, QStringLiteral("エラー：サブクラス化を解除できませんでした"));
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Critical);
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::Ok);
  QCOMPARE(boxes.shown[0].title, QStringLiteral("Windows"));
}

QTEST_MAIN(TestWindowHook)
#include "tst_windowhook.moc"

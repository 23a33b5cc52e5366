#pragma once
// The main window's hook: one event filter on the application, installed first at start-up, that
// sees every wheel event of the window and its children and every copy-data message sent to the
// window, and passes each one on unchanged (MainWindowProc). It adds two things: the wheel
// scrolls the page preview one step of 30 per wheel event, and a copy-data message relays a key
// text through the caption of LabelSEND to the window's key-down handler. The key relay socket
// (app/keyrelay.h) is open while the hook is installed.
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <memory>

class QComboBox;
class QProxyStyle;
class QWheelEvent;
class QWidget;

namespace jx {

class Form1;
class KeyRelayServer;

inline constexpr int kWheelStep = 30;

// The scroll bar value after one wheel event: one step of 30 up for a positive delta, down for a
// negative one, none for 0, kept within 0 and the maximum.
int wheelScrollValue(int value, int maximum, int delta);

class WindowHook : public QObject {
  Q_OBJECT
 public:
  explicit WindowHook(Form1& form);
  ~WindowHook() override;

  // Installs the filter and opens the key relay socket. Called once, first at start-up; a
  // socket that cannot be opened (another program serves it) leaves the relay off.
  void HookMainWindow();
  // Removes the filter and closes the socket. False when there was no hook to remove (the
  // caller reports it).
  bool UnhookMainWindow();
  bool isHooked() const { return hooked_; }

  // Sets the caption of LabelSEND, which runs the relay as the label's change event does.
  void setLabelSendCaption(const QString& text);

  KeyRelayServer& relayServer() { return *server_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window procedure: handles the two messages, returns false so the event goes on.
  bool MainWindowProc(QObject* watched, QEvent* event);
  void copyData(const QByteArray& block);
  void LabelSEND_Change();
  // True when the hook has delivered the event itself (the filter then stops Qt's delivery).
  bool wheel(QWidget* receiver, QWheelEvent* event);
  void stepPreview(QWheelEvent* event);
  bool isRedelivery(QWidget* receiver, QWheelEvent* event) const;
  bool inWindow(QObject* object) const;
  void guardCombos();
  void guardCombo(QComboBox* combo);
  void guardScrollBar();

  Form1& form_;
  bool hooked_ = false;
  bool unhooked_ = false;
  std::unique_ptr<KeyRelayServer> server_;
  std::unique_ptr<QProxyStyle> comboStyle_;
  struct GuardedCombo {
    QPointer<QComboBox> combo;
    bool hadWheelFocus = false;
  };
  QList<GuardedCombo> guardedCombos_;
  QMetaObject::Connection scrollBarGuard_;
  bool wheelAtScrollBar_ = false;  // a wheel event is on its way into VScroll1

  // The wheel delivery last seen: a later delivery of the same event object to another widget
  // (Qt passing it on to a parent, a scroll area handing it to its scroll bar) is not a new
  // wheel event. Forgotten when control returns to the event loop.
  struct Delivery {
    const QWheelEvent* event = nullptr;
    QPointer<QWidget> receiver;
    quint64 timestamp = 0;
    QPointF globalPosition;
    QPoint angleDelta;
    bool decided = false;  // taken by a widget, or the preview has moved
  };
  int delivering_ = 0;  // the hook is handing a wheel event to its widget
  Delivery last_;
  bool forgetQueued_ = false;
};

}  // namespace jx

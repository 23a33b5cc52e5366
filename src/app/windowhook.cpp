#include "app/windowhook.h"

#include <cstdio>

#include "app/form1.h"
#include "app/keyrelay.h"
#include "common/cp932.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProxyStyle>
#include <QScrollBar>
#include <QWheelEvent>

namespace jx {

namespace {

// On Windows a drop-down list that does not have the keyboard focus leaves the wheel alone.
// The combo asks its style whether the wheel may change it; this style says no unless it has
// the focus. The wheel event still reaches the combo.
class ComboWheelStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_ComboBox_AllowWheelScrolling && widget && !widget->hasFocus()) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

int wheelScrollValue(int value, int maximum, int delta) {
  if (delta == 0) return value;
  qint64 v = delta > 0 ? qint64(value) - kWheelStep : qint64(value) + kWheelStep;
  if (v < 0) v = 0;
  if (v > maximum) v = maximum;
  return int(v);
}

WindowHook::WindowHook(Form1& form)
    : form_(form), server_(std::make_unique<KeyRelayServer>(&form)) {}

WindowHook::~WindowHook() {
  if (!hooked_) return;
  if (QCoreApplication::instance()) {
    UnhookMainWindow();
    return;
  }
  // The application is gone before the window: the combos may still use the style while they
  // are destroyed, so it is left to the end of the process.
  (void)comboStyle_.release();
}

void WindowHook::HookMainWindow() {
  if (hooked_ || unhooked_) return;  // installed once, never again
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  app->installEventFilter(this);
  hooked_ = true;
  guardCombos();
  guardScrollBar();
  // A second window leaves the keys to the first one without a word; any other reason the
  // relay cannot start is told on standard error, in Japanese.
  if (form_.env().keyRelay && !server_->start(keyRelaySocketPath()) && !server_->anotherServes()) {
    const QByteArray text = (QStringLiteral("ペルノア: 他のプログラムからのキーを受け取れません：") +
                             server_->errorText() + u'\n').toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
  }
}

bool WindowHook::UnhookMainWindow() {
  if (!hooked_) return false;
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  hooked_ = false;
  unhooked_ = true;
  server_->stop();
  for (const GuardedCombo& g : std::as_const(guardedCombos_)) {
    if (!g.combo) continue;
    g.combo->setStyle(nullptr);
    if (g.hadWheelFocus) g.combo->setFocusPolicy(Qt::WheelFocus);
  }
  guardedCombos_.clear();
  QObject::disconnect(scrollBarGuard_);
  wheelAtScrollBar_ = false;
  last_ = {};
  return true;
}

bool WindowHook::eventFilter(QObject* watched, QEvent* event) {
  return MainWindowProc(watched, event);
}

bool WindowHook::MainWindowProc(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  wheelAtScrollBar_ = false;
  if (type == QEvent::Wheel) {
    // Deliveries made inside the hook's own delivery (a list handing the notch to its scroll
    // bar) go straight on.
    if (delivering_ == 0 && watched->isWidgetType() && inWindow(watched))
      return wheel(static_cast<QWidget*>(watched), static_cast<QWheelEvent*>(event));
  } else if (type == CopyDataEvent::eventType() && watched == &form_) {
    copyData(static_cast<CopyDataEvent*>(event)->block());
  }
  return false;  // every event goes on to its widget unchanged
}

// --- the key relay ---

void WindowHook::copyData(const QByteArray& block) {
  setLabelSendCaption(decodeCp932(block));
  setLabelSendCaption(QStringLiteral("SEND"));
}

void WindowHook::setLabelSendCaption(const QString& text) {
  if (!form_.LabelSEND) return;
  form_.LabelSEND->setText(text);
  LabelSEND_Change();
}

void WindowHook::LabelSEND_Change() {
  // No "_" and numbers beyond 16 bits relay nothing (relayedKey).
  if (const std::optional<RelayedKey> key = relayedKey(form_.LabelSEND->text()))
    form_.Form_KeyDown(key->keyCode, key->shift);
}

// --- the wheel ---

bool WindowHook::inWindow(QObject* object) const {
  auto* w = static_cast<QWidget*>(object);
  return w == &form_ || form_.isAncestorOf(w);  // popups and dialogs are windows of their own
}

bool WindowHook::isRedelivery(QWidget* receiver, QWheelEvent* event) const {
  if (event->spontaneous()) return false;  // the first delivery of a wheel turn
  return forgetQueued_ && event == last_.event && receiver != last_.receiver &&
         event->timestamp() == last_.timestamp &&
         event->globalPosition() == last_.globalPosition &&
         event->angleDelta() == last_.angleDelta;
}

// One notch goes to the widget under the pointer first. A widget that takes it (a list that
// scrolls, a drop-down list with the focus) keeps it; the preview moves only when nothing
// took it: when the notch has come up to the end of its way unclaimed.
bool WindowHook::wheel(QWidget* receiver, QWheelEvent* event) {
  const bool again = isRedelivery(receiver, event);
  const bool propagating = event->spontaneous() || again;  // Qt hands an ignored notch to the parent
  if (!again) {
    last_ = {};
    last_.event = event;
    last_.timestamp = event->timestamp();
    last_.globalPosition = event->globalPosition();
    last_.angleDelta = event->angleDelta();
  }
  last_.receiver = receiver;
  if (!forgetQueued_) {
    forgetQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] {
          last_ = {};
          forgetQueued_ = false;
        },
        Qt::QueuedConnection);
  }
  if (last_.decided) return false;

  // Over the 面付け panel the wheel moves the panel alone, never the sheet behind it.
  if (QWidget* panel = form_.PictureImpose; panel && (receiver == panel || panel->isAncestorOf(receiver))) {
    last_.decided = true;
    return false;
  }

  QScrollBar* bar = form_.VScroll1;
  if (bar && receiver == bar) {
    // The preview's own bar: the hook's step of 30 is the only one (guardScrollBar).
    last_.decided = true;
    stepPreview(event);
    guardScrollBar();
    wheelAtScrollBar_ = true;  // set last: moving the preview sends events of its own
    return false;
  }
  if (auto* combo = qobject_cast<QComboBox*>(receiver)) {
    // A list with the focus turns on the wheel itself and, as on Windows, keeps the notch;
    // one without leaves it to the preview.
    guardCombo(combo);
    last_.decided = true;
    if (!combo->hasFocus()) stepPreview(event);
    return false;
  }

  // Any other widget: handed the notch here, so the hook sees whether it took it.
  ++delivering_;
  const bool handled = QCoreApplication::sendEvent(receiver, event);
  --delivering_;
  const bool took = handled && event->isAccepted();
  event->setAccepted(took);
  if (took) {
    last_.decided = true;
    return true;
  }
  QWidget* parent = receiver->parentWidget();
  const bool goesOn = propagating && parent && !receiver->isWindow() &&
                      !receiver->testAttribute(Qt::WA_NoMousePropagation) && inWindow(parent);
  if (!goesOn) {
    last_.decided = true;
    stepPreview(event);
  }
  return true;
}

void WindowHook::stepPreview(QWheelEvent* event) {
  QScrollBar* bar = form_.VScroll1;
  if (!bar) return;
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  const int value = wheelScrollValue(bar->value(), bar->maximum(), delta);
  if (bar->isEnabled()) bar->setValue(value);
}

void WindowHook::guardCombos() {
  const auto combos = form_.findChildren<QComboBox*>();
  for (QComboBox* combo : combos)
    if (inWindow(combo)) guardCombo(combo);
}

void WindowHook::guardCombo(QComboBox* combo) {
  for (const GuardedCombo& g : std::as_const(guardedCombos_))
    if (g.combo == combo) return;
  if (!comboStyle_) comboStyle_ = std::make_unique<ComboWheelStyle>(QApplication::style()->name());
  combo->setStyle(comboStyle_.get());
  // Qt gives a combo the focus when the wheel turns over it, and then it turns; a Windows list
  // takes the focus from a click or the tab key only.
  const bool wheelFocus = combo->focusPolicy() == Qt::WheelFocus;
  if (wheelFocus) combo->setFocusPolicy(Qt::StrongFocus);
  guardedCombos_.append({combo, wheelFocus});
}

// A QScrollBar scrolls itself on the wheel; the Windows scroll bar left that to the window
// procedure. While a wheel event is on its way into VScroll1, the bar's own move is set back
// before it takes effect (actionTriggered comes before the value changes), so the hook's step
// of 30 is the only one.
void WindowHook::guardScrollBar() {
  if (scrollBarGuard_ || !form_.VScroll1) return;
  QScrollBar* bar = form_.VScroll1;
  scrollBarGuard_ = connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
    if (wheelAtScrollBar_ && action == QAbstractSlider::SliderMove) {
      wheelAtScrollBar_ = false;
      bar->setSliderPosition(bar->value());
    }
  });
}

}  // namespace jx

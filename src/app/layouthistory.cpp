#include "app/layouthistory.h"

#include "app/form1.h"
#include "layout/imposepanel.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

namespace jx {

// One step: the layout before and after it. Typing in one box during one run of the focus
// merges into the step before it.
class LayoutStep : public QUndoCommand {
 public:
  LayoutStep(LayoutHistory& history, LayoutState before, LayoutState after, QLineEdit* typedIn, int run)
      : history_(history), before_(std::move(before)), after_(std::move(after)), typedIn_(typedIn), run_(run) {}

  int id() const override { return typedIn_ ? 1 : -1; }
  bool mergeWith(const QUndoCommand* other) override {
    const auto* next = static_cast<const LayoutStep*>(other);
    if (next->typedIn_ != typedIn_ || next->run_ != run_) return false;
    after_ = next->after_;
    // Typed back to what it was: no step at all.
    setObsolete(after_ == before_);
    return true;
  }
  void undo() override { history_.restore(before_); }
  void redo() override {
    // Pushed after the change was made: the first redo has nothing to do.
    if (done_) history_.restore(after_);
    done_ = true;
  }

 private:
  LayoutHistory& history_;
  LayoutState before_, after_;
  QLineEdit* typedIn_;
  int run_;
  bool done_ = false;
};

LayoutHistory::LayoutHistory(Form1& form) : QObject(&form), form_(form), stack_(new QUndoStack(this)) {
  stack_->setUndoLimit(kUndoSteps);
  QLineEdit* boxes[] = {form.TextStart, form.TextStep, form.TextMai, form.TextHead, form.TextLIchi[0],
                        form.TextLIchi[1]};
  for (QLineEdit* box : boxes) {
    connect(box, &QLineEdit::textChanged, this, [this, box] { changed(box); });
    box->installEventFilter(this);
  }
  for (QComboBox* list : {form.ComboP, form.ComboFont, form.ComboFontSize, form.ComboKeta})
    connect(list, &QComboBox::currentIndexChanged, this, [this, list] { changed(list); });
  for (QPushButton* toggle : form.Check1)
    connect(toggle, &QPushButton::toggled, this, [this, toggle] { changed(toggle); });
  connect(&form.imposePanel(), &ImposePanel::extensionChanged, this, [this] { changed(&form_.imposePanel()); });
  for (QLineEdit* box : form.PictureImpose->findChildren<QLineEdit*>()) box->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this] { ++typingRun_; });
  kept_ = unchanged_ = current();
}

LayoutHistory::~LayoutHistory() = default;

LayoutState LayoutHistory::current() const {
  return {layoutFromControls(form_), form_.imposePanel().extension()};
}

bool LayoutHistory::eventFilter(QObject* watched, QEvent* event) {
  // Null while the box is being destroyed (its last events are a plain widget's).
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (!box) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
      typedIn_ = box;
      break;
    case QEvent::ShortcutOverride: {
      // Inside a box with its own undo left, the box undoes; past it, the layout does.
      auto* key = static_cast<QKeyEvent*>(event);
      const QKeyCombination k = key->keyCombination();
      const bool undoKey = k == (Qt::CTRL | Qt::Key_Z);
      const bool redoKey = k == (Qt::CTRL | Qt::SHIFT | Qt::Key_Z) || k == (Qt::CTRL | Qt::Key_Y);
      if ((undoKey && !box->isUndoAvailable()) || (redoKey && !box->isRedoAvailable())) {
        event->ignore();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return false;
}

void LayoutHistory::changed(QObject* source) {
  if (restoring_) return;
  sources_.insert(source);
  if (pending_) return;
  pending_ = true;
  // The rest of the event that made the change runs first: it is one step.
  QTimer::singleShot(0, this, [this] { commit(); });
}

void LayoutHistory::noteChange(QObject* source) { changed(source); }

void LayoutHistory::commit() {
  if (!pending_) return;
  pending_ = false;
  QSet<QObject*> sources = std::exchange(sources_, {});
  QLineEdit* typed = std::exchange(typedIn_, nullptr);
  LayoutState now = current();
  if (now == kept_) return;
  // Typing: the one box changed is the one the keys went to (the 面付け panel tells its boxes'
  // changes as its own).
  sources.remove(&form_.imposePanel());
  const bool typing = typed && ((sources.size() == 1 && sources.contains(typed)) ||
                                (sources.isEmpty() && form_.PictureImpose->isAncestorOf(typed)));
  LayoutState before = std::exchange(kept_, now);
  stack_->push(new LayoutStep(*this, std::move(before), std::move(now), typing ? typed : nullptr, typingRun_));
}

void LayoutHistory::undo() {
  commit();
  stack_->undo();
}

void LayoutHistory::redo() {
  commit();
  stack_->redo();
}

void LayoutHistory::restore(const LayoutState& state) {
  restoring_ = true;
  LayoutRead read;
  read.values = state.record;
  read.lines = kLayoutReadLines;
  applyLayout(form_, read);
  form_.imposePanel().setExtension(state.extension);
  restoring_ = false;
  // Controls that refine what they were given keep their own value.
  kept_ = current();
  sources_.clear();
  typedIn_ = nullptr;
}

void LayoutHistory::markUnchanged() {
  commit();
  unchanged_ = current();
}

}  // namespace jx

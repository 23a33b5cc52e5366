#pragma once
// Undo and redo of layout edits, and whether the layout differs from the one last opened or
// saved. Every change of a layout control is gathered until the event that made it has run,
// then kept as one step: a reset, an open or a drop of the number is one step however many
// controls it sets. Typing in a box is one step per box while the box keeps the focus.
#include <QObject>
#include <QPointer>
#include <QSet>

#include "files/layoutfile.h"
#include "layout/extension.h"

class QLineEdit;
class QUndoStack;

namespace jx {

class Form1;

// The layout as its controls hold it: the values of the layout file and the extension.
struct LayoutState {
  LayoutRecord record;
  LayoutExtension extension;
  friend bool operator==(const LayoutState&, const LayoutState&) = default;
};

inline constexpr int kUndoSteps = 100;

class LayoutHistory : public QObject {
  Q_OBJECT
 public:
  explicit LayoutHistory(Form1& form);  // connects the layout controls
  ~LayoutHistory() override;

  LayoutState current() const;
  QUndoStack& stack() { return *stack_; }

  void undo();
  void redo();
  // Keeps the changes gathered so far as a step now (undo and redo do it first).
  void commit();

  // A change the controls' own signals do not tell (the colour swatch).
  void noteChange(QObject* source);

  // The layout as it is now is the one opened or saved (or a new one): closing need not ask.
  void markUnchanged();
  bool isChanged() const { return current() != unchanged_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class LayoutStep;
  void restore(const LayoutState& state);
  void changed(QObject* source);

  Form1& form_;
  QUndoStack* stack_;
  LayoutState kept_;       // the state the top step leads to
  LayoutState unchanged_;  // as last opened or saved
  bool restoring_ = false;
  bool pending_ = false;
  QSet<QObject*> sources_;       // controls changed since the last step
  QPointer<QLineEdit> typedIn_;  // a box a key went to since the last step
  int typingRun_ = 0;            // counts focus changes: typing is merged within one run
};

}  // namespace jx

#pragma once
// What a text box may hold. Every box holds one line: line breaks and other control
// characters are dropped, whether typed, pasted, committed by the input method or put in by
// the program. Number boxes also turn the input method's full-width digits, signs, point and
// blanks into their half-width forms as they arrive, so "５０" is 50.
#include <QFont>
#include <QString>
#include <QValidator>

class QLineEdit;

namespace jx {

enum class BoxKind { Text, Number };

// The text without C0 and C1 control characters (CR, LF, tab, DEL ...) and without the
// Unicode line and paragraph separators.
QString singleLineText(const QString& text);
// Full-width digits, "＋", "－", the minus sign "−", "．" and full-width blanks as "0".."9",
// "+", "-", "-", "." and " "; every other character stays.
QString halfWidthNumberText(const QString& text);
// What a box of that kind keeps of a text.
QString boxText(const QString& text, BoxKind kind);

// Rewrites the box's text to boxText() on every change and accepts it: there is no other
// limit (a box without a maximum length takes any length).
class BoxTextValidator : public QValidator {
  Q_OBJECT
 public:
  explicit BoxTextValidator(BoxKind kind, QObject* parent = nullptr);
  BoxKind kind() const { return kind_; }
  State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;

 private:
  BoxKind kind_;
};

// The width the box has for its text without scrolling it, in pixels: its contents less its
// frame, padding, text margins, the line edit's own margins and the cursor.
int boxTextRoom(const QLineEdit* box);
// The font for number boxes: the given family's half-width digits at the largest pixel size,
// at most the box's own, at which `digits` digits fit the box's text room.
QFont numberBoxFont(const QLineEdit* box, int digits, const QString& family);

// Gives the box its validator. Every QLineEdit of the program gets one.
void guardTextBox(QLineEdit* box, BoxKind kind);

}  // namespace jx

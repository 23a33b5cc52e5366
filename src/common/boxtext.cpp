/*
 * Filters what a line edit may hold and picks a font in which a number box can show its digits. A
 * single pass, filtered(), serves the plain text functions and the validator alike, so typed,
 * pasted and assigned text come out the same. guardTextBox() attaches the validator first and then
 * sends the text already in the box through that filter. numberBoxFont() tries sizes against
 * boxTextRoom(), so its answer holds for the box's present size, style and margins.
 */
#include "common/boxtext.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

namespace jx {

namespace {

bool dropped(QChar c) {
  const QChar::Category cat = c.category();
  return cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

// Replaces one UTF-16 unit by one, so it never shifts a position; filtered() relies on this when
// it counts the cursor. Example: 0xFF15 is 5 above 0xFF10 and becomes '5'.
QChar halfWidth(QChar c) {
  const char16_t u = c.unicode();
  if (u >= 0xFF10 && u <= 0xFF19) return QChar(char16_t(u'0' + (u - 0xFF10)));
  switch (u) {
    case 0xFF0B: return QChar(u'+');
    case 0xFF0D:  // full-width hyphen-minus
    case 0x2212:  // minus sign
      return QChar(u'-');
    case 0xFF0E: return QChar(u'.');
    case 0x3000: return QChar(u' ');
    default: return c;
  }
}

// The kept text and how many of the first `before` characters were kept.
QString filtered(const QString& text, BoxKind kind, int before, int* keptBefore) {
  QString out;
  out.reserve(text.size());
  int kept = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (dropped(c)) continue;
    out.append(kind == BoxKind::Number ? halfWidth(c) : c);
    // Counts only kept characters left of the old cursor. With "1", tab, "2" and before = 2, the
    // tab is dropped and the new cursor is 1, still between the two digits.
    if (i < before) ++kept;
  }
  if (keptBefore) *keptBefore = kept;
  return out;
}

}  // namespace

QString singleLineText(const QString& text) { return filtered(text, BoxKind::Text, 0, nullptr); }

QString halfWidthNumberText(const QString& text) {
  QString out = text;
  for (QChar& c : out) c = halfWidth(c);
  return out;
}

QString boxText(const QString& text, BoxKind kind) { return filtered(text, kind, 0, nullptr); }

BoxTextValidator::BoxTextValidator(BoxKind kind, QObject* parent) : QValidator(parent), kind_(kind) {}

QValidator::State BoxTextValidator::validate(QString& input, int& pos) const {
  int keptBefore = 0;
  QString out = filtered(input, kind_, pos, &keptBefore);
  // Text and cursor are written back only when the filter changed something. The state is
  // Acceptable either way, so half-typed input such as "-" is never refused; whether it is a
  // number is left to the reader of the box.
  if (out != input) {
    input = out;
    pos = keptBefore;
  }
  return Acceptable;
}

void BoxTextValidator::fixup(QString& input) const { input = boxText(input, kind_); }

int boxTextRoom(const QLineEdit* box) {
  // As QLineEdit lays out its line: the style's contents rectangle less the text margins and
  // its fixed margin of 2 pixels each side; the text fits when its width plus one does.
  QStyleOptionFrame opt;
  opt.initFrom(box);
  opt.rect = box->contentsRect();
  // A box without a frame must not lose room to one. The result below is in pixels: a contents
  // width of 60 leaves 60 - 4 - 1 = 55.
  opt.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, box) : 0;
  opt.midLineWidth = 0;
  opt.state |= QStyle::State_Sunken;
  QRect r = box->style()->subElementRect(QStyle::SE_LineEditContents, &opt, box);
  r = r.marginsRemoved(box->textMargins());
  constexpr int kLineEditMargin = 2;
  return r.width() - 2 * kLineEditMargin - 1;
}

QFont numberBoxFont(const QLineEdit* box, int digits, const QString& family) {
  QFont f(family);
  const int largest = QFontInfo(box->font()).pixelSize();
  const int room = boxTextRoom(box);
  for (int px = largest; px >= 6; --px) {
    f.setPixelSize(px);
    double widest = 0;
    // Digits can differ in width in a proportional family, so each one is measured repeated: for 3
    // digits, "000" to "999". The widest decides, which makes every number of that length fit.
    for (char16_t d = u'0'; d <= u'9'; ++d) widest = std::max(widest, QFontMetricsF(f).horizontalAdvance(QString(digits, QChar(d))));
    if (std::ceil(widest) <= room) return f;
  }
  // Reached when even 6 pixels is too wide: the smallest size tried is returned and the line edit
  // scrolls.
  return f;
}

void guardTextBox(QLineEdit* box, BoxKind kind) {
  if (!box) return;
  // The box is the validator's parent and deletes it.
  box->setValidator(new BoxTextValidator(kind, box));
  // Text already in the box goes through the same filter.
  const QString kept = boxText(box->text(), kind);
  // An unchanged text is not set again, because setText() would move the cursor and clear the undo
  // history.
  if (kept != box->text()) box->setText(kept);
}

}  // namespace jx

/*
 * Turns a stored layout into the inputs of a print run by matching its paper, typeface, size and
 * digits against the entries that can be selected. Both layoutRunInputs forms end in fromRead; the
 * one for text lines first encodes them to CP932, so both pass through parseLayoutFile. fromRead
 * stops at the first value it cannot take, so a caller gets complete inputs or none.
 * windowRunContext gathers what the layout does not hold.
 */
#include "printing/runinputs.h"

#include <QComboBox>
#include <QLineEdit>

#include "app/form1.h"
#include "common/cp932.h"
#include "common/numtext.h"
#include "files/extensionfile.h"
#include "files/layoutfile.h"
#include "layout/layoutcontrols.h"
#include "layout/paperpresets.h"

namespace jx {

namespace {

// The entry a selection-only list takes for a text: equal, else equal ignoring letter case.
int listIndex(const QStringList& entries, const QString& text) {
  // Equality goes first so that entries differing only in case stay apart: with "Abc", "ABC" in
  // the list, the text "ABC" gives 1, not 0.
  const int exact = int(entries.indexOf(text));
  if (exact >= 0) return exact;
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i].compare(text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QStringList numberEntries(int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i) out << QString::number(i);
  return out;
}

// `why` may be null and is written only on a refusal.
std::optional<PrintInputs> fromRead(const LayoutRead& read, const QByteArray& companion,
                                    const RunContext& context, QString* why) {
  const auto refuse = [&](const QString& text) -> std::optional<PrintInputs> {
    if (why) *why = text;
    return std::nullopt;
  };
  if (read.lines < kLayoutReadLines)
    return refuse(QStringLiteral("保存されたレイアウトが途中で切れています（%1 行）").arg(read.lines));
  const LayoutRecord& r = read.values;
  PrintInputs in;

  const QStringList& rows = paperPresetRows();
  in.presetIndex = listIndex(rows, r.paper);
  if (in.presetIndex < 0) return refuse(QStringLiteral("保存されたレイアウトの用紙「%1」がありません").arg(r.paper));
  // Taken from the list, so a name stored in another letter case goes on in the list's spelling.
  in.presetText = rows[in.presetIndex];
  const PaperFields paper = paperFields(in.presetText);
  in.widthText = numberText(paper.width);
  in.heightText = numberText(paper.height);
  in.flapText = numberText(paper.flap);

  int font = listIndex(context.typefaces, r.typeface);
  // A blank typeface skips findTypeface and is refused unless the list holds that very text.
  if (font < 0 && !r.typeface.trimmed().isEmpty()) font = findTypeface(context.typefaces, r.typeface);
  if (font < 0) return refuse(QStringLiteral("保存されたレイアウトの書体「%1」がありません").arg(r.typeface));
  in.fontName = context.typefaces[font];
  static const QStringList sizes = numberEntries(9, 50), digits = numberEntries(1, 24);
  // Compared as text, not as a number: "09" is no size, since the entries run from "9" to "50".
  const int size = listIndex(sizes, r.size), digit = listIndex(digits, r.digits);
  if (size < 0) return refuse(QStringLiteral("保存されたレイアウトの文字サイズ「%1」は選べません").arg(r.size));
  if (digit < 0) return refuse(QStringLiteral("保存されたレイアウトの桁数「%1」は選べません").arg(r.digits));
  in.fontSizeText = sizes[size];
  in.digitsText = digits[digit];
  in.bold = toggleFromLine(r.bold);
  in.italic = toggleFromLine(r.italic);
  in.underline = toggleFromLine(r.underline);
  const std::optional<qint32> colour = colourFromLine(r.colour);
  if (!colour) return refuse(QStringLiteral("保存されたレイアウトの色「%1」は色ではありません").arg(r.colour));
  in.colour = *colour;
  // The boxes' own lengths, as putting the text into them cuts it.
  in.prefix = r.prefix;
  // "123.456" becomes "123.4"; step and sheets go on uncut.
  in.xText = r.x.left(5);
  in.yText = r.y.left(5);
  in.startText = r.start.left(9);
  in.stepText = r.step;
  in.sheetsText = r.sheets;

  in.upText = context.upText;
  in.rightText = context.rightText;
  in.choice = context.choice;
  // An empty companion leaves `extension` at its initial value.
  if (!companion.isEmpty()) {
    QString reason;
    const std::optional<ExtensionFile> ext = parseExtensionFile(companion, &reason);
    if (!ext) return refuse(QStringLiteral("保存された面付けの値が読めません（%1）").arg(reason));
    in.extension = ext->values;
  }
  return in;
}

}  // namespace

// Copies the texts, so later edits in the window do not change a context already taken.
RunContext windowRunContext(Form1& form) {
  RunContext c;
  for (int i = 0; i < form.ComboFont->count(); ++i) c.typefaces << form.ComboFont->itemText(i);
  c.upText = form.TextIchi[0]->text();
  c.rightText = form.TextIchi[1]->text();
  c.choice = form.printerDialog().choice();
  return c;
}

std::optional<PrintInputs> layoutRunInputs(const QByteArray& layoutBytes, const QByteArray& companion,
                                           const RunContext& context, QString* why) {
  return fromRead(parseLayoutFile(layoutBytes), companion, context, why);
}

std::optional<PrintInputs> layoutRunInputs(const QStringList& layoutLines, const QByteArray& companion,
                                           const RunContext& context, QString* why) {
  // Read as the file written from these lines is read.
  QByteArray bytes;
  for (const QString& line : layoutLines) bytes += encodeCp932(line) + "\r\n";
  // A character outside CP932 may not survive the encoding, so after a successful read the prefix
  // is taken again from the ninth line, index 8; a shorter list keeps the decoded one.
  std::optional<PrintInputs> in = fromRead(parseLayoutFile(bytes), companion, context, why);
  // The prefix box holds any text; the run printed it as typed.
  if (in && layoutLines.size() >= 9) in->prefix = layoutLines[8];
  return in;
}

}  // namespace jx

#include "printing/runinputs.h"

#include <QComboBox>
#include <QFont>
#include <QFontInfo>
#include <QLineEdit>

#include "app/form1.h"
#include "common/boxtext.h"
#include "common/cp932.h"
#include "common/numtext.h"
#include "files/extensionfile.h"
#include "files/layoutfile.h"
#include "common/units.h"
#include "layout/imposition.h"
#include "layout/layoutcontrols.h"
#include "layout/layoutparts.h"
#include "layout/numberlabel.h"
#include "layout/previewbox.h"
#include "layout/numberplacement.h"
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

const QStringList& sizeEntries() {
  static const QStringList sizes = numberEntries(9, 50);
  return sizes;
}
const QStringList& digitEntries() {
  static const QStringList digits = numberEntries(1, 24);
  return digits;
}

// What a box of that length and kind keeps of a text put into it.
QString boxValue(const QString& text, int maxLength, BoxKind kind = BoxKind::Number) {
  return boxText(text.left(maxLength), kind);
}

void setPreset(PrintInputs& in, int index) {
  in.presetIndex = index;
  in.presetText = index >= 0 ? paperPresetRows()[index] : QString();
  const PaperFields paper = paperFields(in.presetText);
  in.widthText = numberText(paper.width);
  in.heightText = numberText(paper.height);
  in.flapText = numberText(paper.flap);
}

std::optional<PrintInputs> fromRead(const LayoutRead& read, const QByteArray& companion,
                                    const RunContext& context, QString* why) {
  const auto refuse = [&](const QString& text) -> std::optional<PrintInputs> {
    if (why) *why = text;
    return std::nullopt;
  };
  // A stored copy is printed only as it was: every value there and taken by its control.
  if (read.lines < kLayoutReadLines)
    return refuse(QStringLiteral("保存されたレイアウトが途中で切れています（%1 行）").arg(read.lines));
  const LayoutRecord& r = read.values;
  const OpenedLayout opened = openedLayoutInputs(read, defaultLayoutInputs(context.typefaces), context.typefaces);
  if (!opened.paper) return refuse(QStringLiteral("保存されたレイアウトの用紙「%1」がありません").arg(r.paper));
  if (!opened.typeface) return refuse(QStringLiteral("保存されたレイアウトの書体「%1」がありません").arg(r.typeface));
  if (!opened.size) return refuse(QStringLiteral("保存されたレイアウトの文字サイズ「%1」は選べません").arg(r.size));
  if (!opened.digits) return refuse(QStringLiteral("保存されたレイアウトの桁数「%1」は選べません").arg(r.digits));
  if (!opened.colour) return refuse(QStringLiteral("保存されたレイアウトの色「%1」は色ではありません").arg(r.colour));
  PrintInputs in = opened.in;
  in.upText = context.upText;
  in.rightText = context.rightText;
  in.choice = context.choice;
  if (!companion.isEmpty()) {
    QString reason;
    const std::optional<ExtensionFile> ext = parseExtensionFile(companion, &reason);
    if (!ext) return refuse(QStringLiteral("保存された面付けの値が読めません（%1）").arg(reason));
    in.extension = ext->values;
  }
  return in;
}

}  // namespace

PrintInputs defaultLayoutInputs(const QStringList& typefaces) {
  PrintInputs in;
  const QString ocrb = QStringLiteral("OCRB");
  int font = findTypeface(typefaces, ocrb);
  // No OCR-B installed: the family the system draws for it.
  if (font < 0) font = findTypeface(typefaces, QFontInfo(QFont(ocrb)).family());
  in.fontName = font >= 0 ? typefaces[font] : QString();
  in.fontSizeText = sizeEntries()[20];
  in.digitsText = digitEntries()[7];
  setPreset(in, 0);
  in.colour = 0;
  in.xText = in.yText = QStringLiteral("100");
  in.startText = in.stepText = QStringLiteral("1");
  in.sheetsText = QStringLiteral("10");
  return in;
}

OpenedLayout openedLayoutInputs(const LayoutRead& read, const PrintInputs& before,
                                const QStringList& typefaces) {
  OpenedLayout o{before};
  PrintInputs& in = o.in;
  const LayoutRecord& r = read.values;
  const auto has = [&](int line) { return line <= read.lines; };
  if (has(2)) {
    const int index = listIndex(paperPresetRows(), r.paper);
    o.paper = index >= 0;
    if (o.paper) setPreset(in, index);
  }
  if (has(3)) {
    int index = listIndex(typefaces, r.typeface);
    if (index < 0 && !r.typeface.trimmed().isEmpty()) index = findTypeface(typefaces, r.typeface);
    o.typeface = index >= 0;
    if (o.typeface) in.fontName = typefaces[index];
  }
  if (has(4)) in.bold = toggleFromLine(r.bold);
  if (has(5)) in.italic = toggleFromLine(r.italic);
  if (has(6)) in.underline = toggleFromLine(r.underline);
  if (has(7)) {
    const int index = listIndex(sizeEntries(), r.size);
    o.size = index >= 0;
    if (o.size) in.fontSizeText = sizeEntries()[index];
  }
  if (has(8)) {
    const std::optional<qint32> colour = colourFromLine(r.colour);
    o.colour = colour.has_value();
    if (colour) in.colour = *colour;
  }
  if (has(9)) in.prefix = boxText(r.prefix, BoxKind::Text);
  if (has(10)) {
    const int index = listIndex(digitEntries(), r.digits);
    o.digits = index >= 0;
    if (o.digits) in.digitsText = digitEntries()[index];
  }
  if (has(11)) in.xText = boxValue(r.x, kPlaceBoxMaxLength);
  if (has(12)) in.yText = boxValue(r.y, kPlaceBoxMaxLength);
  if (has(16)) in.startText = boxValue(r.start, kStartBoxMaxLength);
  if (has(17)) in.stepText = boxValue(r.step, kPlainBoxMaxLength);
  if (has(18)) in.sheetsText = boxValue(r.sheets, kPlainBoxMaxLength);
  return o;
}

void settlePlaceTexts(PrintInputs& in, QSizeF innerMm, QSizeF numberMm) {
  for (int runs = 0; runs <= 16; ++runs) {
    const std::optional<PlaceCorrection> c = placeCorrection(in.xText, in.yText, innerMm, numberMm);
    if (!c) return;
    QString& box = c->box == 0 ? in.xText : in.yText;
    const QString text = boxValue(c->text, kPlaceBoxMaxLength);
    if (text == box) return;  // the same text changes nothing, and runs nothing
    box = text;
  }
}

LayoutRecord layoutRecordOf(const PrintInputs& in) {
  LayoutRecord r;
  r.paper = in.presetText;
  r.typeface = in.fontName;
  r.bold = toggleLine(in.bold);
  r.italic = toggleLine(in.italic);
  r.underline = toggleLine(in.underline);
  r.size = in.fontSizeText;
  r.colour = colourLine(in.colour);
  r.prefix = in.prefix;
  r.digits = in.digitsText;
  r.x = in.xText;
  r.y = in.yText;
  r.start = in.startText;
  r.step = in.stepText;
  r.sheets = in.sheetsText;
  return r;
}

QSizeF previewSheetMm(const QString& presetText) {
  const float w = float(valOf(paperField(presetText, 8, 3)) / 2);
  const float h = float(valOf(paperField(presetText, 14, 3)) / 2);
  return {float(w - 2 * PreviewBox::borderMm()), float(h - 2 * PreviewBox::borderMm())};
}

QSizeF previewNumberMm(const PrintInputs& in) {
  const QSize px = numberLabelPx(numberLabelFont(in.fontName, in.fontSizeText, in.bold, in.italic, in.underline),
                                 numberLabelText(in.prefix, in.digitsText));
  return {float(pxToMm(px.width())), float(pxToMm(px.height()))};
}

void settleOpenedLayout(PrintInputs& in) {
  settlePlaceTexts(in, previewSheetMm(in.presetText), previewNumberMm(in));
}

LayoutCheck layoutInputsCheck(const PrintInputs& in) {
  const LayoutExtension& ext = in.extension;
  if (ext.isOff()) {
    LayoutCheck none;
    none.items = 1;
    return none;
  }
  const QFont font = numberLabelFont(in.fontName, in.fontSizeText, in.bold, in.italic, in.underline);
  const QString text = numberLabelText(in.prefix, in.digitsText);
  const QPointF labelMm(float(clampInt16(valOf(in.xText))) / 2, float(clampInt16(valOf(in.yText))) / 2);
  QList<ItemPart> parts = numberAndStubParts(ext, labelMm, previewNumberMm(in), font, text);
  parts += barcodeParts(ext, barcodePreviewTexts(ext, in.prefix, in.startText, in.stepText, in.sheetsText,
                                                 in.digitsText),
                        labelMm);
  const QSizeF inner = previewSheetMm(in.presetText);
  return checkLayout(parts, ext.items(), QSizeF(inner.width() * 2.0, inner.height() * 2.0));
}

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

#include "printing/calibration.h"

#include <QStringList>
#include <cmath>

#include "common/numtext.h"
#include "printing/printrun.h"

namespace jx {

namespace {

constexpr double kFinePen = 0.1;   // mm
constexpr double kMarkPen = 0.2;
constexpr float kTextPt = 8.0f;
constexpr float kSmallPt = 6.0f;
constexpr double kLineStep = 4.5;  // mm between the lines of the text block

SheetMark line(double x1, double y1, double x2, double y2, double pen) {
  SheetMark m;
  m.kind = SheetMark::Kind::Line;
  m.x = x1;
  m.y = y1;
  m.width = x2 - x1;
  m.height = y2 - y1;
  m.penWidth = float(pen);
  return m;
}

SheetMark text(double x, double y, const QString& s, float points) {
  SheetMark m;
  m.kind = SheetMark::Kind::Text;
  m.x = x;
  m.y = y;
  m.text = s;
  m.fontSize = points;
  m.fontName = QString::fromLatin1(kCalibrationFont);
  return m;
}

// The name part of a paper row: its first seven characters without the filling blanks.
QString presetName(const QString& row) {
  QString name = row.left(7);
  while (name.endsWith(u'\x3000')) name.chop(1);
  return name;
}

}  // namespace

QString calibrationInstruction() {
  return QStringLiteral("用紙の左端から縦線まで、上端から横線までの長さを定規で測ってください");
}

SheetMarks calibrationMarks(const CheckedRun& run, const CalibrationSheetInfo& info) {
  SheetMarks marks;
  const double W = run.paper.width, H = run.paper.height, m = kCalibrationMarkMm;

  // The mark from the left edge, with its ruler from 5 to 15 mm across it.
  marks.append(line(m, 20, m, qMax(30.0, H - 10), kMarkPen));
  const double rv = 30;
  marks.append(line(5, rv, 15, rv, kFinePen));
  for (int mm = 5; mm <= 15; ++mm) {
    const double len = mm % 5 == 0 ? 3.0 : 1.5;
    marks.append(line(mm, rv, mm, rv - len, kFinePen));
    // The long mark itself runs through the tick at 10.
    if (mm == 5 || mm == 15)
      marks.append(text(mm - (mm < 10 ? 0.6 : 1.2), rv - 5.8, QString::number(mm), kSmallPt));
  }
  marks.append(text(m + 1.5, rv + 1.5, QStringLiteral("← 左端から%1mm").arg(m), kTextPt));

  // The mark from the top edge, with its ruler from 5 to 15 mm down it.
  marks.append(line(20, m, qMax(30.0, W - 10), m, kMarkPen));
  const double rh = 30;
  marks.append(line(rh, 5, rh, 15, kFinePen));
  for (int mm = 5; mm <= 15; ++mm) {
    const double len = mm % 5 == 0 ? 3.0 : 1.5;
    marks.append(line(rh, mm, rh + len, mm, kFinePen));
    if (mm == 5 || mm == 15) marks.append(text(rh + 3.8, mm - 1.1, QString::number(mm), kSmallPt));
  }
  marks.append(text(rh + 9, m + 1.2, QStringLiteral("↑ 上端から%1mm").arg(m), kTextPt));

  // The fine cross with its circle at the layout's X, Y.
  const double x = run.x, y = run.y;
  marks.append(line(x - 8, y, x + 8, y, kFinePen));
  marks.append(line(x, y - 8, x, y + 8, kFinePen));
  SheetMark circle;
  circle.kind = SheetMark::Kind::Ellipse;
  circle.x = x;
  circle.y = y;
  circle.width = 5;
  circle.height = 5;
  circle.penWidth = float(kFinePen);
  marks.append(circle);
  marks.append(text(x + 5.5, y + 4.5,
                    QStringLiteral("X %1, Y %2").arg(numberText(x), numberText(y)), kSmallPt));

  // What to do with the sheet, and what it was printed for.
  const QString instruction = calibrationInstruction();
  const qsizetype comma = instruction.indexOf(u'、') + 1;
  const QStringList lines{
      QStringLiteral("位置合わせ印刷"),
      instruction.left(comma),
      instruction.mid(comma) + QStringLiteral("。"),
      QStringLiteral("測った長さを「位置合わせ」の画面に入れると、"),
      QStringLiteral("印刷位置調節の値が決まります。"),
      QStringLiteral("プリンタ：") + info.printerName,
      QStringLiteral("用紙：") + presetName(info.presetText) + QStringLiteral("　用紙指定：") +
          info.entryText,
      QStringLiteral("印刷位置調節：上下 %1　左右 %2")
          .arg(info.upText.isEmpty() ? QStringLiteral("0") : info.upText,
               info.rightText.isEmpty() ? QStringLiteral("0") : info.rightText),
  };
  double ty = 40;
  for (const QString& l : lines) {
    marks.append(text(20, ty, l, kTextPt));
    ty += kLineStep;
  }
  return marks;
}

AdjustmentDirections adjustmentDirections(const PaperInputs& paper) {
  // The run's own rules decide: plan the paper with each adjustment one millimetre larger.
  constexpr float kScaleWidth = 200.0f;  // any printable width: it moves neither adjustment
  PaperInputs base = paper;
  base.up = 0;
  base.right = 0;
  const PaperPlan p0 = planPaper(base, kScaleWidth);
  PaperInputs more = base;
  more.right = 1;
  const PaperPlan pr = planPaper(more, kScaleWidth);
  more = base;
  more.up = 1;
  const PaperPlan pu = planPaper(more, kScaleWidth);
  const auto sign = [](double d) { return d > 0.5 ? 1 : d < -0.5 ? -1 : 0; };
  AdjustmentDirections d;
  d.rightOnPage = {sign(double(pr.offsetX) - p0.offsetX), sign(double(pr.offsetY) - p0.offsetY)};
  d.downOnPage = {sign(double(pu.offsetX) - p0.offsetX), sign(double(pu.offsetY) - p0.offsetY)};
  return d;
}

QString adjustmentBoxText(double mm) {
  constexpr int kChars = 3;
  if (!std::isfinite(mm)) return QStringLiteral("0");
  if (mm >= 999) return QStringLiteral("999");
  if (mm <= -99) return QStringLiteral("-99");
  // Candidates at whole, tenth and hundredth millimetres, both sides of the value.
  QString best = QStringLiteral("0");
  double bestError = std::abs(mm);
  for (const double scale : {1.0, 10.0, 100.0}) {
    for (const double v : {std::floor(mm * scale) / scale, std::ceil(mm * scale) / scale}) {
      QString t = v == 0 ? QStringLiteral("0") : numberText(v);
      // "0.25" fits as ".25" and "-0.5" as "-.5"; both read back the same.
      if (t.size() > kChars && t.startsWith(QStringLiteral("0."))) t.remove(0, 1);
      if (t.size() > kChars && t.startsWith(QStringLiteral("-0."))) t.remove(1, 1);
      if (t.size() > kChars) continue;
      const double error = std::abs(valOf(t) - mm);
      if (error < bestError - 1e-9) {
        best = t;
        bestError = error;
      }
    }
  }
  return best;
}

CalibratedAdjustments calibratedAdjustments(const PaperInputs& paper, double measuredLeft,
                                            double measuredTop) {
  const AdjustmentDirections d = adjustmentDirections(paper);
  CalibratedAdjustments out;
  // The marks came out this far right of and below their places on the page; the two
  // adjustments move the page by d.rightOnPage and d.downOnPage each per millimetre (the same
  // directions on a portrait page, turned with a landscape one): solve for the change that
  // moves them back.
  const double ex = measuredLeft - kCalibrationMarkMm, ey = measuredTop - kCalibrationMarkMm;
  const int a = d.rightOnPage[0], b = d.downOnPage[0], c = d.rightOnPage[1], e = d.downOnPage[1];
  const int det = a * e - b * c;
  if (det == 0) return out;  // the adjustments do not move the print under this plan
  const double dRight = (-ex * e + ey * b) / det;
  const double dDown = (-ey * a + ex * c) / det;
  out.rightText = adjustmentBoxText(paper.right + dRight);
  out.upText = adjustmentBoxText(paper.up + dDown);
  return out;
}

}  // namespace jx

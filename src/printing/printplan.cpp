#include "printing/printplan.h"

#include "common/numtext.h"
#include "common/units.h"

namespace jx {

namespace {

// The offsets are single precision: each step's sum is worked out in double and stored.
float single(double v) { return float(v); }

}  // namespace

qint32 paperTwips(double mm) { return clampInt32(mm * kPaperTwipsPerMm); }

qint32 driverPaperCode(const QString& entryText) {
  const qsizetype blank = entryText.indexOf(u' ');
  const QStringView code = blank < 0 ? QStringView(entryText) : QStringView(entryText).left(blank);
  return clampInt32(valOf(code));
}

bool isLandscapePreset(const QString& rowText) { return rowText.contains(u'横'); }

QPointF adjustmentOnPage(double right, double down, bool landscape, int turn) {
  if (!landscape || turn == 0) return QPointF(right, down);
  // Counter-clockwise the page's top edge lies on the sheet's left edge: down the page is
  // towards the sheet's right edge, across the page towards its top edge.
  if (turn == -90) return QPointF(down, -right);
  return QPointF(-down, right);
}

PaperPlan planPaper(const PaperInputs& in, float scaleWidth) {
  PaperPlan plan;
  auto send = [&](PaperStep step, qint32 value = 0) { plan.settings.append({step, value}); };
  if (in.exactSheet) {
    // The page is W across and H down: a sheet wider than tall (a landscape preset, the postal
    // transfer form) is its upright size turned.
    const double shortSide = qMin(in.width, in.height), longSide = qMax(in.width, in.height);
    send(PaperStep::PaperSize, kPaperUser);
    send(PaperStep::Width, paperTwips(shortSide));
    send(PaperStep::Height, paperTwips(longSide));
    send(PaperStep::Orientation, in.width > in.height ? 2 : 1);
    plan.offsetX = single(in.right);
    plan.offsetY = single(in.up);
    return plan;
  }
  // The places come from the rules without adjustments; the adjustments move the print on the
  // sheet afterwards, the same way whatever the paper.
  constexpr double U = 0, R = 0;
  const double W = in.width, H = in.height, F = in.flap;
  const bool L = in.landscape;
  const int S = in.selection;
  float& ox = plan.offsetX;
  float& oy = plan.offsetY;

  if (S == kSelectionAuto1 || S == kSelectionAuto2) {
    send(PaperStep::PaperSize, kPaperA4);
    oy = single(L ? U - 2 : U - 2 + F);
    ox = single(L ? R - 5.5 + F : R - 5.5);
    if (S == kSelectionAuto1) {
      send(PaperStep::PaperSize, kPaperUser);
      send(PaperStep::Width, paperTwips(10 + W));
      send(PaperStep::Height, paperTwips(10 + H + F));
      ox = single(ox + 3.0);
      if (L) {
        send(PaperStep::Height, paperTwips(10 + W + F));
        send(PaperStep::Width, paperTwips(10 + H));
        oy = single(oy + H - 200);
        ox = single(ox - 5.0);
      }
    } else if (!L) {
      // Centre the sheet across the printable width of the A4 portrait page.
      send(PaperStep::ScaleMode, 6);
      send(PaperStep::Orientation, 1);
      send(PaperStep::ReadScaleWidth);
      plan.readsScaleWidth = true;
      ox = single(ox + (double(scaleWidth) - W) / 2 + 3);
    } else {
      oy = single(oy - (210 - H) / 2);
    }
    oy = single(oy - 3.0);
  } else if (S == kSelectionNoSetting) {
    oy = single(L ? U - 2 : U - 2 + F);
    ox = single(L ? R - 5.5 + F : R - 5.5);
  } else if (S >= kSelectionFirstDriverPaper) {
    send(PaperStep::PaperSize, in.driverCode);
    oy = single(U - 2);
    ox = single(R - 2.5);
    if (L) {
      oy = single(H - 215);
      ox = -5.0f;
    }
  }

  if (L) {
    send(PaperStep::Orientation, 2);
    oy = single(oy + 210 - H);
  } else {
    send(PaperStep::Orientation, 1);
  }

  const double a = S == kSelectionAuto2 ? -2 : 0;
  const int P = in.preset;
  const bool postcardCode = in.postcardCode != 0;
  // The preset's own paper, or the driver paper chosen when it is that same paper.
  const auto presetPaper = [&](qint32 code, qint32 standard) {
    const bool chosen = S >= kSelectionFirstDriverPaper && in.driverStandard == standard &&
                        !in.driverBorderless;
    send(PaperStep::PaperSize, chosen ? in.driverCode : code);
  };
  if ((P == 2 && postcardCode) || P == 0 || P == 1) {
    if (P == 2) presetPaper(in.postcardCode, kPaperPostcard);
    else presetPaper(P == 0 ? kPaperA4 : kPaperB5, P == 0 ? kPaperA4 : kPaperB5);
    oy = single(U - 3 + F);
    ox = single(-3 - R + a);
  } else if (P == 15 || P == 16 || (P == 17 && postcardCode)) {
    if (P == 17) presetPaper(in.postcardCode, kPaperPostcard);
    else presetPaper(P == 15 ? kPaperA4 : kPaperB5, P == 15 ? kPaperA4 : kPaperB5);
    oy = single(U - 6 + F);
    ox = single(-R + a);
  }
  const QPointF adjust = adjustmentOnPage(in.right, in.up, L, in.landscapeTurn);
  ox = single(ox + adjust.x());
  oy = single(oy + adjust.y());
  return plan;
}

QString settingText(const PlannedSetting& s) {
  switch (s.step) {
    case PaperStep::PaperSize: return QStringLiteral("PaperSize %1").arg(s.value);
    case PaperStep::Width: return QStringLiteral("Width %1").arg(s.value);
    case PaperStep::Height: return QStringLiteral("Height %1").arg(s.value);
    case PaperStep::Orientation: return QStringLiteral("Orientation %1").arg(s.value);
    case PaperStep::ScaleMode: return QStringLiteral("ScaleMode %1").arg(s.value);
    case PaperStep::ReadScaleWidth: return QStringLiteral("ScaleWidth?");
  }
  return {};
}

}  // namespace jx

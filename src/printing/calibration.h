#pragma once
// The calibration sheet and its arithmetic: marks at known distances from the sheet's edges,
// drawn with the paper plan of a real run, and the adjustments that move the print onto them
// once the user has measured where they came out.
#include <QString>
#include <array>
#include <optional>

#include "printing/pagedraw.h"
#include "printing/printplan.h"

namespace jx {

struct CheckedRun;

// The long marks lie this far from the sheet's left and top edges (layout mm: the left edge is
// where X = 0 lands, the top edge where Y = 0 lands).
inline constexpr double kCalibrationMarkMm = 10.0;
// The typeface of the sheet's texts.
inline constexpr const char* kCalibrationFont = "IPAGothic";
// What the user is asked to measure; printed on the sheet.
QString calibrationInstruction();

// What the sheet says about the run it was printed for.
struct CalibrationSheetInfo {
  QString printerName;
  QString presetText;  // the paper list's row
  QString entryText;   // the paper-selection entry
  QString upText;      // the adjustment boxes as they are
  QString rightText;
};

// The calibration sheet's marks for a checked run: its paper (W, H) and the layout's X, Y.
SheetMarks calibrationMarks(const CheckedRun& run, const CalibrationSheetInfo& info);

// Which way a larger adjustment moves the print on the page under the run's rules, as x, y
// each +1, -1 or 0: on the sheet a larger R moves it right and a larger U down, so on a
// portrait page R moves it along x and U along y, and on a landscape page the two are turned
// the way the printer turns the page.
struct AdjustmentDirections {
  std::array<int, 2> rightOnPage{0, 0};  // the left/right adjustment R
  std::array<int, 2> downOnPage{0, 0};  // the up/down adjustment U
};
AdjustmentDirections adjustmentDirections(const PaperInputs& paper);

// The value closest to `mm` that a three-character adjustment box can hold, as its text
// ("2", "1.5", "-.5", ".25", "-12"; "999" and "-99" at the ends).
QString adjustmentBoxText(double mm);

// The adjustments that move the marks onto their places, from the lengths measured on a sheet
// printed with the adjustments in `paper` (mm from the page's left and top edges to the long
// marks, the page as the layout shows it). Empty only where the adjustments do not move the
// print.
struct CalibratedAdjustments {
  std::optional<QString> upText;
  std::optional<QString> rightText;
};
CalibratedAdjustments calibratedAdjustments(const PaperInputs& paper, double measuredLeft,
                                            double measuredTop);

}  // namespace jx

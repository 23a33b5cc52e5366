#pragma once
// The paper decision of a print run: from the chosen preset, the paper-selection entry and the
// print position adjustments to the ordered settings for the printer and the two offsets.
#include <QList>
#include <QPointF>
#include <QString>
#include <QtGlobal>

namespace jx {

// Paper-selection entries before the driver's papers.
inline constexpr int kSelectionAuto1 = 0;
inline constexpr int kSelectionAuto2 = 1;
inline constexpr int kSelectionNoSetting = 2;
inline constexpr int kSelectionFirstDriverPaper = 3;

// Paper codes.
inline constexpr qint32 kPaperA4 = 9;
inline constexpr qint32 kPaperB5 = 13;
inline constexpr qint32 kPaperPostcard = 43;
inline constexpr qint32 kPaperUser = 256;

struct PaperInputs {
  int preset = 0;          // P: row of the paper list, 0 to 17
  bool landscape = false;  // L: the row's text holds "横"
  double width = 0;        // W: paper width of the preset, mm
  double height = 0;       // H: paper height, mm
  double flap = 0;         // F: flap allowance, mm
  // The printer's own error on the sheet as it comes out of the printer, corrected: a positive
  // U moves the print towards the sheet's bottom edge, a positive R towards its right edge, on
  // every preset, entry and orientation.
  double up = 0;           // U: up/down adjustment, mm
  double right = 0;        // R: left/right adjustment, mm
  int selection = 0;       // S: paper-selection index
  qint32 driverCode = 0;   // D: the driver paper's code (selection 3 and up)
  qint32 postcardCode = 0; // C: the driver's postcard code, 0 for none
  // The page is the sheet itself (a PDF file): none of the rules that steer printer drivers.
  bool exactSheet = false;
  // The standard paper the chosen driver paper is (PrinterDevice::paperFacts), and whether it
  // is borderless: a preset of that paper is sent on the entry chosen, not on another of the
  // same size.
  qint32 driverStandard = 0;
  bool driverBorderless = false;
  // How the printer turns a landscape page onto the sheet (PrinterDevice::landscapeTurn): the
  // adjustments are turned with it onto the page.
  int landscapeTurn = 90;
};

// The adjustments (right, down on the sheet) as a move on the page, mm: the same on a portrait
// page; on a landscape page turned as `turn` says (90 counter-clockwise, -90 clockwise, 0 not).
QPointF adjustmentOnPage(double right, double down, bool landscape, int turn);

enum class PaperStep { PaperSize, Width, Height, Orientation, ScaleMode, ReadScaleWidth };

struct PlannedSetting {
  PaperStep step;
  qint32 value = 0;  // twips for Width and Height; unused for ReadScaleWidth
  friend bool operator==(const PlannedSetting&, const PlannedSetting&) = default;
};

struct PaperPlan {
  QList<PlannedSetting> settings;  // in the order they go to the printer
  float offsetX = 0;               // mm added to X
  float offsetY = 0;               // mm added to Y
  // The offsets depend on the printable width read at the ReadScaleWidth step.
  bool readsScaleWidth = false;
};

// Steps 3 to 7 of the run. An exact sheet is the preset's paper as a custom size, W across and
// H down (turned when wider than tall), with the number at X, Y from the page's corner plus the
// adjustments (whatever the entry and the flap allowance). `scaleWidth` is the printable width in mm of the A4 portrait page,
// used only when the plan reads it (Auto-2 with a portrait preset).
PaperPlan planPaper(const PaperInputs& in, float scaleWidth);

// A length in mm as custom paper twips: times 56.6928714, halves to even.
qint32 paperTwips(double mm);

// The paper code of a driver paper entry: the whole number before the first blank ("009 A4" 9).
qint32 driverPaperCode(const QString& entryText);

// A preset printed sideways: its row text holds "横".
bool isLandscapePreset(const QString& rowText);

// Readable form of a setting, for messages and test output ("PaperSize 9").
QString settingText(const PlannedSetting& s);

}  // namespace jx

#pragma once
// Units: 1440 twips to the inch, 25.4 mm to the inch, 96 logical dpi, 15 twips to the pixel.

namespace jx {

inline constexpr double kTwipsPerInch = 1440.0;
inline constexpr double kMmPerInch = 25.4;
inline constexpr double kScreenDpi = 96.0;
inline constexpr double kTwipsPerPixel = 15.0;

// The label reports pointer positions in twips; this is the factor the program uses for them.
inline constexpr double kLabelTwipsToMm = 0.0176389;
// Custom paper sizes go to the printer in twips: millimetres times this, rounded.
inline constexpr double kPaperTwipsPerMm = 56.6928714;

constexpr double twipsToMm(double twips) { return twips * kMmPerInch / kTwipsPerInch; }
constexpr double mmToTwips(double mm) { return mm * kTwipsPerInch / kMmPerInch; }
constexpr double twipsToPx(double twips) { return twips / kTwipsPerPixel; }
constexpr double pxToTwips(double px) { return px * kTwipsPerPixel; }
constexpr double mmToPx(double mm) { return mm * kScreenDpi / kMmPerInch; }
constexpr double pxToMm(double px) { return px * kMmPerInch / kScreenDpi; }
constexpr double ptToMm(double pt) { return pt * kMmPerInch / 72.0; }
// Whole pixels for a twips length from the design tables (all multiples of 15).
constexpr int tw(int twips) { return twips / 15; }

}  // namespace jx

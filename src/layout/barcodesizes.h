#pragma once
// The sizes a barcode symbol can be printed at, in mm: the narrowest bar and the bars' height
// of Code 128 and JAN, and the side of a QR code. The panel's boxes and the companion file's
// reader take nothing outside them.

namespace jx {

inline constexpr double kLeastBarcodeModule = 0.1;
inline constexpr double kMostBarcodeModule = 2;
inline constexpr double kLeastBarcodeHeight = 1;
inline constexpr double kLeastQrSize = 5;
inline constexpr double kMostBarcodeSize = 300;

}  // namespace jx

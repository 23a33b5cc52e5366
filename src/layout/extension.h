#pragma once
// A layout's values beyond the one-number layout: several numbers per sheet, stubs and a
// barcode. They live in the layout's companion folder, never in the layout file itself; the
// default values mean one number per sheet, exactly as without them.

namespace jx {

// A copy of the item's number beside it, for a stub.
struct StubStyle {
  bool on = false;
  double dx = 0;        // mm from the item's number
  double dy = 0;
  float fontSize = 0;   // points; 0 is the layout's size
  friend bool operator==(const StubStyle&, const StubStyle&) = default;
};

enum class BarcodeKind { None, Code128, Qr, Ean13 };

// The item's number text as a barcode beside it.
struct BarcodeStyle {
  BarcodeKind kind = BarcodeKind::None;
  double dx = 0;         // mm from the item's number to the symbol's top-left corner
  double dy = 15;        // below a number of the default size
  double height = 10;    // mm, bars of Code 128 and JAN
  double size = 15;      // mm, the side of a QR code
  double module = 0.33;  // mm, the narrowest bar of Code 128 and JAN
  bool humanText = false;  // the text printed under the symbol
  friend bool operator==(const BarcodeStyle&, const BarcodeStyle&) = default;
};

struct LayoutExtension {
  int columns = 1;       // 1 to 20
  int rows = 1;          // 1 to 20
  double pitchX = 0;     // mm from one item's number to the next, across
  double pitchY = 0;     // and down
  bool cutAndStack = false;  // numbered so that each pile is consecutive after cutting
  StubStyle stubs[2];
  BarcodeStyle barcode;

  int items() const { return columns * rows; }
  // Off: one number per sheet, nothing more.
  bool isOff() const { return items() == 1 && !stubs[0].on && !stubs[1].on &&
                              barcode.kind == BarcodeKind::None; }
  friend bool operator==(const LayoutExtension&, const LayoutExtension&) = default;
};

}  // namespace jx

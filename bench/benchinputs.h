#pragma once
// The run the benchmarks print.
#include <QString>

#include "printing/printrun.h"

namespace jx::bench {

// The default layout: A4 portrait, Auto-1, OCRB 29 pt, eight digits at 100 mm, 100 mm.
inline PrintInputs defaultInputs(int sheets) {
  PrintInputs in;
  in.startText = "1";
  in.stepText = "1";
  in.sheetsText = QString::number(sheets);
  in.digitsText = "8";
  in.upText = in.rightText = in.flapText = "0";
  in.widthText = "210";
  in.heightText = "297";
  in.presetIndex = 0;
  in.presetText = QStringLiteral("Ａ４　　　　　210 x 297        00  0.3");
  in.xText = in.yText = "100";
  in.fontName = "OCRB";
  in.fontSizeText = "29";
  in.choice.index = 0;
  in.choice.text = "000 Auto-1";
  in.choice.postcardTag = "0";
  return in;
}

}  // namespace jx::bench

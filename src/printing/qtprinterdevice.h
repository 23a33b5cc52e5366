#pragma once
// The printer device on Qt's printing, which prints through CUPS.
#include "printing/printerdevice.h"

#include <memory>

namespace jx {

std::unique_ptr<PrinterDevice> makeQtPrinterDevice();

}  // namespace jx

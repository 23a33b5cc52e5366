#include "printing/qtprinterdevice.h"

namespace jx {

std::unique_ptr<PrinterDevice> makeQtPrinterDevice() { return nullptr; }

}  // namespace jx

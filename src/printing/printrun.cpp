#include "printing/printrun.h"

namespace jx {

void PrintNumbers(Form1&) {}

}  // namespace jx

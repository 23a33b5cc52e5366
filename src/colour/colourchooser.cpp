#include "colour/colourchooser.h"

namespace jx {

ColourChooser::ColourChooser(Form1& form) : form_(form) {}
ColourChooser::~ColourChooser() = default;
void ColourChooser::CommandCol_Click() {}

}  // namespace jx

#include "files/filepanel.h"

#include "app/form1.h"

#include <QWidget>

namespace jx {

FilePanel::FilePanel(Form1& form) : form_(form) {}

void FilePanel::ShowFilePanel(int) { form_.PictureOPEN->show(); }

}  // namespace jx

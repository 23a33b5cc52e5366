#include "app/toolbar.h"

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/messageboxes.h"
#include "app/modal.h"
#include "app/startup.h"
#include "common/numtext.h"
#include "files/filepanel.h"
#include "layout/imposepanel.h"
#include "layout/layoutcontrols.h"
#include "printing/formprt.h"
#include "printing/printrun.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

namespace jx {

Toolbar::Toolbar(Form1& form) : QObject(nullptr), form_(form) {
  for (IconButton* icon : form.CommandOption) {
    if (!icon) continue;
    connect(icon, &IconButton::released, this, [this](int i) { CommandOption_MouseUp(i); });
    connect(icon, &IconButton::hovered, this, [this](int i) { CommandOption_MouseMove(i); });
  }
  for (QLabel* band : form.LabelVVer) {
    band->setMouseTracking(true);
    band->installEventFilter(this);
  }
  form.PictureVVer->setMouseTracking(true);
  form.PictureVVer->installEventFilter(this);
}

bool Toolbar::eventFilter(QObject*, QEvent* event) {
  // Only the header bands and the top band's own surface hide the highlight.
  if (event->type() == QEvent::MouseMove) hideActiveMask();
  return false;
}

void Toolbar::hideActiveMask() { form_.ShapeCMask[ActiveMaskIndex]->hide(); }

void Toolbar::CommandOption_MouseMove(int index) {
  ActiveMaskIndex = 0;
  if (index == 6) ActiveMaskIndex = 1;
  if (index == 8) ActiveMaskIndex = 2;
  if (index == 12) ActiveMaskIndex = 3;
  MaskShape* mask = form_.ShapeCMask[ActiveMaskIndex];
  IconButton* icon = form_.CommandOption[index];
  mask->setGeometry(icon->geometry());
  mask->raise();
  mask->show();
}

void Toolbar::CommandOption_MouseUp(int index) {
  switch (index) {
    case 0:
      form_.PictureOption->setVisible(form_.PictureOption->isHidden());
      break;
    case 1:
      openManual();
      break;
    case 2:
      openHomePage();
      break;
    case 3:
      if (showMessage(&form_, QStringLiteral("デフォルトの状態に戻します"), MsgIcon::None, MsgButtons::YesNo,
                      QStringLiteral("ペルノア")) != MsgAnswer::No) {
        form_.layout().ResetLayoutToDefaults();
        form_.imposePanel().resetExtension();
      }
      break;
    case 4:
      printCommand();
      break;
    case 6:
      form_.PictureOption->hide();
      break;
    case 8:
      form_.PictureOPEN->hide();
      break;
    case 11:
      // The 面付け panel, shown and hidden as the settings panel is (the file panel stays in
      // front of it).
      form_.PictureImpose->setVisible(form_.PictureImpose->isHidden());
      break;
    case 12:
      form_.PictureImpose->hide();
      break;
    case 9:
    case 10:
      form_.filePanel().ShowFilePanel(index);
      break;
    default:
      break;
  }
}

void Toolbar::printCommand() {
  FormPrt& dialog = form_.printerDialog();
  dialog.TextPrt->setEnabled(false);
  runModal(&dialog);
  if (valOf(dialog.LabelBool->text()) == 1) return;
  if (dialog.ComboPrt->count() == 0) {
    // No printer is listed: nothing can be printed, and the user is told so.
    showMessage(&form_, QStringLiteral("プリンタがないため印刷できません"), MsgIcon::Warning, MsgButtons::Ok,
                QStringLiteral("印刷"));
    return;
  }
  PrintNumbers(form_);
}

void Toolbar::openManual() {
  const QString path = manualPathFor(form_.env().programDir, u'/');
  // The desktop's handler for the page, started without a shell and without waiting.
  if (!QFileInfo(path).isFile() || !QDesktopServices::openUrl(manualUrlFor(path)))
    showMessage(&form_, QStringLiteral("説明書を開けませんでした：") + path, MsgIcon::Warning, MsgButtons::Ok,
                QStringLiteral("ペルノア"));
}

void Toolbar::openHomePage() {
  const QUrl url(QStringLiteral(JX_HOME_PAGE));
  if (!url.isValid() || !QDesktopServices::openUrl(url))
    showMessage(&form_, QStringLiteral("ホームページを開けませんでした：") + url.toString(), MsgIcon::Warning,
                MsgButtons::Ok, QStringLiteral("ペルノア"));
}

}  // namespace jx

#include "app/toolbar.h"

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/layouthistory.h"
#include "app/messageboxes.h"
#include "app/modal.h"
#include "app/startup.h"
#include "common/numtext.h"
#include "files/filepanel.h"
#include "layout/imposepanel.h"
#include "layout/layoutcontrols.h"
#include "app/savedialog.h"
#include "files/layoutnames.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printrun.h"
#include "ledger/historyjobs.h"
#include "ledger/historywindow.h"
#include "printing/printjobs.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStandardPaths>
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

  for (const Shortcut& s : shortcuts()) {
    auto* key = new QShortcut(s.keys, &form);
    key->setContext(Qt::WindowShortcut);
    const int index = s.index;
    connect(key, &QShortcut::activated, this, [this, index] {
      if (index == 8) closeOpenPanel();
      else CommandOption_MouseUp(index);
    });
    // Its key in the icon's tool tip; Esc is every close icon's key.
    for (int i : index == 8 ? QList<int>{6, 8, 12} : QList<int>{index}) {
      if (IconButton* icon = form.CommandOption[i])
        icon->setToolTip(icon->toolTip() + QStringLiteral(" (") +
                         s.keys.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    }
  }
}

QList<Toolbar::Shortcut> Toolbar::shortcuts() {
  return {
      {3, QKeySequence(Qt::CTRL | Qt::Key_N)},  {10, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {9, QKeySequence(Qt::CTRL | Qt::Key_S)},  {4, QKeySequence(Qt::CTRL | Qt::Key_P)},
      {1, QKeySequence(Qt::Key_F1)},            {8, QKeySequence(Qt::Key_Escape)},
      {0, QKeySequence(Qt::CTRL | Qt::Key_Comma)}, {11, QKeySequence(Qt::CTRL | Qt::Key_M)},
  };
}

void Toolbar::closeOpenPanel() {
  // The file panel lies in front of the settings panel, and that of the 面付け panel.
  if (form_.PictureOPEN->isVisible())
    CommandOption_MouseUp(8);
  else if (form_.PictureOption->isVisible())
    CommandOption_MouseUp(6);
  else if (form_.PictureImpose->isVisible())
    CommandOption_MouseUp(12);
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
        // A new layout: one undo step, and nothing to save until it changes.
        form_.history().commit();
        form_.history().markUnchanged();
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
    case 13:
      openHistoryWindow(form_);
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
  // Items on top of each other or off the sheet are printed only when the user says so.
  if (!form_.imposePanel().confirmPrint(&form_)) return;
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
  if (auto* withPdf = dynamic_cast<PrinterWithPdf*>(&form_.printer()); withPdf && withPdf->pdfIsCurrent()) {
    printToPdfFile();
    return;
  }
  // A queue that will not print is told before anything is sent; a job handed over is followed.
  if (!queueTakesRun(form_.printer().deviceName(), &form_)) return;
  if (PrintNumbers(form_) == PrintOutcome::Printed)
    followWindowJob(form_, form_.printer().lastJob(), form_.printer().deviceName());
}

void Toolbar::printToPdfFile() {
  auto& printers = dynamic_cast<PrinterWithPdf&>(form_.printer());
  if (!choosePdfFile(QString())) return;
  PrintNumbers(form_);
  printers.pdf().clearTarget();
}

bool Toolbar::choosePdfFile(const QString& fileName) {
  auto& printers = dynamic_cast<PrinterWithPdf&>(form_.printer());
  // The given name, else the layout's name (the file panel's name box), else the program's.
  QString name = fileName;
  if (name.isEmpty()) {
    name = cleanLayoutName(form_.TextOPEN->text()).trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
  }
  if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name = QStringLiteral("ペルノア");
  QString folder = pdfFolder_;
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  const QString title = kPdfPrinterName;
  const QString path = askSaveFileName(&form_, title, folder + QLatin1Char('/') + name + QStringLiteral(".pdf"),
                                       QStringLiteral("PDFファイル (*.pdf)"), QStringLiteral("pdf"));
  if (path.isEmpty()) return false;
  pdfFolder_ = QFileInfo(path).absolutePath();
  printers.pdf().setDocumentName(name);
  QString error;
  if (!printers.pdf().setTarget(path, &error)) {
    showMessage(&form_, QStringLiteral("PDFファイルに保存できません。\n") + error, MsgIcon::Critical,
                MsgButtons::Ok, QStringLiteral("ペルノア"));
    return false;
  }
  return true;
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

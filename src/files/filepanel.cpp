#include "files/filepanel.h"
#include "ledger/runrecorder.h"

#include "app/form1.h"
#include "app/messageboxes.h"
#include "common/japanesereason.h"
#include "files/extensionfile.h"
#include "files/layoutfile.h"
#include "files/layoutnames.h"
#include "layout/imposepanel.h"
#include "ledger/historywindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace jx {

namespace {

const QString kOpenCaption = QStringLiteral("開く");
const QString kSaveCaption = QStringLiteral("保存");
constexpr int kNativeNameRole = Qt::UserRole;

}  // namespace

FilePanel::FilePanel(Form1& form) : form_(form) {
  QObject::connect(form_.FileOPEN, &QListWidget::itemSelectionChanged, form_.FileOPEN,
                   [this] { FileOPEN_Click(); });
  QObject::connect(form_.FileOPEN, &QListWidget::itemClicked, form_.FileOPEN,
                   [this] { FileOPEN_Click(); });
  // Enter in the name box runs the panel's action; a double click (or Enter) on a row opens it,
  // or in save mode takes its name.
  QObject::connect(form_.TextOPEN, &QLineEdit::returnPressed, form_.TextOPEN, [this] {
    if (form_.PictureOPEN->isVisible()) form_.CommandOPEN[0]->click();
  });
  QObject::connect(form_.FileOPEN, &QListWidget::itemActivated, form_.FileOPEN, [this](QListWidgetItem* item) {
    if (!item || refilling_) return;
    form_.TextOPEN->setText(item->text());
    if (form_.CommandOPEN[0]->text() == kOpenCaption) form_.CommandOPEN[0]->click();
    else form_.TextOPEN->setFocus();
  });
  for (int i = 0; i < 2; ++i) {
    form_.CommandOPEN[i]->setAutoDefault(false);
    form_.CommandOPEN[i]->setDefault(false);
    QObject::connect(form_.CommandOPEN[i], &QPushButton::clicked, form_.CommandOPEN[i],
                     [this, i] { CommandOPEN_Click(i); });
  }
  // The history of the runs, from the panel as from its toolbar icon.
  addHistoryButton(form_);
}

void FilePanel::ShowFilePanel(int index) {
  if (index == 9) {
    form_.LabelVVer[2]->setText(QStringLiteral("　保存"));
    form_.CommandOPEN[0]->setText(kSaveCaption);
  } else if (index == 10) {
    form_.LabelVVer[2]->setText(QStringLiteral("　開く"));
    form_.CommandOPEN[0]->setText(kOpenCaption);
  }
  RefreshFileList();
  form_.PictureOPEN->raise();
  form_.PictureOPEN->show();
  form_.TextOPEN->setFocus();
}

void FilePanel::RefreshFileList() {
  refilling_ = true;
  form_.FileOPEN->clear();
  for (const LayoutFileName& n : listLayoutFileNames(form_.LayoutFolder)) {
    auto* item = new QListWidgetItem(n.shown, form_.FileOPEN);
    item->setData(kNativeNameRole, n.native);
  }
  refilling_ = false;
}

QByteArray FilePanel::nativeNameInBox() const {
  const QString name = form_.TextOPEN->text();
  const QByteArray typed = nativeLayoutName(name);
  QListWidget* list = form_.FileOPEN;
  QByteArray shownMatch;
  for (QListWidgetItem* item : list->selectedItems())
    if (item->text() == name) return item->data(kNativeNameRole).toByteArray();
  for (int i = 0; i < list->count(); ++i) {
    const QListWidgetItem* item = list->item(i);
    if (item->text() != name) continue;
    const QByteArray native = item->data(kNativeNameRole).toByteArray();
    if (native == typed) return typed;
    if (shownMatch.isEmpty()) shownMatch = native;
  }
  return shownMatch.isEmpty() ? typed : shownMatch;
}

void FilePanel::FileOPEN_Click() {
  if (refilling_) return;
  const QList<QListWidgetItem*> chosen = form_.FileOPEN->selectedItems();
  if (chosen.isEmpty()) return;
  form_.TextOPEN->setText(chosen.first()->text());
  form_.TextOPEN->setFocus();
}

void FilePanel::CommandOPEN_Click(int index) {
  if (index == 1) {
    DeleteLayoutFile();
    return;
  }
  if (form_.TextOPEN->text().isEmpty()) return;
  if (form_.CommandOPEN[0]->text().contains(kOpenCaption)) OpenLayoutFile();
  else SaveLayoutFile();
  form_.PictureOPEN->hide();
  RefreshFileList();
}

void FilePanel::OpenLayoutFile() {
  const QString name = form_.TextOPEN->text();
  const QByteArray native = nativeNameInBox();
  const LayoutEntry entry = isHiddenName(name) ? LayoutEntry::None : lookUpLayoutNative(form_.LayoutFolder, native);
  if (entry == LayoutEntry::OutsideLink || entry == LayoutEntry::Other) {
    const QString why = entry == LayoutEntry::OutsideLink
                            ? QStringLiteral("レイアウトフォルダの中のファイルを指していないリンクです。")
                            : QStringLiteral("普通のファイルではありません。");
    showMessage(&form_, name + QStringLiteral(" を開けません。\n") + why, MsgIcon::Warning, MsgButtons::Ok,
                kOpenCaption);
    return;
  }
  if (entry != LayoutEntry::File) {
    showMessage(&form_, QStringLiteral("ファイルがありません"), MsgIcon::Warning, MsgButtons::Ok,
                kOpenCaption);
    return;
  }
  // A file that cannot be read, or that is no layout, changes nothing and is told.
  const std::optional<QByteArray> bytes = readLayoutBytes(form_.LayoutFolder, native, kLayoutFileMaxBytes);
  switch (applyLayoutBytes(form_, bytes)) {
    case LayoutOpen::Read:
      break;
    case LayoutOpen::Unreadable:
      showMessage(&form_, name + QStringLiteral(" を開けません。\n読み込めませんでした。"), MsgIcon::Warning,
                  MsgButtons::Ok, kOpenCaption);
      return;
    case LayoutOpen::NotALayout:
      showMessage(&form_, notALayoutText(name), MsgIcon::Warning, MsgButtons::Ok, kOpenCaption);
      return;
  }
  openExtension(native, name, layoutContentKey(*bytes));
  showContinuedStart(form_);  // with 印刷後に開始番号を進める on: the ledger's next number
}

CompanionRead FilePanel::loadExtension(const QString& folder, const QByteArray& native, QString* why,
                                       const QByteArray& layoutKey) {
  // No companion file, a damaged one or another save's: one number per sheet.
  ExtensionFile file;
  const CompanionRead read = readCompanionExtension(folder, native, &file, why, layoutKey);
  if (read == CompanionRead::Read) form_.imposePanel().setExtension(file.values);
  else form_.imposePanel().resetExtension();
  return read;
}

QString damagedExtensionText(const QString& name, const QString& why) {
  return companionWarningText(name, CompanionRead::Damaged, why, false);
}

QString companionWarningText(const QString& name, CompanionRead read, const QString& why, bool window) {
  QString text = read == CompanionRead::Stale
                     ? QStringLiteral("面付けの設定ファイル「%1」は、このレイアウトと一緒に保存されたものではありません"
                                      "（保存が途中で止まったか、レイアウトだけが書き換えられました）。\n"
                                      "１枚に番号１つのレイアウトとして開きます。")
                           .arg(extensionFileLabel(name))
                     : QStringLiteral("面付けの設定ファイル「%1」を読めませんでした（%2）。\n"
                                      "１枚に番号１つのレイアウトとして開きます。")
                           .arg(extensionFileLabel(name), why);
  if (window)
    text += QStringLiteral("\nこのまま保存しても、このファイルは消さずに残します。"
                           "面付けを設定して保存すると、そのファイルは新しい設定で置き換わります。");
  return text;
}

void FilePanel::openExtension(const QByteArray& native, const QString& name, const QByteArray& layoutKey) {
  QString why;
  const CompanionRead read = loadExtension(form_.LayoutFolder, native, &why, layoutKey);
  if (read == CompanionRead::Damaged || read == CompanionRead::Stale)
    showMessage(&form_, companionWarningText(name, read, why, true), MsgIcon::Warning, MsgButtons::Ok,
                kOpenCaption);
}

void FilePanel::SaveLayoutFile() {
  form_.TextOPEN->setText(cleanLayoutName(form_.TextOPEN->text()));
  const QString name = form_.TextOPEN->text();
  auto failed = [&](const QString& reason) {
    showMessage(&form_, name + QStringLiteral(" を保存できませんでした。\n") + reason,
                MsgIcon::Critical, MsgButtons::Ok, kSaveCaption);
  };
  // A dot name is a hidden file: the panel could neither list, open nor delete it.
  if (isHiddenName(name)) {
    failed(QStringLiteral("「.」で始まる名前は使えません。"));
    return;
  }

  // A listed name that is not UTF-8 (a file from the Windows program) is saved over by its bytes.
  const QByteArray native = isPlainName(name) ? nativeNameInBox() : nativeLayoutName(name);
  const bool foreignName = native != nativeLayoutName(name);
  switch (foreignName ? lookUpLayoutNative(form_.LayoutFolder, native) : lookUpLayout(form_.LayoutFolder, name)) {
    case LayoutEntry::None:
    case LayoutEntry::Unknown:  // the write tells what is wrong
      break;
    case LayoutEntry::File: {
      // A file that is no layout (a text, a PDF, a damaged file) is named as such.
      const std::optional<QByteArray> old = readLayoutBytes(form_.LayoutFolder, native, kLayoutFileMaxBytes);
      const QString question =
          old && !isLayoutFileBytes(*old)
              ? notALayoutText(name) + QStringLiteral("。\nこのファイルをレイアウトで置き換えますか？")
              : name + QStringLiteral(" は既に存在します。上書き保存しますか？");
      if (showMessage(&form_, question, MsgIcon::Warning, MsgButtons::YesNo, kSaveCaption) == MsgAnswer::No)
        return;
      break;
    }
    case LayoutEntry::Folder:
      failed(QStringLiteral("同じ名前のフォルダがあります。"));
      return;
    case LayoutEntry::OutsideLink:
    case LayoutEntry::Other:
      failed(QStringLiteral("レイアウトフォルダの中のファイルではありません。"));
      return;
    case LayoutEntry::Refused:
      failed(QStringLiteral("この名前は使えません。"));
      return;
  }

  // The 面付け values first, with the key of the layout contents about to be written, then the
  // layout: a save cut short between the two leaves a companion file that does not match the
  // layout beside it, which the next open tells and never reads as one layout. With one number
  // per sheet the layout goes first and the companion file after it.
  // A name that is not UTF-8 (a file from the Windows program) is written by its bytes.
  const QByteArray bytes = layoutFileBytes(layoutFromControls(form_));
  const QByteArray key = layoutContentKey(bytes);
  const LayoutExtension ext = form_.imposePanel().extension();
  QString error;
  QString extensionError;
  bool extensionWritten = false;
  std::optional<QByteArray> previousExtension;
  // Values switched off leave with the save only when they were the replaced layout's own.
  const std::optional<QByteArray> replaced =
      ext.isOff() ? readLayoutBytes(form_.LayoutFolder, native, kLayoutFileMaxBytes) : std::nullopt;
  if (!ext.isOff()) {
    extensionWritten =
        saveCompanionExtension(form_.LayoutFolder, native, ext, key, &extensionError, &previousExtension);
  }
  if (!writeLayoutBytes(form_.LayoutFolder, native, bytes, &error)) {
    // The previous pair stays as it was.
    if (extensionWritten) putBackCompanionExtension(form_.LayoutFolder, native, previousExtension);
    failed(QStringLiteral("書き込めませんでした（%1）").arg(error));
    return;
  }
  // Written only when it is on: a layout of one number per sheet has no extension file. A
  // damaged one, or another save's, stays until the user saves values of their own.
  if (ext.isOff()) {
    if (replaced) removeCompanionExtension(form_.LayoutFolder, native, layoutContentKey(*replaced));
  } else if (!extensionWritten)
    showMessage(&form_,
                name + QStringLiteral(" の面付けの設定（%1）を保存できませんでした。\n%2")
                           .arg(extensionFileLabel(name), extensionError),
                MsgIcon::Critical, MsgButtons::Ok, kSaveCaption);
}

void FilePanel::DeleteLayoutFile() {
  const QString name = form_.TextOPEN->text();
  if (name.isEmpty()) return;
  const QByteArray native = nativeNameInBox();
  if (!layoutFileToDeleteNative(form_.LayoutFolder, native)) return;
  if (showMessage(&form_, name + QStringLiteral(" を削除しますか？"), MsgIcon::Warning,
                  MsgButtons::YesNo, QStringLiteral("削除")) == MsgAnswer::No)
    return;
  deleteLayoutNative(form_.LayoutFolder, native);
  RefreshFileList();
}

}  // namespace jx

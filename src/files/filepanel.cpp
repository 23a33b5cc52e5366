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
  // Reading never reports: a file that cannot be read changes nothing but the repaint.
  const std::optional<QByteArray> bytes = readLayoutBytes(form_.LayoutFolder, native, kLayoutFileMaxBytes);
  applyLayout(form_, parseLayoutFile(bytes.value_or(QByteArray())));
  openExtension(native, name);
  showContinuedStart(form_);  // with 印刷後に開始番号を進める on: the ledger's next number
}

CompanionRead FilePanel::loadExtension(const QString& folder, const QByteArray& native, QString* why) {
  // No companion file, or a damaged one: one number per sheet.
  ExtensionFile file;
  const CompanionRead read = readCompanionExtension(folder, native, &file, why);
  if (read == CompanionRead::Read) form_.imposePanel().setExtension(file.values);
  else form_.imposePanel().resetExtension();
  return read;
}

QString damagedExtensionText(const QString& name, const QString& why) {
  return QStringLiteral("面付けの設定ファイル「%1」を読めませんでした（%2）。\n"
                        "１枚に番号１つのレイアウトとして開きます。")
      .arg(extensionFileLabel(name), why);
}

void FilePanel::openExtension(const QByteArray& native, const QString& name) {
  QString why;
  if (loadExtension(form_.LayoutFolder, native, &why) == CompanionRead::Damaged)
    showMessage(&form_, damagedExtensionText(name, why), MsgIcon::Warning, MsgButtons::Ok, kOpenCaption);
}

bool FilePanel::saveExtension(const QByteArray& native, QString* errorText) {
  const LayoutExtension ext = form_.imposePanel().extension();
  if (ext.isOff()) {
    // Written only when it is on: a layout of one number per sheet has no extension file.
    removeCompanionExtension(form_.LayoutFolder, native);
    return true;
  }
  // Keys of a later version in the file being replaced are kept.
  ExtensionFile file;
  readCompanionExtension(form_.LayoutFolder, native, &file);
  file.values = ext;
  return writeCompanionExtension(form_.LayoutFolder, native, file, errorText);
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
    case LayoutEntry::File:
      if (showMessage(&form_, name + QStringLiteral(" は既に存在します。上書き保存しますか？"),
                      MsgIcon::Warning, MsgButtons::YesNo, kSaveCaption) == MsgAnswer::No)
        return;
      break;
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

  QString error;
  if (!foreignName) {
    if (!writeLayoutFile(form_, form_.LayoutFolder + name, &error)) {
      failed(QStringLiteral("書き込めませんでした（%1）").arg(error));
      return;
    }
  } else {
    // Written whole under a hidden name of its own, then put in place of the file in one step.
    const QString temp = QStringLiteral(".jxsave-%1").arg(QCoreApplication::applicationPid());
    if (!writeLayoutFile(form_, form_.LayoutFolder + temp, &error)) {
      failed(QStringLiteral("書き込めませんでした（%1）").arg(error));
      return;
    }
    if (!replaceLayoutFile(form_.LayoutFolder, temp, native)) {
      error = japaneseReason(errno);
      QFile::remove(form_.LayoutFolder + temp);
      failed(QStringLiteral("書き込めませんでした（%1）").arg(error));
      return;
    }
  }
  if (!saveExtension(native, &error))
    showMessage(&form_,
                name + QStringLiteral(" の面付けの設定（%1）を保存できませんでした。\n%2")
                           .arg(extensionFileLabel(name), error),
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

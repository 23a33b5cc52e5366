#pragma once
// Layout names in the layouts folder: cleaning a name before a save, and finding, listing
// and deleting by name. A name only ever names an entry inside the folder.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace jx {

// The eleven characters a saved name must not hold as typed: \ / : , ; * ? < > | "
inline const QString kNameSpecials = QStringLiteral("\\/:,;*?<>|\"");

// The name box cleaning before a save: a name that holds any of the eleven characters is
// converted whole to full-width forms (so "\" becomes "＼", "/" "／"); any "\" still left
// becomes "￥". A name without any of them is kept exactly.
QString cleanLayoutName(const QString& name);

// A name that stays inside its folder: not empty, not "." or "..", no "/" and no NUL.
bool isPlainName(const QString& name);
// Names beginning with "." are hidden: not listed, not opened, not deleted.
bool isHiddenName(const QString& name);

// A file name as the folder holds it (its bytes) and as the list shows it. Bytes that are
// valid UTF-8 are shown as such; others are taken as CP932, as a folder copied from the
// Windows program holds them. A file is always reached by its bytes, never by the shown text.
struct LayoutFileName {
  QString shown;
  QByteArray native;
  friend bool operator==(const LayoutFileName&, const LayoutFileName&) = default;
};
QString shownLayoutName(const QByteArray& native);
// The bytes a typed name has on disk (UTF-8).
QByteArray nativeLayoutName(const QString& name);

// folder ends in "/".
// The visible files of the folder, sorted by shown name ignoring case: no folders, no hidden
// names. A link to a file is listed as the file it stands for.
QList<LayoutFileName> listLayoutFileNames(const QString& folder);
QStringList listLayoutFiles(const QString& folder);  // the shown names

// What the folder holds under a name.
enum class LayoutEntry {
  None,         // nothing (or a hidden name when looking up to open or delete)
  File,         // a plain file, or a link that resolves to a file inside the folder
  OutsideLink,  // a link to anything else: outside the folder, a folder, or nothing
  Folder,       // a folder
  Other,        // a device, pipe or socket
  Unknown,      // the look-up failed (a name too long, a folder that is not there as one)
  Refused,      // not a plain name: it would reach outside the folder
};
LayoutEntry lookUpLayoutNative(const QString& folder, const QByteArray& native);
LayoutEntry lookUpLayout(const QString& folder, const QString& name);

// The file to read for a name, or an empty text when the folder holds no such visible
// file that lies inside it.
QString layoutFileToOpen(const QString& folder, const QString& name);

// The bytes of a layout file named by its bytes, read as layout files are (at most maxBytes);
// empty when it is not a visible file inside the folder or cannot be read.
std::optional<QByteArray> readLayoutBytes(const QString& folder, const QByteArray& native, qint64 maxBytes);

// Whether delete acts on the name: a visible plain name whose entry is a file or a link
// that is not to a folder (the link itself is what goes).
bool layoutFileToDeleteNative(const QString& folder, const QByteArray& native);
bool layoutFileToDelete(const QString& folder, const QString& name);

// Deletes the layout file (a link: only the link) and then its companion folder
// name + ".files". Silent: a step that fails is skipped.
void deleteLayoutNative(const QString& folder, const QByteArray& native);
void deleteLayout(const QString& folder, const QString& name);

// Puts the file `from` (a name of the folder) in place of the file named by its bytes, in one
// step: the one way to save over a file whose name is not UTF-8. False with errno set.
bool replaceLayoutFile(const QString& folder, const QString& from, const QByteArray& native);

// Empties a companion folder of its files (links included, as links; never followed) and
// removes it. Only a real folder is touched: a link to a folder is left alone. A folder that
// holds a sub-folder keeps it and stays.
void removeCompanionFolder(const QByteArray& nativePath);

}  // namespace jx

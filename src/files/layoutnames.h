#pragma once
// Layout names in the layouts folder: cleaning a name before a save, and finding, listing
// and deleting by name. A name only ever names an entry inside the folder.
#include <QString>
#include <QStringList>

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

// folder ends in "/".
// The visible files of the folder, sorted by name ignoring case: no folders, no hidden
// names. A link to a file is listed as the file it stands for.
QStringList listLayoutFiles(const QString& folder);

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
LayoutEntry lookUpLayout(const QString& folder, const QString& name);

// The file to read for a name, or an empty text when the folder holds no such visible
// file that lies inside it.
QString layoutFileToOpen(const QString& folder, const QString& name);

// Whether delete acts on the name: a visible plain name whose entry is a file or a link
// that is not to a folder (the link itself is what goes).
bool layoutFileToDelete(const QString& folder, const QString& name);

// Deletes the layout file (a link: only the link) and then its companion folder
// name + ".files". Silent: a step that fails is skipped.
void deleteLayout(const QString& folder, const QString& name);

// Empties a companion folder of its files (links included, as links; never followed) and
// removes it. Only a real folder is touched: a link to a folder is left alone. A folder that
// holds a sub-folder keeps it and stays.
void removeCompanionFolder(const QString& path);

}  // namespace jx

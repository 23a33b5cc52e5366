#pragma once
// A layout's extension values in its companion folder "<name>.files": one small UTF-8 text
// file of "key = value" lines. Keys this program does not know are kept as they were when the
// file is written again. The layout file itself never changes for them.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "layout/extension.h"

namespace jx {

inline const QString kCompanionSuffix = QStringLiteral(".files");
inline const QString kExtensionFileName = QStringLiteral("extension.txt");
// An extension file is a few hundred bytes.
inline constexpr qint64 kExtensionFileMaxBytes = 64 * 1024;

struct ExtensionFile {
  LayoutExtension values;
  // "layout_sha256": the layoutContentKey() of the layout saved with these values; empty in a
  // file of an earlier version, which belongs to whatever layout is beside it.
  QByteArray layoutKey;
  // Lines with keys this program does not know, in their order: key, value.
  QList<std::pair<QString, QString>> unknown;
  friend bool operator==(const ExtensionFile&, const ExtensionFile&) = default;
};

// The file's text: a comment line, the known keys in a fixed order, then the unknown ones.
QByteArray extensionFileBytes(const ExtensionFile& file);
// Reads the text. Blank lines and lines beginning with "#" are skipped; every other line is
// "key = value" (blanks around both dropped). Empty with the reason for text that is not
// UTF-8, a line without "=", or a known key whose value is not one it can take.
std::optional<ExtensionFile> parseExtensionFile(const QByteArray& bytes, QString* why = nullptr);

// The extension file of a layout, for messages: "<name>.files/extension.txt".
QString extensionFileLabel(const QString& name);

enum class CompanionRead {
  None,     // no companion folder, or no extension file in it: one number per sheet
  Read,     // read
  Damaged,  // there, but not readable as an extension file (or not a plain file)
  Stale,    // readable, but saved with other contents of the layout (a save cut short between
            // its two files, or a layout changed without its companion folder)
};

// Layouts are named by their file name's bytes (`native`, see layoutnames.h); the companion
// folder is those bytes followed by ".files".
// Reads the extension of layout `native` from folder (ending in "/"). Only a real folder
// "<name>.files" inside the layouts folder and a plain file in it are read; links are never
// followed. `why` gets the reason of a damaged file. With a layoutKey, a file that records
// another layout's key is Stale (and `out` gets nothing).
CompanionRead readCompanionExtension(const QString& folder, const QByteArray& native,
                                     ExtensionFile* out, QString* why = nullptr,
                                     const QByteArray& layoutKey = {});

// Writes the extension whole or not at all, creating the companion folder when it is not
// there. A link in place of the folder or of the file is refused, never followed. The unknown
// keys of `file` are written as given. False with the reason on failure.
bool writeCompanionExtension(const QString& folder, const QByteArray& native,
                             const ExtensionFile& file, QString* errorText);

// The save of a layout's values: under the companion folder's lock the file is read again, its
// unknown keys kept, and values with layoutKey written in its place. False with the reason.
// `previous` gets the bytes of the file it replaced (nullopt: there was none), for
// putBackCompanionExtension when the layout itself then cannot be written.
bool saveCompanionExtension(const QString& folder, const QByteArray& native, const LayoutExtension& values,
                            const QByteArray& layoutKey, QString* errorText,
                            std::optional<QByteArray>* previous = nullptr);
// Puts back what saveCompanionExtension replaced: the previous bytes, or no file (and no empty
// companion folder). Silent.
void putBackCompanionExtension(const QString& folder, const QByteArray& native,
                               const std::optional<QByteArray>& previous);

// Removes the extension file of layout `native`, and the companion folder when that leaves it
// empty. A file that does not read as the layout's own (Damaged or Stale for layoutKey) is left
// as it is: it is replaced only by a save of values of the user's own. Silent; a link is never
// followed. The result is what was found.
CompanionRead removeCompanionExtension(const QString& folder, const QByteArray& native,
                                       const QByteArray& layoutKey = {});

}  // namespace jx

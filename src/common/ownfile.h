#pragma once
// Writing a file of the program's own, whole or not at all, never through a link.
//
// The bytes go to a hidden temporary file in the same folder (created exclusively, never
// through a link), reach the disk (fsync), and the temporary file is then renamed over the
// path; a rename replaces a link itself, never what it points to. Before anything is written
// the path is looked at without following links: a link, a folder, a device, a pipe or a
// socket there is refused and left exactly as it is.
//
// A save killed before its rename leaves only a hidden temporary file, which no list shows
// and which removeStaleTempFiles() deletes at the next start.
#include <QByteArray>
#include <QString>

namespace jx {

// Why a write did not happen. The reason text for the user is ownFileReason().
struct OwnFileError {
  enum Kind {
    None,
    Link,         // a link stands at the path
    NotAFile,     // a folder, device, pipe or socket stands at the path
    System,       // the system refused a step; code is its errno
  };
  Kind kind = None;
  int code = 0;      // errno for System
  QString path;      // the file concerned
};

// The reason as the user reads it: the link and special-file refusals name the file; a system
// refusal is the system's reason.
QString ownFileReason(const OwnFileError& error);

// Writes bytes to path as described above. On failure the previous file (or whatever stands at
// the path) is unchanged, nothing is left behind, and error says why.
bool writeOwnFile(const QString& path, const QByteArray& bytes, OwnFileError* error = nullptr);
// The same with the reason text (ownFileReason) in reason.
bool writeOwnFile(const QString& path, const QByteArray& bytes, QString* reason);

// Whether name is one of the program's own temporary names (a save's, or the start-up's
// write probe). Such names begin with "." and so are hidden.
bool isOwnTempName(const QString& name);

// Removes the temporary files that a killed save left in folder: only the program's own
// temporary names, only plain files (a link of such a name stays), and none that a running
// save still holds. Returns how many were removed.
int removeStaleTempFiles(const QString& folder);

// For tests only: called with the temporary file's path when it is complete and about to be
// renamed over the target. Null in the program.
using OwnFileBeforeRenameHook = void (*)(const QString& tempPath);
void setOwnFileBeforeRenameHook(OwnFileBeforeRenameHook hook);

}  // namespace jx

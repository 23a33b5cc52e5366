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
//
// Files that two windows or programs may write at once (the adjustments, the printer choice,
// a layout and its companion file) are changed under a lock on their folder: the file is read
// again under the lock and only the writer's own part of it changes (updateOwnFile).
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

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

// The same inside an open folder, the file named by its bytes (a name that is not UTF-8, or a
// companion folder reached without following links).
bool writeOwnFileAt(int folderFd, const QByteArray& name, const QByteArray& bytes,
                    OwnFileError* error = nullptr);

// An exclusive lock on a folder, held while the object lives: the writers of the program's files
// in that folder take it one after the other, across processes (flock on the folder itself, so
// nothing is left behind). Where the file system has no such locks, or another program keeps it
// for more than a few seconds (a program stopped in the middle of a save), it is not held and the
// write goes on.
class FolderLock {
 public:
  explicit FolderLock(const QString& folder);
  explicit FolderLock(int folderFd);  // the descriptor stays the caller's
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool held_ = false;
};

// Reads path again under its folder's lock and writes what `change` makes of it (nullopt: the
// file is not there or cannot be read as a file of ours, at most maxBytes). `change` returning
// nullopt writes nothing. True when written (or nothing was to be written).
bool updateOwnFile(const QString& path, qint64 maxBytes,
                   const std::function<std::optional<QByteArray>(const std::optional<QByteArray>&)>& change,
                   QString* reason);

// Whether name is one of the program's own temporary names (a save's, or the start-up's
// write probe). Such names begin with "." and so are hidden.
bool isOwnTempName(const QString& name);

// Removes the temporary files that a killed save left in folder: only the program's own
// temporary names, only plain files (a link of such a name stays), and none that a running
// save still holds. Returns how many were removed.
// Names of earlier versions (".jxsave-<pid>", ".extension.txt.<pid>.<n>") go too once no
// running process has that number.
int removeStaleTempFiles(const QString& folder);
int removeStaleTempFilesAt(int folderFd);
// The same in the layouts folder and in every companion folder "<name>.files" inside it (real
// folders only; links are not followed).
int removeStaleLayoutTempFiles(const QString& layoutFolder);

// For tests only: called with the temporary file's path when it is complete and about to be
// renamed over the target. Null in the program.
using OwnFileBeforeRenameHook = void (*)(const QString& tempPath);
void setOwnFileBeforeRenameHook(OwnFileBeforeRenameHook hook);

}  // namespace jx

#include "common/ownfile.h"

#include "common/japanesereason.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx {

namespace {

std::atomic<OwnFileBeforeRenameHook> beforeRenameHook{nullptr};

constexpr int kTempRandomChars = 12;

// The system's reason for an errno value.
QString systemReason(int code) { return japaneseReason(code); }

bool fail(OwnFileError* error, OwnFileError::Kind kind, int code, const QString& path) {
  if (error) *error = {kind, code, path};
  return false;
}

QString randomTempName() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString name = QStringLiteral(".jxtally-");
  for (int i = 0; i < kTempRandomChars; ++i)
    name += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
  return name + QStringLiteral(".tmp");
}

// The mode a new file gets from open(2) with 0666: the process's umask applied. Read from
// /proc so that the umask is never changed, not even for a moment.
mode_t newFileMode() {
  mode_t mask = 022;
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf("\nUmask:");
    if (at >= 0) {
      bool ok = false;
      const uint v = text.mid(at + 7, text.indexOf('\n', at + 1) - at - 7).trimmed().toUInt(&ok, 8);
      if (ok) mask = mode_t(v & 0777);
    }
  }
  return 0666 & ~mask;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

QString ownFileReason(const OwnFileError& error) {
  switch (error.kind) {
    case OwnFileError::None:
      return QString();
    case OwnFileError::Link:
      return QStringLiteral("「%1」はリンクです。リンク先を書き換えないよう、保存しませんでした。")
          .arg(error.path);
    case OwnFileError::NotAFile:
      return QStringLiteral("「%1」は通常のファイルではないため、保存しませんでした。").arg(error.path);
    case OwnFileError::System:
      return systemReason(error.code);
  }
  return QString();
}

bool writeOwnFile(const QString& path, const QByteArray& bytes, QString* reason) {
  OwnFileError error;
  const bool ok = writeOwnFile(path, bytes, &error);
  if (!ok && reason) *reason = ownFileReason(error);
  return ok;
}

namespace {

QString folderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// The write itself; the caller holds the folder's lock where one is wanted. `label` names the
// file in a refusal.
bool writeAt(int dirFd, const QByteArray& name, const QByteArray& bytes, const QString& label,
             OwnFileError* error) {
  if (error) *error = {};
  if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
    return fail(error, OwnFileError::System, EISDIR, label);

  // What stands at the path, its links not followed.
  mode_t mode = newFileMode();
  struct stat st {};
  bool replacing = false;
  if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(error, OwnFileError::Link, 0, label);
    if (!S_ISREG(st.st_mode)) return fail(error, OwnFileError::NotAFile, 0, label);
    mode = st.st_mode & 07777;
    replacing = true;
  } else if (errno != ENOENT) {
    return fail(error, OwnFileError::System, errno, label);
  }

  // The temporary file: a new name of our own, created here and now, never through a link.
  QByteArray temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = QFile::encodeName(randomTempName());
    fd = ::openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return fail(error, OwnFileError::System, errno, label);
  }
  if (fd < 0) return fail(error, OwnFileError::System, EEXIST, label);
  // Held until the rename: the start-up clean-up of another running program leaves it alone.
  ::flock(fd, LOCK_EX | LOCK_NB);

  auto abandon = [&](int code) {
    ::unlinkat(dirFd, temp.constData(), 0);
    ::close(fd);
    return fail(error, OwnFileError::System, code, label);
  };
  // A full disk shows here, in the write or in the sync, and never after the rename.
  if (!writeAll(fd, bytes.constData(), size_t(bytes.size()))) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (replacing && ::geteuid() == 0) (void)!::fchown(fd, st.st_uid, st.st_gid);
  if (::fchmod(fd, mode) != 0) return abandon(errno);

  if (const OwnFileBeforeRenameHook hook = beforeRenameHook.load())
    hook(QFile::decodeName(temp));

  if (::renameat(dirFd, temp.constData(), dirFd, name.constData()) != 0) return abandon(errno);
  ::close(fd);
  ::fsync(dirFd);  // the rename reaches the disk too; nothing to tell the user if it cannot
  return true;
}

int openFolderFd(const QString& folder) {
  return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// An earlier version's temporary name with the process number in it.
std::optional<pid_t> legacyTempPid(const QString& name) {
  static const QRegularExpression pattern(
      QStringLiteral("\\A(?:\\.jxsave-([0-9]{1,9})|\\.extension\\.txt\\.([0-9]{1,9})\\.[0-9]{1,3})\\z"));
  const QRegularExpressionMatch m = pattern.match(name);
  if (!m.hasMatch()) return std::nullopt;
  const QString digits = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
  return pid_t(digits.toInt());
}

bool processRuns(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

bool writeOwnFileAt(int folderFd, const QByteArray& name, const QByteArray& bytes, OwnFileError* error) {
  return writeAt(folderFd, name, bytes, QFile::decodeName(name), error);
}

bool writeOwnFile(const QString& path, const QByteArray& bytes, OwnFileError* error) {
  if (error) *error = {};
  const qsizetype slash = path.lastIndexOf(u'/');
  if (path.isEmpty() || slash == path.size() - 1)
    return fail(error, OwnFileError::System, EISDIR, path);
  const int dirFd = openFolderFd(folderOf(path));
  if (dirFd < 0) return fail(error, OwnFileError::System, errno, path);
  bool ok;
  {
    const FolderLock lock(dirFd);
    ok = writeAt(dirFd, QFile::encodeName(path.mid(slash + 1)), bytes, path, error);
  }
  ::close(dirFd);
  return ok;
}

namespace {
// Another program's save holds the lock for the moment of a write. One that is stopped while it
// holds it never keeps this window waiting long: after a few seconds the write goes on alone.
bool takeFolderLock(int fd) {
  constexpr int kTries = 500;  // 10 ms apart
  for (int i = 0; i < kTries; ++i) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    ::usleep(10000);
  }
  return false;
}
}  // namespace

FolderLock::FolderLock(const QString& folder) : fd_(openFolderFd(folder)), owned_(true) {
  if (fd_ >= 0) held_ = takeFolderLock(fd_);
}

FolderLock::FolderLock(int folderFd) : fd_(folderFd) {
  if (fd_ >= 0) held_ = takeFolderLock(fd_);
}

FolderLock::~FolderLock() {
  if (fd_ < 0) return;
  if (held_) ::flock(fd_, LOCK_UN);
  if (owned_) ::close(fd_);
}

bool updateOwnFile(const QString& path, qint64 maxBytes,
                   const std::function<std::optional<QByteArray>(const std::optional<QByteArray>&)>& change,
                   QString* reason) {
  const qsizetype slash = path.lastIndexOf(u'/');
  OwnFileError error;
  if (path.isEmpty() || slash == path.size() - 1) {
    if (reason) *reason = ownFileReason({OwnFileError::System, EISDIR, path});
    return false;
  }
  const int dirFd = openFolderFd(folderOf(path));
  if (dirFd < 0) {
    if (reason) *reason = ownFileReason({OwnFileError::System, errno, path});
    return false;
  }
  const QByteArray name = QFile::encodeName(path.mid(slash + 1));
  bool ok = true;
  {
    const FolderLock lock(dirFd);
    // The file as it stands now, whoever wrote it last; never read through a link.
    std::optional<QByteArray> current;
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A file that is there but cannot be read is not replaced by this writer's part alone.
    const int openError = fd < 0 ? errno : 0;
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      QByteArray bytes;
      char buf[8192];
      bool good = true;
      for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          good = false;
          break;
        }
        if (got == 0) break;
        bytes.append(buf, got);
        if (bytes.size() > maxBytes) break;
      }
      if (good) current = bytes.left(maxBytes);
    }
    if (fd >= 0) ::close(fd);
    if (openError == EACCES || openError == EPERM || openError == EIO) {
      error = {OwnFileError::System, openError, path};
      ok = false;
    } else if (const std::optional<QByteArray> next = change(current)) {
      ok = writeAt(dirFd, name, *next, path, &error);
    }
  }
  ::close(dirFd);
  if (!ok && reason) *reason = ownFileReason(error);
  return ok;
}

bool isOwnTempName(const QString& name) {
  static const QRegularExpression pattern(
      QStringLiteral("\\A(?:\\.jxtally-[A-Za-z0-9]{%1}\\.tmp|\\.jxprobe-[A-Za-z0-9]{6})\\z")
          .arg(kTempRandomChars));
  return pattern.match(name).hasMatch() || legacyTempPid(name).has_value();
}

int removeStaleTempFilesAt(int dirFd) {
  const int listFd = ::dup(dirFd);
  if (listFd < 0) return 0;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return 0;
  }
  ::rewinddir(dir);
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const QString name = QFile::decodeName(e->d_name);
    if (!isOwnTempName(name)) continue;
    // An earlier version held no lock: its file is left while a process of that number runs.
    if (const std::optional<pid_t> pid = legacyTempPid(name); pid && processRuns(*pid)) continue;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    // Still the file looked at, and no save of a running program holds it.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == st.st_ino &&
        opened.st_dev == st.st_dev && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlinkat(dirFd, e->d_name, 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

int removeStaleTempFiles(const QString& folder) {
  const int dirFd = openFolderFd(folder);
  if (dirFd < 0) return 0;
  const int removed = removeStaleTempFilesAt(dirFd);
  ::close(dirFd);
  return removed;
}

int removeStaleLayoutTempFiles(const QString& layoutFolder) {
  const int dirFd = openFolderFd(layoutFolder);
  if (dirFd < 0) return 0;
  int removed = removeStaleTempFilesAt(dirFd);
  const int listFd = ::dup(dirFd);
  DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
  if (!dir && listFd >= 0) ::close(listFd);
  if (dir) {
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
      const QByteArray name(e->d_name);
      if (!name.endsWith(".files") || name.startsWith('.')) continue;
      const int sub = ::openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      removed += removeStaleTempFilesAt(sub);
      ::close(sub);
    }
    ::closedir(dir);
  }
  ::close(dirFd);
  return removed;
}

void setOwnFileBeforeRenameHook(OwnFileBeforeRenameHook hook) { beforeRenameHook.store(hook); }

}  // namespace jx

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

void syncFolder(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename reaches the disk too; nothing to tell the user if it cannot
  ::close(fd);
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

bool writeOwnFile(const QString& path, const QByteArray& bytes, OwnFileError* error) {
  if (error) *error = {};
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
  if (path.isEmpty() || slash == path.size() - 1)
    return fail(error, OwnFileError::System, EISDIR, path);
  const QByteArray nativePath = QFile::encodeName(path);
  const QByteArray nativeFolder = QFile::encodeName(folder);

  // What stands at the path, its links not followed.
  mode_t mode = newFileMode();
  struct stat st {};
  bool replacing = false;
  if (::lstat(nativePath.constData(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(error, OwnFileError::Link, 0, path);
    if (!S_ISREG(st.st_mode)) return fail(error, OwnFileError::NotAFile, 0, path);
    mode = st.st_mode & 07777;
    replacing = true;
  } else if (errno != ENOENT) {
    return fail(error, OwnFileError::System, errno, path);
  }

  // The temporary file: a new name of our own, created here and now, never through a link.
  QString tempPath;
  QByteArray nativeTemp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tempPath = folder + u'/' + randomTempName();
    nativeTemp = QFile::encodeName(tempPath);
    fd = ::open(nativeTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return fail(error, OwnFileError::System, errno, path);
  }
  if (fd < 0) return fail(error, OwnFileError::System, EEXIST, path);
  // Held until the rename: the start-up clean-up of another running program leaves it alone.
  ::flock(fd, LOCK_EX | LOCK_NB);

  auto abandon = [&](int code) {
    ::unlink(nativeTemp.constData());
    ::close(fd);
    return fail(error, OwnFileError::System, code, path);
  };
  // A full disk shows here, in the write or in the sync, and never after the rename.
  if (!writeAll(fd, bytes.constData(), size_t(bytes.size()))) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (replacing && ::geteuid() == 0) (void)!::fchown(fd, st.st_uid, st.st_gid);
  if (::fchmod(fd, mode) != 0) return abandon(errno);

  if (const OwnFileBeforeRenameHook hook = beforeRenameHook.load()) hook(tempPath);

  if (::rename(nativeTemp.constData(), nativePath.constData()) != 0) return abandon(errno);
  ::close(fd);
  syncFolder(nativeFolder);
  return true;
}

bool isOwnTempName(const QString& name) {
  static const QRegularExpression pattern(
      QStringLiteral("\\A(?:\\.jxtally-[A-Za-z0-9]{%1}\\.tmp|\\.jxprobe-[A-Za-z0-9]{6})\\z")
          .arg(kTempRandomChars));
  return pattern.match(name).hasMatch();
}

int removeStaleTempFiles(const QString& folder) {
  const int dirFd = ::open(QFile::encodeName(folder).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return 0;
  }
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (!isOwnTempName(QFile::decodeName(e->d_name))) continue;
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

void setOwnFileBeforeRenameHook(OwnFileBeforeRenameHook hook) { beforeRenameHook.store(hook); }

}  // namespace jx

#include "files/layoutnames.h"

#include "common/fullwidth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx {

QString cleanLayoutName(const QString& name) {
  QString out = name;
  for (QChar c : kNameSpecials) {
    if (out.contains(c)) out = toFullWidth(out);
  }
  out.replace(u'\\', u'￥');
  return out;
}

bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
         !name.contains(QChar(0));
}

bool isHiddenName(const QString& name) { return name.startsWith(u'.'); }

QStringList listLayoutFiles(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

namespace {

// True when path, with its links resolved, is a file inside folder.
bool resolvesInside(const QString& folder, const QString& path) {
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QFileInfo target(QFileInfo(path).canonicalFilePath());
  if (root.isEmpty() || target.filePath().isEmpty() || !target.isFile()) return false;
  const QString prefix = root.endsWith(u'/') ? root : root + u'/';
  return target.filePath().startsWith(prefix);
}

QByteArray nativePath(const QString& folder, const QString& name) {
  return QFile::encodeName(folder + name);
}

}  // namespace

LayoutEntry lookUpLayout(const QString& folder, const QString& name) {
  if (!isPlainName(name)) return LayoutEntry::Refused;
  struct stat st {};
  if (::lstat(nativePath(folder, name).constData(), &st) != 0)
    return errno == ENOENT ? LayoutEntry::None : LayoutEntry::Unknown;
  if (S_ISREG(st.st_mode)) return LayoutEntry::File;
  if (S_ISDIR(st.st_mode)) return LayoutEntry::Folder;
  if (S_ISLNK(st.st_mode))
    return resolvesInside(folder, folder + name) ? LayoutEntry::File : LayoutEntry::OutsideLink;
  return LayoutEntry::Other;
}

QString layoutFileToOpen(const QString& folder, const QString& name) {
  if (isHiddenName(name) || lookUpLayout(folder, name) != LayoutEntry::File) return QString();
  return folder + name;
}

bool layoutFileToDelete(const QString& folder, const QString& name) {
  if (isHiddenName(name)) return false;
  switch (lookUpLayout(folder, name)) {
    case LayoutEntry::File:
      return true;
    case LayoutEntry::OutsideLink:
      return !QFileInfo(folder + name).isDir();
    default:
      return false;
  }
}

void deleteLayout(const QString& folder, const QString& name) {
  if (!layoutFileToDelete(folder, name)) return;
  ::unlink(nativePath(folder, name).constData());  // a link goes, never its target
  removeCompanionFolder(folder + name + QStringLiteral(".files"));
}

void removeCompanionFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // O_NOFOLLOW: a link in place of the folder is not opened.
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
    struct stat st {};
    if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;  // a sub-folder stays, and with it the folder
    ::unlinkat(fd, n, 0);
  }
  ::closedir(dir);  // closes fd
  ::rmdir(native.constData());
}

}  // namespace jx

/*
 * Finds, lists, reads, replaces and deletes layouts in one folder. Names come as typed text or as
 * the raw bytes on disk; text is encoded to bytes, and lookUpLayoutNative then sorts the entry
 * into a LayoutEntry that decides whether opening, reading or deleting goes ahead. The folder text
 * is joined to the name as it stands, so it has to end in "/". No state is kept between calls: the
 * disk is asked anew each time.
 */
#include "files/layoutnames.h"

#include "common/cp932.h"
#include "common/fullwidth.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx {

QString cleanLayoutName(const QString& name) {
  QString out = name;
  for (QChar c : kNameSpecials) {
    // Tests out, not name: once one special has caused the whole text to be converted, the
    // remaining ones are looked for in the converted text.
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

namespace {

bool isPlainNative(const QByteArray& n) {
  return !n.isEmpty() && n != "." && n != ".." && !n.contains('/') && !n.contains('\0');
}

bool isHiddenNative(const QByteArray& n) { return n.startsWith('.'); }

QByteArray nativeFolder(const QString& folder) { return QFile::encodeName(folder); }

QByteArray nativePath(const QString& folder, const QByteArray& native) { return nativeFolder(folder) + native; }

QByteArray realPath(const QByteArray& path) {
  char buf[PATH_MAX];
  // An empty result stands for any failure, such as a link whose target is gone; resolvesInside
  // then answers false.
  return ::realpath(path.constData(), buf) ? QByteArray(buf) : QByteArray();
}

// True when path, with its links resolved, is a file inside folder.
bool resolvesInside(const QString& folder, const QByteArray& path) {
  QByteArray root = realPath(nativeFolder(folder));
  const QByteArray target = realPath(path);
  if (root.isEmpty() || target.isEmpty()) return false;
  struct stat st {};
  if (::stat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The closing "/" makes the prefix match whole folder names: without it, root "/a/lay" would
  // also accept "/a/layout2/x".
  if (!root.endsWith('/')) root += '/';
  return target.startsWith(root);
}

}  // namespace

QString shownLayoutName(const QByteArray& native) {
  // Stateless makes a sequence cut off at the end count as an error. Decoding into a QString has
  // to come before hasError(), since decode() converts only when its result is stored. Bytes 83 65
  // cannot start a UTF-8 character, so they are shown as CP932 "テ".
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString shown = utf8.decode(native);
  if (!utf8.hasError()) return shown;
  return decodeCp932(native);
}

QByteArray nativeLayoutName(const QString& name) { return QFile::encodeName(name); }

QList<LayoutFileName> listLayoutFileNames(const QString& folder) {
  QList<LayoutFileName> out;
  const QByteArray dirPath = nativeFolder(folder);
  DIR* dir = ::opendir(dirPath.constData());
  if (!dir) return out;
  const int fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const QByteArray name(e->d_name);
    if (!isPlainNative(name) || isHiddenNative(name)) continue;
    struct stat st {};
    // Flag 0 follows links, so a link to a regular file is listed and one that leads nowhere fails
    // here and is skipped.
    if (::fstatat(fd, name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    out.append({shownLayoutName(name), name});
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const LayoutFileName& a, const LayoutFileName& b) {
    const int c = QString::compare(a.shown, b.shown, Qt::CaseInsensitive);
    // Names that differ only in case compare equal; their bytes then decide, so the order does not
    // depend on readdir.
    return c != 0 ? c < 0 : a.native < b.native;
  });
  return out;
}

QStringList listLayoutFiles(const QString& folder) {
  QStringList out;
  for (const LayoutFileName& n : listLayoutFileNames(folder)) out << n.shown;
  return out;
}

LayoutEntry lookUpLayoutNative(const QString& folder, const QByteArray& native) {
  if (!isPlainNative(native)) return LayoutEntry::Refused;
  const QByteArray path = nativePath(folder, native);
  struct stat st {};
  // lstat looks at the link itself, so that links reach their own test below. Only ENOENT proves
  // that the name is unused.
  if (::lstat(path.constData(), &st) != 0) return errno == ENOENT ? LayoutEntry::None : LayoutEntry::Unknown;
  if (S_ISREG(st.st_mode)) return LayoutEntry::File;
  if (S_ISDIR(st.st_mode)) return LayoutEntry::Folder;
  if (S_ISLNK(st.st_mode)) return resolvesInside(folder, path) ? LayoutEntry::File : LayoutEntry::OutsideLink;
  return LayoutEntry::Other;
}

LayoutEntry lookUpLayout(const QString& folder, const QString& name) {
  if (!isPlainName(name)) return LayoutEntry::Refused;
  return lookUpLayoutNative(folder, nativeLayoutName(name));
}

QString layoutFileToOpen(const QString& folder, const QString& name) {
  if (isHiddenName(name) || lookUpLayout(folder, name) != LayoutEntry::File) return QString();
  return folder + name;
}

std::optional<QByteArray> readLayoutBytes(const QString& folder, const QByteArray& native, qint64 maxBytes) {
  if (isHiddenNative(native) || lookUpLayoutNative(folder, native) != LayoutEntry::File) return std::nullopt;
  // The entry may change after the look-up, so the opened descriptor is checked again with fstat.
  // O_NONBLOCK keeps the open from waiting should the name have become a pipe.
  const int fd = ::open(nativePath(folder, native).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  QByteArray data;
  char buf[8192];
  while (data.size() < maxBytes) {
    // The request shrinks to what is left of maxBytes: with 10000, at most 8192 and then 1808
    // bytes. A longer file is cut there without notice.
    const ssize_t n = ::read(fd, buf, size_t(std::min<qint64>(sizeof buf, maxBytes - data.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, qsizetype(n));
  }
  ::close(fd);
  return data;
}

bool layoutFileToDeleteNative(const QString& folder, const QByteArray& native) {
  if (isHiddenNative(native)) return false;
  switch (lookUpLayoutNative(folder, native)) {
    case LayoutEntry::File:
      return true;
    case LayoutEntry::OutsideLink: {
      struct stat st {};
      // A failing stat means a link to nothing, which may be deleted; only a link that leads to a
      // folder is kept.
      return !(::stat(nativePath(folder, native).constData(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    default:
      return false;
  }
}

bool layoutFileToDelete(const QString& folder, const QString& name) {
  return isPlainName(name) && layoutFileToDeleteNative(folder, nativeLayoutName(name));
}

void deleteLayoutNative(const QString& folder, const QByteArray& native) {
  // This test also guards the companion folder: when the name is hidden or has no entry, its
  // ".files" folder stays.
  if (!layoutFileToDeleteNative(folder, native)) return;
  ::unlink(nativePath(folder, native).constData());  // a link goes, never its target
  removeCompanionFolder(nativePath(folder, native + ".files"));
}

void deleteLayout(const QString& folder, const QString& name) {
  if (isPlainName(name)) deleteLayoutNative(folder, nativeLayoutName(name));
}

bool replaceLayoutFile(const QString& folder, const QString& from, const QByteArray& native) {
  if (!isPlainNative(native) || !isPlainName(from)) {
    errno = EINVAL;
    return false;
  }
  // rename replaces the entry itself, so a link under the target name is replaced and the file it
  // points to is left as it was.
  return ::rename(nativePath(folder, nativeLayoutName(from)).constData(), nativePath(folder, native).constData()) == 0;
}

void removeCompanionFolder(const QByteArray& native) {
  // O_NOFOLLOW: a link in place of the folder is not opened.
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW a link to a folder would look like a sub-folder and be kept, and
    // the final rmdir would fail.
    if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;  // a sub-folder stays, and with it the folder
    ::unlinkat(fd, n, 0);
  }
  ::closedir(dir);  // closes fd
  ::rmdir(native.constData());
}

}  // namespace jx

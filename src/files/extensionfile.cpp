/*
 * Turns a layout's extra settings into "key = value" text and back, and keeps that text in a
 * companion folder beside the layout. One table, keys(), drives both directions, so parsing and
 * writing share the same names and order. The disk functions open the layouts folder first and
 * reach the companion and its file relative to that descriptor, without following links. Saving,
 * putting back and removing hold a lock on the companion folder; the plain read and write take
 * none. A save can hand out the previous bytes, which putBackCompanionExtension() later takes to
 * undo it.
 */
#include "files/extensionfile.h"

#include "common/japanesereason.h"
#include "common/ownfile.h"
#include "files/layoutnames.h"
#include "layout/barcodesizes.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx {

namespace {

QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// Lengths and sizes written as the boxes show them: the shortest decimal that reads back as
// the same value of its type, so a size of 7.2 kept in single precision is "7.2".
template <typename T>
QString decimal(T v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return QString::number(double(v), 'g', 12);
  // to_chars writes no terminating NUL, so the length has to come from the end pointer.
  return QString::fromLatin1(buf, end - buf);
}

// These words are the file format in both directions: the "barcode" key writes them and compares
// against them when reading. Changing one makes files that hold the old word fail to parse.
const char* barcodeKindName(BarcodeKind kind) {
  switch (kind) {
    case BarcodeKind::Code128: return "code128";
    case BarcodeKind::Qr: return "qr";
    case BarcodeKind::Ean13: return "jan";
    case BarcodeKind::None: break;
  }
  return "none";
}

// One known key: how its value is read into the extension. False: a value it cannot take.
using Reader = std::function<bool(const QString& value, LayoutExtension& ext)>;

// Both limits are allowed, and out is set only after the checks. With 1 to 20, "20" is taken while
// "0", "21" and "2.5" are refused.
bool readWhole(const QString& v, int lo, int hi, int& out) {
  bool ok = false;
  const int n = v.toInt(&ok);
  if (!ok || n < lo || n > hi) return false;
  out = n;
  return true;
}

// The range is checked in double, before the value is narrowed to T, and both limits are allowed.
template <typename T>
bool readLength(const QString& v, double lo, double hi, T& out) {
  bool ok = false;
  const double d = v.toDouble(&ok);  // always the C number format
  if (!ok || !std::isfinite(d) || d < lo || d > hi) return false;
  out = T(d);
  return true;
}

// Only the exact lower-case words count: "On" or "1" is refused, and out then keeps its value.
bool readOnOff(const QString& v, bool& out) {
  if (v == u"on") out = true;
  else if (v == u"off") out = false;
  else return false;
  return true;
}

constexpr double kMostMm = 1000;     // offsets and pitches, either way
constexpr double kMostPoints = 300;  // a stub's own size

// write checks no range, so the values must already lie within what read accepts: a single refused
// value makes parseExtensionFile() reject the whole file.
struct Key {
  QString name;
  Reader read;
  std::function<QString(const LayoutExtension&)> write;
};

// Built at the first call and not changed afterwards, so the pointers findKey() hands out stay
// valid. The order of the entries is the order of the lines in a written file. A setting added
// here is read and written without further changes to the parser or the writer.
const QList<Key>& keys() {
  static const QList<Key> table = [] {
    QList<Key> k;
    k.append({QStringLiteral("columns"),
              [](const QString& v, LayoutExtension& e) { return readWhole(v, 1, 20, e.columns); },
              [](const LayoutExtension& e) { return QString::number(e.columns); }});
    k.append({QStringLiteral("rows"),
              [](const QString& v, LayoutExtension& e) { return readWhole(v, 1, 20, e.rows); },
              [](const LayoutExtension& e) { return QString::number(e.rows); }});
    k.append({QStringLiteral("pitch_x"),
              [](const QString& v, LayoutExtension& e) { return readLength(v, -kMostMm, kMostMm, e.pitchX); },
              [](const LayoutExtension& e) { return decimal(e.pitchX); }});
    k.append({QStringLiteral("pitch_y"),
              [](const QString& v, LayoutExtension& e) { return readLength(v, -kMostMm, kMostMm, e.pitchY); },
              [](const LayoutExtension& e) { return decimal(e.pitchY); }});
    k.append({QStringLiteral("order"),
              [](const QString& v, LayoutExtension& e) {
                if (v == u"sheet") e.cutAndStack = false;
                else if (v == u"cut-and-stack") e.cutAndStack = true;
                else return false;
                return true;
              },
              [](const LayoutExtension& e) {
                return e.cutAndStack ? QStringLiteral("cut-and-stack") : QStringLiteral("sheet");
              }});
    // File keys count from 1 and the array from 0: i = 0 gives stub1, stub1_x, stub1_y and
    // stub1_size for stubs[0]. The lambdas capture i by value because they outlive the loop.
    for (int i = 0; i < 2; ++i) {
      const QString s = QStringLiteral("stub%1").arg(i + 1);
      k.append({s, [i](const QString& v, LayoutExtension& e) { return readOnOff(v, e.stubs[i].on); },
                [i](const LayoutExtension& e) { return onOff(e.stubs[i].on); }});
      k.append({s + QStringLiteral("_x"),
                [i](const QString& v, LayoutExtension& e) { return readLength(v, -kMostMm, kMostMm, e.stubs[i].dx); },
                [i](const LayoutExtension& e) { return decimal(e.stubs[i].dx); }});
      k.append({s + QStringLiteral("_y"),
                [i](const QString& v, LayoutExtension& e) { return readLength(v, -kMostMm, kMostMm, e.stubs[i].dy); },
                [i](const LayoutExtension& e) { return decimal(e.stubs[i].dy); }});
      k.append({s + QStringLiteral("_size"),
                [i](const QString& v, LayoutExtension& e) { return readLength(v, 0, kMostPoints, e.stubs[i].fontSize); },
                [i](const LayoutExtension& e) { return decimal(e.stubs[i].fontSize); }});
    }
    k.append({QStringLiteral("barcode"),
              [](const QString& v, LayoutExtension& e) {
                // A new kind has to be listed here as well as in barcodeKindName(); otherwise its
                // word could be written but not read back.
                for (BarcodeKind kind : {BarcodeKind::None, BarcodeKind::Code128, BarcodeKind::Qr,
                                         BarcodeKind::Ean13}) {
                  if (v == QLatin1String(barcodeKindName(kind))) {
                    e.barcode.kind = kind;
                    return true;
                  }
                }
                return false;
              },
              [](const LayoutExtension& e) { return QString::fromLatin1(barcodeKindName(e.barcode.kind)); }});
    k.append({QStringLiteral("barcode_x"),
              [](const QString& v, LayoutExtension& e) { return readLength(v, -kMostMm, kMostMm, e.barcode.dx); },
              [](const LayoutExtension& e) { return decimal(e.barcode.dx); }});
    k.append({QStringLiteral("barcode_y"),
              [](const QString& v, LayoutExtension& e) { return readLength(v, -kMostMm, kMostMm, e.barcode.dy); },
              [](const LayoutExtension& e) { return decimal(e.barcode.dy); }});
    k.append({QStringLiteral("barcode_height"),
              [](const QString& v, LayoutExtension& e) { return readLength(v, kLeastBarcodeHeight, kMostBarcodeSize, e.barcode.height); },
              [](const LayoutExtension& e) { return decimal(e.barcode.height); }});
    k.append({QStringLiteral("barcode_size"),
              [](const QString& v, LayoutExtension& e) { return readLength(v, kLeastQrSize, kMostBarcodeSize, e.barcode.size); },
              [](const LayoutExtension& e) { return decimal(e.barcode.size); }});
    k.append({QStringLiteral("barcode_module"),
              [](const QString& v, LayoutExtension& e) { return readLength(v, kLeastBarcodeModule, kMostBarcodeModule, e.barcode.module); },
              [](const LayoutExtension& e) { return decimal(e.barcode.module); }});
    k.append({QStringLiteral("barcode_text"),
              [](const QString& v, LayoutExtension& e) { return readOnOff(v, e.barcode.humanText); },
              [](const LayoutExtension& e) { return onOff(e.barcode.humanText); }});
    return k;
  }();
  return table;
}

// The comparison is exact, upper and lower case included. A null result is no error: the parser
// then keeps the line as an unknown key.
const Key* findKey(const QString& name) {
  for (const Key& k : keys())
    if (k.name == name) return &k;
  return nullptr;
}

QByteArray native_(const QString& s) { return QFile::encodeName(s); }

// The companion folder's name for a layout, or empty when the layout's name cannot have one:
// a name that would reach out of the folder, or a hidden one.
QByteArray companionName(const QByteArray& native) {
  // The name later goes to system calls as a C string, which ends at the first NUL, so a name with
  // a NUL inside would reach a different entry. A slash would lead to another folder.
  if (native.isEmpty() || native == "." || native == ".." || native.contains('/') ||
      native.contains('\0') || native.startsWith('.'))
    return {};
  // The start-up clean-up, removeStaleLayoutTempFiles(), enters only folders whose names end in
  // ".files", so the suffix has to stay in step with it.
  return native + native_(kCompanionSuffix);
}

// Opens the layouts folder itself (the configured one, links and all).
int openFolder(const QString& folder) {
  return ::open(native_(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Owns one descriptor and closes it on whichever path the function returns. Copying is forbidden
// because two owners would close the same number twice, and by then it could belong to another
// file. A negative value means nothing is open.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  explicit operator bool() const { return fd >= 0; }
};

}  // namespace

// Kept out of keys() because it fills a field of ExtensionFile itself, while the table's readers
// see only the LayoutExtension.
static const QString kLayoutKeyName = QStringLiteral("layout_sha256");

// A SHA-256 in hex has 64 digits. Upper-case digits are refused, so equal hashes have equal text
// and readCompanionExtension() can compare the bytes directly.
static bool isLayoutKey(const QString& v) {
  if (v.size() != 64) return false;
  for (QChar c : v)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

// The heading begins with "#", so the parser skips it. Other comment lines and blank lines are not
// kept by the parser, so they do not survive a rewrite.
QByteArray extensionFileBytes(const ExtensionFile& file) {
  QString text = QStringLiteral("# ペルノア 面付け・控え番号\n");
  // Without a key no line is written, and a later read then cannot report the file as stale.
  if (!file.layoutKey.isEmpty()) text += kLayoutKeyName + QStringLiteral(" = ") + QString::fromLatin1(file.layoutKey) + u'\n';
  for (const Key& k : keys()) text += k.name + QStringLiteral(" = ") + k.write(file.values) + u'\n';
  for (const auto& [key, value] : file.unknown) text += key + QStringLiteral(" = ") + value + u'\n';
  return text.toUtf8();
}

// One bad line rejects the whole file, with its line number in why. Keys that are absent keep the
// values a new ExtensionFile starts with, and where a key is repeated the last line wins.
std::optional<ExtensionFile> parseExtensionFile(const QByteArray& bytes, QString* why) {
  const auto fail = [&](const QString& reason) -> std::optional<ExtensionFile> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // Stateless makes a character cut off at the end of the bytes count as an error, instead of
  // being held back for a next call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Storing the result in a QString is what runs the decoder, so hasError() has an answer only
  // after this line.
  const QString text = utf8.decode(bytes);
  if (utf8.hasError()) return fail(QStringLiteral("UTF-8 の文字ではありません"));
  if (text.contains(QChar(0))) return fail(QStringLiteral("NUL 文字があります"));
  ExtensionFile file;
  const QStringList lines = text.split(u'\n');
  for (int i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(u'\r')) line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;
    // The first "=" splits the line, so "a = b=c" has the key "a" and the value "b=c". The check
    // below refuses a line with no "=" and one with nothing before it.
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq <= 0) return fail(QStringLiteral("%1 行目が「キー = 値」ではありません").arg(i + 1));
    const QString key = trimmed.left(eq).trimmed();
    const QString value = trimmed.mid(eq + 1).trimmed();
    if (key == kLayoutKeyName) {
      if (!isLayoutKey(value))
        return fail(QStringLiteral("%1 行目の %2 の値「%3」は使えません").arg(i + 1).arg(key, value));
      file.layoutKey = value.toLatin1();
    } else if (const Key* k = findKey(key)) {
      // The reader stores straight into file.values. That is harmless on a refusal, because the
      // half-filled file is dropped and only nullopt goes back.
      if (!k->read(value, file.values))
        return fail(QStringLiteral("%1 行目の %2 の値「%3」は使えません").arg(i + 1).arg(key, value));
    } else {
      // Kept for the next write; a later line of the same key replaces it.
      bool replaced = false;
      for (auto& entry : file.unknown) {
        if (entry.first == key) {
          entry.second = value;
          replaced = true;
        }
      }
      if (!replaced) file.unknown.append({key, value});
    }
  }
  return file;
}

QString extensionFileLabel(const QString& name) {
  return name + kCompanionSuffix + u'/' + kExtensionFileName;
}

// None means there is no companion to use, Damaged that the extension file is there but unusable,
// with the reason in why, and Stale that it carries another layout's key. out is filled only for
// Read.
CompanionRead readCompanionExtension(const QString& folder, const QByteArray& name,
                                     ExtensionFile* out, QString* why, const QByteArray& layoutKey) {
  const QByteArray companion = companionName(name);
  if (companion.isEmpty()) return CompanionRead::None;
  Fd root(openFolder(folder));
  if (!root) return CompanionRead::None;
  struct stat st {};
  if (::fstatat(root.fd, companion.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return CompanionRead::None;
  const auto damaged = [&](const QString& reason) {
    if (why) *why = reason;
    return CompanionRead::Damaged;
  };
  if (!S_ISDIR(st.st_mode)) return CompanionRead::None;  // a file or a link of that name is no companion
  // The entry can change between the look and the open, so O_NOFOLLOW and O_DIRECTORY repeat both
  // conditions at the open itself.
  Fd dir(::openat(root.fd, companion.constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return CompanionRead::None;
  const QByteArray fileName = native_(kExtensionFileName);
  // Only a missing file counts as no extension. Another error is reported as damage, which also
  // keeps removeCompanionExtension() from deleting anything.
  if (::fstatat(dir.fd, fileName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? CompanionRead::None : damaged(japaneseReason(errno));
  if (!S_ISREG(st.st_mode)) return damaged(QStringLiteral("普通のファイルではありません"));
  Fd file(::openat(dir.fd, fileName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return damaged(japaneseReason(errno));
  // Checked again on the open descriptor, since the name may by now stand for something other than
  // what was looked at above.
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return damaged(QStringLiteral("普通のファイルではありません"));
  if (st.st_size > kExtensionFileMaxBytes) return damaged(QStringLiteral("大きすぎます"));
  QByteArray bytes;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(file.fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      return damaged(japaneseReason(errno));
    }
    if (got == 0) break;
    bytes.append(buf, got);
    // The file can grow after its size was taken, so the limit is applied to the bytes really read
    // too. A file of exactly the limit is accepted.
    if (bytes.size() > kExtensionFileMaxBytes) return damaged(QStringLiteral("大きすぎます"));
  }
  QString reason;
  std::optional<ExtensionFile> parsed = parseExtensionFile(bytes, &reason);
  if (!parsed) return damaged(reason);
  // Stale needs a key on both sides: a caller that passes none, or a file without one, is not
  // compared.
  if (!layoutKey.isEmpty() && !parsed->layoutKey.isEmpty() && parsed->layoutKey != layoutKey)
    return CompanionRead::Stale;
  if (out) *out = std::move(*parsed);
  return CompanionRead::Read;
}

// Takes no lock itself. saveCompanionExtension() calls it while holding the folder's lock, and
// locking again here through a new descriptor would conflict with that one and wait about 5
// seconds (500 tries, 10 ms apart).
bool writeCompanionExtension(const QString& folder, const QByteArray& name,
                             const ExtensionFile& extension, QString* errorText) {
  const auto fail = [&](const QString& reason) {
    if (errorText) *errorText = reason;
    return false;
  };
  const QByteArray companion = companionName(name);
  if (companion.isEmpty()) return fail(QStringLiteral("この名前には使えません"));
  Fd root(openFolder(folder));
  if (!root) return fail(japaneseReason(errno));
  const QByteArray& companionNative = companion;
  // An existing entry is the normal case after the first save, but EEXIST is also returned for a
  // file or a link of that name, hence the check of its type below.
  if (::mkdirat(root.fd, companionNative.constData(), 0777) != 0 && errno != EEXIST)
    return fail(japaneseReason(errno));
  struct stat st {};
  if (::fstatat(root.fd, companionNative.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(japaneseReason(errno));
  if (!S_ISDIR(st.st_mode))
    return fail(QStringLiteral("「%1」がフォルダではありません").arg(shownLayoutName(name) + kCompanionSuffix));
  Fd dir(::openat(root.fd, companionNative.constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return fail(japaneseReason(errno));
  const QByteArray fileName = native_(kExtensionFileName);
  if (::fstatat(dir.fd, fileName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    return fail(QStringLiteral("「%1」が普通のファイルではありません").arg(extensionFileLabel(shownLayoutName(name))));

  // Whole or not at all, under a temporary name that the next start removes if this is cut short.
  OwnFileError error;
  if (!writeOwnFileAt(dir.fd, fileName, extensionFileBytes(extension), &error)) {
    // A link and a special file share one message here; only a refusal by the system has an errno
    // to explain.
    if (error.kind == OwnFileError::System) return fail(japaneseReason(error.code));
    return fail(QStringLiteral("「%1」が普通のファイルではありません").arg(extensionFileLabel(shownLayoutName(name))));
  }
  return true;
}

// The order matters: make the folder, lock it, take the old bytes, read the old keys, then write.
// Reading before the lock could miss what another window has just saved.
bool saveCompanionExtension(const QString& folder, const QByteArray& name, const LayoutExtension& values,
                            const QByteArray& layoutKey, QString* errorText, std::optional<QByteArray>* previous) {
  const QByteArray companion = companionName(name);
  if (companion.isEmpty()) {
    if (errorText) *errorText = QStringLiteral("この名前には使えません");
    return false;
  }
  Fd root(openFolder(folder));
  // The result is not needed: writeCompanionExtension() tries the same step again and reports its
  // failure.
  if (root) ::mkdirat(root.fd, companion.constData(), 0777);
  // The companion folder's lock: another window's save of the same layout waits.
  Fd dir(root ? ::openat(root.fd, companion.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
  // With a descriptor of -1 the lock does nothing. It is declared after dir, so it is destroyed
  // first and unlocks while the descriptor is still open.
  const FolderLock lock(dir.fd);
  if (previous) {
    *previous = std::nullopt;
    // O_NONBLOCK keeps the open from waiting if a pipe stands at that name; the type check below
    // then leaves it out.
    Fd old(dir ? ::openat(dir.fd, native_(kExtensionFileName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
               : -1);
    struct stat st {};
    if (old && ::fstat(old.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kExtensionFileMaxBytes) {
      QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
      // An empty file gives an empty array rather than nullopt, so putting it back restores an
      // empty file instead of deleting it.
      if (::read(old.fd, bytes.data(), size_t(bytes.size())) == bytes.size()) *previous = bytes;
    }
  }
  // Keys of a later version in the file being replaced are kept.
  ExtensionFile file;
  // No layout key is passed, so unknown keys are kept from a file that belongs to an older layout
  // too. If nothing usable is read, file stays as constructed and the save goes on.
  readCompanionExtension(folder, name, &file);
  // Set after the read, which replaces the whole of file, its values and key included.
  file.values = values;
  file.layoutKey = layoutKey;
  return writeCompanionExtension(folder, name, file, errorText);
}

// Undoes a save. Bytes in previous are written back exactly as they were, comments included;
// nullopt means there was no file before, so the new one is deleted. It takes the folder's lock
// itself, so the caller must not be holding it. Failures are not reported.
void putBackCompanionExtension(const QString& folder, const QByteArray& name,
                               const std::optional<QByteArray>& previous) {
  const QByteArray companion = companionName(name);
  if (companion.isEmpty()) return;
  Fd root(openFolder(folder));
  if (!root) return;
  Fd dir(::openat(root.fd, companion.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return;
  const FolderLock lock(dir.fd);
  const QByteArray fileName = native_(kExtensionFileName);
  if (previous) {
    writeOwnFileAt(dir.fd, fileName, *previous);
    return;
  }
  struct stat st {};
  if (::fstatat(dir.fd, fileName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    ::unlinkat(dir.fd, fileName.constData(), 0);
  ::unlinkat(root.fd, companion.constData(), AT_REMOVEDIR);  // only when that left it empty
}

// The result is what was found before anything was deleted. On Damaged or Stale nothing is
// touched; on None the folder is still removed if it is empty. An empty layoutKey turns the stale
// check off.
CompanionRead removeCompanionExtension(const QString& folder, const QByteArray& name,
                                       const QByteArray& layoutKey) {
  const QByteArray companion = companionName(name);
  if (companion.isEmpty()) return CompanionRead::None;
  Fd root(openFolder(folder));
  if (!root) return CompanionRead::None;
  const QByteArray& companionNative = companion;
  Fd dir(::openat(root.fd, companionNative.constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return CompanionRead::None;
  // Held from the check to the deletion, so that a save by another window does not slip its new
  // file in between and lose it.
  const FolderLock lock(dir.fd);
  // Only the layout's own values go; a damaged file or another save's waits for the user.
  const CompanionRead found = readCompanionExtension(folder, name, nullptr, nullptr, layoutKey);
  if (found == CompanionRead::Damaged || found == CompanionRead::Stale) return found;
  struct stat st {};
  const QByteArray fileName = native_(kExtensionFileName);
  // unlinkat() deletes the entry itself, so for a link the target stays; a folder of that name is
  // left alone.
  if (::fstatat(dir.fd, fileName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
    ::unlinkat(dir.fd, fileName.constData(), 0);
  // Only an empty folder goes: anything else in it is not ours.
  ::unlinkat(root.fd, companionNative.constData(), AT_REMOVEDIR);
  return found;
}

}  // namespace jx

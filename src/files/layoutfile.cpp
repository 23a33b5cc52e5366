/*
 * Converts the main window's label settings to layout text and back, and replaces layout files on
 * disk. When saving, the controls are gathered into a LayoutRecord, laid out as numbered lines,
 * encoded as CP932 and written under a folder lock. When opening, the first line is checked before
 * anything is parsed, then each value goes to its control. The line numbers tie the halves
 * together: the writer's list, the parser and applyLayout must agree on every position.
 */
#include "files/layoutfile.h"

#include "app/form1.h"
#include "common/cp932.h"
#include "common/numtext.h"
#include "common/ownfile.h"
#include "layout/layoutcontrols.h"
#include "layout/numberlabel.h"
#include "layout/previewbox.h"
#include "layout/swatch.h"
#include "printing/printrun.h"
#include "printing/runinputs.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx {

QString toggleLine(bool pressed) { return pressed ? QStringLiteral("1") : QStringLiteral("0"); }

QString colourLine(qint32 colour) { return QString::number(colour); }

// Halves go to the even number, so "0.5" becomes 0 and releases, while "1.5" becomes 2 and
// presses.
bool toggleFromLine(const QString& line) { return roundHalfEven(valOf(line)) != 0; }

std::optional<qint32> colourFromLine(const QString& line) {
  const double v = roundHalfEven(valOf(line));
  // Written as a negated range so that a NaN would be refused too. The check must precede the
  // cast, since converting a double outside qint32's range is undefined.
  if (!(v >= 0 && v <= 16777215)) return std::nullopt;
  return qint32(v);
}

QStringList layoutFileLines(const LayoutRecord& r) {
  const QString empty;
  return {kLayoutFileVersion, r.paper, r.typeface, r.bold,  r.italic, r.underline, r.size,   r.colour,
          r.prefix,           r.digits, r.x,       r.y,     empty,    empty,       empty,    r.start,
          r.step,             r.sheets, empty,     empty,   empty,    empty};
}

QByteArray layoutFileBytes(const LayoutRecord& record) {
  QByteArray out;
  for (const QString& line : layoutFileLines(record)) {
    out += encodeCp932(line);
    out += "\r\n";
  }
  return out;
}

namespace {

// Lines of a text: at CR as the Windows program reads them, or at LF in a text without CR.
QStringList layoutLines(const QString& text) {
  if (text.contains(u'\r') || !text.contains(u'\n')) return splitCrLines(text);
  QStringList lines = text.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

bool isLayoutFileBytes(const QByteArray& bytes) {
  const QByteArray version = kLayoutFileVersion.toLatin1();
  if (!bytes.startsWith(version)) return false;
  // The version must be the whole first line: with "5" straight after it, the file is refused.
  const QByteArray rest = bytes.mid(version.size());
  return rest.isEmpty() || rest.startsWith('\r') || rest.startsWith('\n');
}

QByteArray layoutContentKey(const QByteArray& bytes) {
  return QCryptographicHash::hash(layoutFileBytes(parseLayoutFile(bytes).values), QCryptographicHash::Sha256)
      .toHex();
}

LayoutRead parseLayoutFile(const QByteArray& bytes) {
  const QStringList lines = layoutLines(decodeCp932(bytes));
  LayoutRead read;
  read.lines = int(qMin<qsizetype>(lines.size(), kLayoutReadLines));
  // n counts from 1. Past the end it gives an empty text, so only read.lines tells an absent line
  // from a blank one.
  auto line = [&](int n) { return n <= read.lines ? lines[n - 1] : QString(); };
  LayoutRecord& r = read.values;
  read.version = line(1);
  r.paper = line(2);
  r.typeface = line(3);
  r.bold = line(4);
  r.italic = line(5);
  r.underline = line(6);
  r.size = line(7);
  r.colour = line(8);
  r.prefix = line(9);
  r.digits = line(10);
  r.x = line(11);
  r.y = line(12);
  r.start = line(16);
  r.step = line(17);
  r.sheets = line(18);
  return read;
}

// --- the window side ---

LayoutRecord layoutFromControls(Form1& f) { return layoutRecordOf(gatherLayoutInputs(f)); }

void applyLayout(Form1& f, const LayoutRead& read) {
  // The values as opening takes them; the controls only show them, running their handlers as
  // a user's pick would.
  QStringList typefaces;
  for (int i = 0; i < f.ComboFont->count(); ++i) typefaces << f.ComboFont->itemText(i);
  // Everything is worked out before the first control changes, because the handlers run below may
  // alter other controls.
  const OpenedLayout opened = openedLayoutInputs(read, gatherLayoutInputs(f), typefaces);
  const PrintInputs& in = opened.in;
  auto has = [&](int line) { return line <= read.lines; };
  const auto pick = [](QComboBox* list, const QString& text) {
    selectEntry(list, list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
  };
  if (has(2) && opened.paper) selectEntry(f.ComboP, in.presetIndex);
  if (has(3) && opened.typeface) pick(f.ComboFont, in.fontName);
  if (has(4)) f.Check1[0]->setChecked(in.bold);
  if (has(5)) f.Check1[1]->setChecked(in.italic);
  if (has(6)) f.Check1[2]->setChecked(in.underline);
  if (has(7) && opened.size) pick(f.ComboFontSize, in.fontSizeText);
  if (has(8)) {
    if (opened.colour) setSwatchColour(f.CommandCol, in.colour);
    // Runs even when the colour was refused, so the label takes the swatch's current colour.
    f.LabelNo->setTextColour(swatchColour(f.CommandCol));
  }
  if (has(9)) setBoxText(f.TextHead, in.prefix);
  if (has(10) && opened.digits) pick(f.ComboKeta, in.digitsText);
  if (has(11)) setBoxText(f.TextLIchi[0], in.xText);
  if (has(12)) setBoxText(f.TextLIchi[1], in.yText);
  if (has(16)) setBoxText(f.TextStart, in.startText);
  if (has(17)) setBoxText(f.TextStep, in.stepText);
  if (has(18)) setBoxText(f.TextMai, in.sheetsText);
  f.Picture1->update();
}

QString notALayoutText(const QString& name) {
  return QStringLiteral("%1 はレイアウトファイルではありません").arg(name);
}

LayoutOpen applyLayoutBytes(Form1& form, const std::optional<QByteArray>& bytes) {
  if (!bytes) return LayoutOpen::Unreadable;
  // A file that is no layout would give every control a default: it is refused whole.
  if (!isLayoutFileBytes(*bytes)) return LayoutOpen::NotALayout;
  applyLayout(form, parseLayoutFile(*bytes));
  return LayoutOpen::Read;
}

LayoutOpen readLayoutFile(Form1& form, const QString& path) {
  return applyLayoutBytes(form, readFileBytes(path, kLayoutFileMaxBytes));
}

bool writeLayoutBytes(const QString& folder, const QByteArray& native, const QByteArray& bytes,
                      QString* errorText) {
  QByteArray target = QFile::encodeName(folder) + native;
  struct stat st {};
  if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(target.constData(), nullptr)) {
      // When realpath fails, as for a dangling link, target stays the link's own path.
      target = real;
      ::free(real);
    }
  }
  const qsizetype slash = target.lastIndexOf('/');
  // "/a" gives "/", a bare "a" gives ".", and "/x/a" gives "/x".
  const QByteArray dirPath = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : target.left(slash);
  const int dirFd = ::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  OwnFileError error;
  bool ok = false;
  if (dirFd < 0) {
    error = {OwnFileError::System, errno, QFile::decodeName(target)};
  } else {
    {
      // The inner block ends the lock's life before dirFd is closed.
      const FolderLock lock(dirFd);
      ok = writeOwnFileAt(dirFd, target.mid(slash + 1), bytes, &error);
    }
    ::close(dirFd);
  }
  if (!ok && errorText) *errorText = ownFileReason(error);
  return ok;
}

bool writeLayoutFile(Form1& form, const QString& path, QString* errorText) {
  // A link that the panel found to stand for a layout inside the folder: that layout is
  // written. The writer itself never writes through a link.
  QString target = path;
  const QFileInfo info(path);
  // A link that resolves to nothing has an empty canonical path, so path itself is kept.
  if (info.isSymLink() && !info.canonicalFilePath().isEmpty()) target = info.canonicalFilePath();
  return writeCp932Lines(target, layoutFileLines(layoutFromControls(form)), errorText);
}

}  // namespace jx

/*
 * Offers a PDF file as one more printer, with its own paper list, and writes runs into it. A
 * target must be chosen before drawing: that creates a locked temporary file in the same folder
 * and a fresh Qt device writing to it. Settings and drawing are passed on to that device, and
 * ending the document renames the temporary file onto the target or deletes it. The lock tells a
 * file in use from one left by a stopped run, which the next choice of a target in that folder
 * clears away.
 */
#include "printing/pdffile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QTemporaryFile>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "app/messageboxes.h"
#include "printing/printplan.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"

namespace jx {

namespace {

// Where nothing is written: the device before a file is chosen only takes settings.
const QString kNoFile = QStringLiteral("/dev/null");

// Gives the words put in brackets after a failed file operation; an errno without a case is shown
// as its number.
QString reasonOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral("書き込む権限がありません");
    case ENOENT: return QStringLiteral("フォルダがありません");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("ディスクの空きが足りません");
    case EROFS: return QStringLiteral("読み取り専用の場所です");
    case EISDIR: return QStringLiteral("同じ名前のフォルダがあります");
    case ENAMETOOLONG: return QStringLiteral("名前が長すぎます");
    default: return QStringLiteral("エラー番号 %1").arg(error);
  }
}

// The temporary file of a PDF being written: a short name of the program's own whatever the
// target's name, held locked while its document is written. A file of this naming that no one
// holds is what a stopped run left.
const char kTempPrefix[] = ".jxtally-pdf-";
// Both the count of X characters mkostemp fills in and the length the name checks expect, so
// creating and cleaning up stay in step.
constexpr int kTempRandom = 6;

// The prefix has 13 characters, so an own name has exactly 19, the last six letters or digits, as
// in ".jxtally-pdf-a1B2c3".
bool isOwnTemporaryName(const char* name) {
  const size_t prefix = sizeof kTempPrefix - 1;
  if (std::strncmp(name, kTempPrefix, prefix) != 0 || std::strlen(name) != prefix + kTempRandom)
    return false;
  for (const char* c = name + prefix; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  return true;
}

// Device and inode together identify a file, so this tells whether a path still leads to the file
// already open.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// The caller takes over the open descriptor and must close it, for the lock lasts as long as it is
// open.
std::optional<OwnTemporary> makeOwnTemporary(const QString& dir, int* error) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Built anew for each attempt because mkostemp overwrites the X characters in place.
    QByteArray path = QFile::encodeName(dir) + '/' + kTempPrefix + QByteArray(kTempRandom, 'X');
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      if (error) *error = errno;
      return std::nullopt;
    }
    // Locked at once; a cleaner that took the file in between has removed it: make another.
    struct stat mine {}, named {};
    // The name is looked up only once the lock is held. From then on a cleaner's own flock fails,
    // so a match here stays true.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 &&
        ::stat(path.constData(), &named) == 0 && sameFile(mine, named))
      return OwnTemporary{QFile::decodeName(path), fd};
    ::close(fd);
  }
  // Files could be made, but none could be locked and kept in ten attempts.
  if (error) *error = EEXIST;
  return std::nullopt;
}

int removeStalePdfTemporaries(const QString& dir, const QString& target) {
  const QByteArray folder = QFile::encodeName(dir);
  // Earlier versions named the file after the target (".NAME-XXXXXX") and, stopped, left it
  // empty; an empty one is nothing even to a run of theirs still going, which writes elsewhere
  // and renames onto it.
  const QByteArray earlier = target.isEmpty() ? QByteArray() : '.' + QFile::encodeName(target) + '-';
  // For the target "a.pdf" this accepts ".a.pdf-" and six letters or digits; without a target it
  // accepts nothing.
  const auto earlierName = [&](const char* name) {
    if (earlier.isEmpty() || std::strncmp(name, earlier.constData(), size_t(earlier.size())) != 0 ||
        std::strlen(name) != size_t(earlier.size()) + kTempRandom)
      return false;
    for (const char* c = name + earlier.size(); *c; ++c)
      if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
  };
  DIR* d = ::opendir(folder.constData());
  if (!d) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(d)) {
    const bool own = isOwnTemporaryName(entry->d_name);
    if (!own && !earlierName(entry->d_name)) continue;
    const QByteArray path = folder + '/' + entry->d_name;
    // O_NOFOLLOW refuses a symbolic link of that name, and O_NONBLOCK keeps a named pipe from
    // stalling the open.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // The order below matters: kind, owner and size are read from the open file, then the lock is
    // taken, and only then is the name compared and removed. A file renamed onto its target
    // meanwhile no longer has this name and is left alone.
    struct stat held {}, named {};
    // Only this user's plain files, and only while no running process holds them.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        (own || held.st_size == 0) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.constData(), &named) == 0 &&
        sameFile(held, named) && ::unlink(path.constData()) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

// Goes by the current device name, so a PrinterWithPdf answers according to the entry selected at
// that moment.
bool printsExactSheet(const PrinterDevice& printer) {
  return printer.deviceName() == kPdfPrinterName;
}

// Built on the first call and then shared, so the reference stays valid until the program ends.
const QList<PdfPaper>& pdfPapers() {
  static const QList<PdfPaper> papers = [] {
    const struct {
      const char* name;
      double w, h;
    } rows[] = {
        {"A4", 210, 297},           {"B5 (JIS)", 182, 257},     {"はがき", 100, 148},
        {"長形4号封筒", 90, 205},   {"長形3号封筒", 120, 235},  {"角形8号封筒", 119, 197},
        {"角形7号封筒", 142, 205},  {"角形6号封筒", 162, 229},  {"角形5号封筒", 190, 240},
        {"角形4号封筒", 197, 267},
    };
    QList<PdfPaper> out;
    // Advances only for rows without a standard code. Such a row inserted in the middle therefore
    // shifts the codes of those after it.
    qint32 own = kFirstOwnPaperCode;
    for (const auto& r : rows) {
      const QPageSize size(QSizeF(r.w, r.h), QPageSize::Millimeter);
      const int standard = size.windowsId();
      // QPageSize may take a size for a standard one close to it. Comparing the millimetres keeps
      // a paper that differs slightly from getting that code and being printed at the wrong size.
      const bool exact = size.size(QPageSize::Millimeter) == QSizeF(r.w, r.h);
      out.append({standard >= 1 && standard < kPaperUser && exact ? standard : own++,
                  QString::fromUtf8(r.name), QSizeF(r.w, r.h)});
    }
    return out;
  }();
  return papers;
}

// --- the driver answer ---

PdfPaperDriverQuery::PdfPaperDriverQuery(std::shared_ptr<PaperDriverQuery> others)
    : others_(std::move(others)) {}

int PdfPaperDriverQuery::paperCount(const QString& deviceName, const QString& port) {
  if (deviceName == kPdfPrinterName) return int(pdfPapers().size());
  // Without another query behind it, a different printer counts as one that cannot be asked.
  return others_ ? others_->paperCount(deviceName, port) : -1;
}

QStringList PdfPaperDriverQuery::paperNames(const QString& deviceName, const QString& port) {
  if (deviceName != kPdfPrinterName) return others_ ? others_->paperNames(deviceName, port) : QStringList();
  QStringList names;
  for (const PdfPaper& p : pdfPapers()) names << p.name;
  return names;
}

QList<qint16> PdfPaperDriverQuery::paperCodes(const QString& deviceName, const QString& port) {
  if (deviceName != kPdfPrinterName) return others_ ? others_->paperCodes(deviceName, port) : QList<qint16>();
  QList<qint16> codes;
  for (const PdfPaper& p : pdfPapers()) codes << qint16(p.code);
  return codes;
}

QList<QSize> PdfPaperDriverQuery::paperSizes(const QString& deviceName, const QString& port) {
  if (deviceName != kPdfPrinterName) return others_ ? others_->paperSizes(deviceName, port) : QList<QSize>();
  // Rounded to tenths of a millimetre: the postcard gives exactly 1000 x 1480, the size
  // FillPaperSelectionList looks for.
  QList<QSize> sizes;
  for (const PdfPaper& p : pdfPapers())
    sizes << QSize(int(std::lround(p.mm.width() * 10)), int(std::lround(p.mm.height() * 10)));
  return sizes;
}

// --- the file device ---

PdfFileDevice::PdfFileDevice(const QString& documentName) : documentName_(documentName) {
  // A backend exists from the start, so the setters can pass on to qt_ without a null check.
  newBackend(kNoFile);
}

// Removes only an unfinished temporary file; after a successful endDoc temp_ is empty and the PDF
// stays.
PdfFileDevice::~PdfFileDevice() { clearTarget(); }

// The new device gets nothing but these options, so paper, font and position set on the old one
// are lost. Choose the target first, then make the settings.
void PdfFileDevice::newBackend(const QString& file) {
  if (qt_) qt_->abortDoc();
  QtPrinterOptions options;
  options.documentName = documentName_;
  options.outputPdf = file;
  options.outputInPlace = true;  // the temporary file is already what makes it whole or nothing
  options.pdfPrinterName = kPdfPrinterName;
  qt_ = makeQtPrinterDevice(options);
  backendFile_ = file;
}

bool PdfFileDevice::setTarget(const QString& path, QString* error) {
  // The earlier target goes first, so a refused path leaves the device without any target.
  clearTarget();
  const auto refuse = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QFileInfo info(path);
  if (path.isEmpty() || info.fileName().isEmpty()) return refuse(QStringLiteral("ファイル名がありません"));
  if (info.isDir()) return refuse(QStringLiteral("「%1」は同じ名前のフォルダがあるため使えません").arg(path));
  // A device or a pipe is never replaced by a file (as root, /dev/null would be).
  if (info.exists() && !info.isFile())
    return refuse(QStringLiteral("「%1」は通常のファイルではないため使えません").arg(path));
  const QString dir = info.absolutePath();
  if (!QFileInfo(dir).isDir()) return refuse(QStringLiteral("フォルダ「%1」がありません").arg(dir));
  // The limit is in bytes of the encoded name, not characters: with NAME_MAX at 255, 85 kana of
  // three bytes each fill it before any extension.
  if (QFile::encodeName(info.fileName()).size() > NAME_MAX)
    return refuse(QStringLiteral("ファイル名「%1」が長すぎます（%2 バイトまで）").arg(info.fileName()).arg(NAME_MAX));
  // Runs before the new temporary file exists, so only files of other runs are looked at.
  removeStalePdfTemporaries(dir, info.fileName());
  int e = 0;
  const std::optional<OwnTemporary> temp = makeOwnTemporary(dir, &e);
  if (!temp) {
    // A folder that exists but takes no new file (/proc, /sys): not "no folder".
    const QString why = e == ENOENT || e == EINVAL || e == EOPNOTSUPP
                            ? QStringLiteral("この場所には新しいファイルを作れません")
                            : reasonOf(e ? e : EACCES);
    return refuse(QStringLiteral("フォルダ「%1」にファイルを作れません（%2）").arg(dir, why));
  }
  temp_ = temp->path;
  lockFd_ = temp->fd;
  target_ = info.absoluteFilePath();
  // Follows the checks and the creation of the file, so a refusal never points the backend at a
  // file that was not made.
  newBackend(temp_);
  closed_ = false;
  error_.clear();
  return true;
}

// Stops the backend before its file is deleted, then points it at no file again. After a finished
// document only that switch is left to do.
void PdfFileDevice::clearTarget() {
  if (!temp_.isEmpty()) {
    qt_->abortDoc();
    removeTemp();
  }
  if (!target_.isEmpty()) newBackend(kNoFile);
  target_.clear();
}

void PdfFileDevice::removeTemp() {
  // Deleted while still locked, so no cleaner in another process works on the same file.
  if (!temp_.isEmpty()) QFile::remove(temp_);
  temp_.clear();
  releaseTemp();
}

void PdfFileDevice::releaseTemp() {
  // Closing the descriptor drops the lock; the -1 makes a second call harmless.
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

// The outcome of an ended document stays readable through failed() and errorText() until the next
// setting or drawing call, which clears the stored error here.
void PdfFileDevice::begin() {
  if (!closed_) return;
  closed_ = false;
  error_.clear();
}

// The first drawing call without a target records the error, and later ones are skipped because of
// it. Settings need no target and do not come through here.
bool PdfFileDevice::canDraw() {
  begin();
  if (temp_.isEmpty()) {
    if (error_.isEmpty()) error_ = QStringLiteral("保存するPDFファイルが決まっていません");
    return false;
  }
  return error_.isEmpty();
}

void PdfFileDevice::setPaperSize(qint16 code) {
  begin();
  for (const PdfPaper& p : pdfPapers()) {
    // Standard codes leave the loop unmatched and go to the backend unchanged, as A4 does. Only
    // papers with a code of our own are sent as a size.
    if (p.code != code || p.code < kPaperUser) continue;
    // A paper of our own code: its size, as a custom paper.
    qt_->setWidth(paperTwips(p.mm.width()));
    qt_->setHeight(paperTwips(p.mm.height()));
    qt_->setPaperSize(qint16(kPaperUser));
    return;
  }
  qt_->setPaperSize(code);
}

// The setters call begin() first, so a setting made after an ended document already belongs to the
// next one.
void PdfFileDevice::setWidth(qint32 twips) { begin(); qt_->setWidth(twips); }
void PdfFileDevice::setHeight(qint32 twips) { begin(); qt_->setHeight(twips); }
void PdfFileDevice::setOrientation(qint16 o) { begin(); qt_->setOrientation(o); }
void PdfFileDevice::setScaleMode(qint16 mode) { begin(); qt_->setScaleMode(mode); }
float PdfFileDevice::scaleWidth() { begin(); return qt_->scaleWidth(); }
void PdfFileDevice::setForeColor(qint32 colour) { begin(); qt_->setForeColor(colour); }
void PdfFileDevice::setFontName(const QString& name) { begin(); qt_->setFontName(name); }
void PdfFileDevice::setFontSize(float points) { begin(); qt_->setFontSize(points); }
void PdfFileDevice::setFontBold(bool on) { begin(); qt_->setFontBold(on); }
void PdfFileDevice::setFontItalic(bool on) { begin(); qt_->setFontItalic(on); }
void PdfFileDevice::setFontUnderline(bool on) { begin(); qt_->setFontUnderline(on); }
void PdfFileDevice::setCurrentX(float mm) { begin(); qt_->setCurrentX(mm); }
void PdfFileDevice::setCurrentY(float mm) { begin(); qt_->setCurrentY(mm); }

void PdfFileDevice::print(const QString& text) {
  // Drawing passes through canDraw(), so without a target no mark reaches the backend.
  if (canDraw()) qt_->print(text);
}
void PdfFileDevice::fillRect(float x, float y, float w, float h) {
  if (canDraw()) qt_->fillRect(x, y, w, h);
}
void PdfFileDevice::drawLine(float x1, float y1, float x2, float y2, float pen) {
  if (canDraw()) qt_->drawLine(x1, y1, x2, y2, pen);
}
void PdfFileDevice::drawEllipse(float cx, float cy, float rx, float ry, float pen) {
  if (canDraw()) qt_->drawEllipse(cx, cy, rx, ry, pen);
}
void PdfFileDevice::newPage() {
  if (canDraw()) qt_->newPage();
}

void PdfFileDevice::endDoc() {
  begin();
  // Ended before the checks below, because only then are the file's size and the backend's failure
  // state final.
  qt_->endDoc();
  if (!temp_.isEmpty()) {
    const QFileInfo written(temp_);
    // Nothing drawn leaves the temporary file empty: no page, no file.
    if (failed() || written.size() == 0) {
      // Set only when there is no failure yet, so an earlier reason is not covered by this one.
      if (!failed()) error_ = QStringLiteral("ページがないため、PDFファイルは作りませんでした");
      removeTemp();
    } else {
      // The file takes the target's name whole. A file it replaces keeps its permissions; a
      // new one gets the usual ones of a new file.
      mode_t mode = 0;
      struct stat old {};
      // lstat does not follow a symbolic link, and neither does rename: a link at the target is
      // itself replaced, and the PDF then gets the mode of a new file.
      if (::lstat(QFile::encodeName(target_).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
      } else {
        // The mask can only be read by setting it, so it is put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // With a mask of 022 this gives 0644; mkostemp had made the file readable by its owner
        // alone.
        mode = 0666 & ~mask;
      }
      ::chmod(QFile::encodeName(temp_).constData(), mode);
      // Both names lie in the same folder, so the rename is one step: a reader sees the old file
      // or the complete new one. If it fails, the old file is untouched.
      if (std::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0) {
        // Saved before the Qt calls that follow can change errno.
        const int e = errno;
        error_ = QStringLiteral("PDFファイル「%1」を保存できませんでした（%2）").arg(target_, reasonOf(e));
        removeTemp();
      } else {
        // The temporary name no longer exists, so it is forgotten without deleting. Another
        // document needs setTarget again, although target_ keeps its path.
        temp_.clear();
        releaseTemp();
      }
    }
  }
  closed_ = true;
}

// Leaves target_ set but no temporary file, so drawing fails until setTarget is called again.
void PdfFileDevice::abortDoc() {
  qt_->abortDoc();
  removeTemp();
  closed_ = true;
}

bool PdfFileDevice::failed() const { return !error_.isEmpty() || qt_->failed(); }

QString PdfFileDevice::errorText() const {
  // The device's own reason comes before the backend's.
  if (!error_.isEmpty()) return error_;
  // The user knows the file by its own name, not by the temporary one it is written under.
  QString text = qt_->errorText();
  if (!backendFile_.isEmpty() && !target_.isEmpty()) text.replace(backendFile_, target_);
  return text;
}

bool PdfFileDevice::confirmPaper() { return qt_->confirmPaper(); }

PageAsSet PdfFileDevice::pageAsSet() const { return qt_->pageAsSet(); }

// The probe starts without a target: it takes settings and answers questions about the page, but
// drawing on it fails.
std::unique_ptr<PrinterDevice> PdfFileDevice::makeProbe() const {
  return std::make_unique<PdfFileDevice>(documentName_);
}

// --- the collection with the PDF entry ---

PrinterWithPdf::PrinterWithPdf(std::unique_ptr<PrinterDevice> printers)
    : real_(std::move(printers)), pdf_(std::make_unique<PdfFileDevice>()) {}

QStringList PrinterWithPdf::printerNames() const {
  QStringList names = real_->printerNames();
  // A real printer of the same name would be hidden by makeCurrent, so the name is listed once, at
  // the end.
  names.removeAll(kPdfPrinterName);
  names << kPdfPrinterName;
  return names;
}

bool PrinterWithPdf::makeCurrent(const QString& name) {
  if (name == kPdfPrinterName) {
    pdfCurrent_ = true;
    return true;
  }
  // A refused name leaves the earlier choice as it was, since the switch away from the PDF entry
  // comes only after the real printers accept.
  if (!real_->makeCurrent(name)) return false;
  pdfCurrent_ = false;
  return true;
}

// --- runs into a file ---

PrintOutcome printRunToPdf(const CheckedRun& run, const QString& path, QWidget* parent,
                           const QString& documentName) {
  // Lives for this one run, so its destructor also removes an unfinished file on an early exit.
  PdfFileDevice pdf(documentName);
  QString error;
  if (!pdf.setTarget(path, &error)) {
    showMessage(parent, QStringLiteral("PDFファイルに保存できません。\n") + error, MsgIcon::Critical,
                MsgButtons::Ok, QStringLiteral("ペルノア"));
    return PrintOutcome::Failed;
  }
  PrintOutcome outcome = PrintOutcome::Refused;
  // Comes after setTarget because the page settings must reach the backend that writes the file.
  // Without offsets no sheet is printed and the outcome is the one left by setUpPage.
  const std::optional<PageOffsets> offsets = setUpPage(run, pdf, parent, &outcome);
  if (offsets) outcome = printSheets(run, *offsets, pdf, parent);
  // Removes what an unfinished run left; a finished PDF already has its name and is not affected.
  pdf.clearTarget();
  return outcome;
}

PrintOutcome printToPdf(const PrintInputs& in, const QString& path, QWidget* parent,
                        const QString& documentName) {
  PrintOutcome outcome = PrintOutcome::Refused;
  // Checked before the path is touched, so refused inputs create no temporary file.
  const std::optional<CheckedRun> run = checkRun(in, parent, &outcome);
  if (!run) return outcome;
  return printRunToPdf(*run, path, parent, documentName);
}

}  // namespace jx

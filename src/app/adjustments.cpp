/*
 * Turns the per-user print settings into text and back, and keeps the adjustment boxes in step
 * with the current printer. At start-up the file is parsed into settings_, a printer is picked and
 * its values go into the boxes. An edit in a box travels the other way: into settings_, then into
 * the file, which is parsed afresh so that one part of it can be replaced. The flag showing_
 * separates the two directions, because filling a box raises the same signal as typing in it.
 */
#include "app/adjustments.h"

#include "printing/formprt.h"

#include "printing/pdffile.h"

#include "common/ownfile.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStringDecoder>
#include <QUrl>
#include <cerrno>

#include "app/form1.h"
#include "app/messageboxes.h"
#include "common/cp932.h"
#include "common/numtext.h"
#include "common/textitems.h"
#include "printing/printerdevice.h"
#include "printing/printrun.h"
#include "printing/pdffile.h"

namespace jx {

namespace {

const QString kTitle = QStringLiteral("ペルノア");
constexpr qint64 kReadLimit = 256 * 1024;
constexpr int kBoxChars = 3;
const QByteArray kContinueKey = "continue-numbering";
const QByteArray kVersionKey = "adjustments-version";
const QByteArray kPrinterPrefix = "printer.";

// Escapes blanks, '=' and line ends, so a printer name cannot break the line format: "A=B 1"
// becomes "A%3DB%201".
QByteArray encoded(const QString& text) { return QUrl::toPercentEncoding(text); }
QString decoded(const QByteArray& text) { return QUrl::fromPercentEncoding(text); }

QString boxValue(const QByteArray& field) {
  const QString text = decoded(field);
  return isAdjustmentText(text) ? text : QStringLiteral("0");
}

}  // namespace

QString adjustmentsFileName(const QString& programName) {
  return programName + QStringLiteral("-adjustments.txt");
}

// The length is taken before trimming, so blanks count towards the three characters; "-100" is
// refused for its four.
bool isAdjustmentText(const QString& text) {
  return text.size() <= kBoxChars && !text.trimmed().isEmpty() && isWholeNumberText(text);
}

UserPrintSettings parseUserPrintSettings(const QByteArray& bytes) {
  UserPrintSettings s;
  // A file without the version line must read as 1, while the struct's own default, the current
  // version, stands for no file at all.
  s.version = 1;
  // Stateless makes a character cut off at the end of the bytes an error instead of input still
  // awaited.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  if (utf8.hasError() || text.contains(QChar(0))) return s;  // not a text of ours: nothing
  for (const QString& rawLine : text.split(u'\n')) {
    const QString line = rawLine.trimmed();
    // Comment lines are not kept, since the writer puts its own heading on top at each save.
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq).trimmed().toUtf8();
    const QByteArray value = line.mid(eq + 1).trimmed().toUtf8();
    if (key == kContinueKey) {
      s.continueNumbering = value == "1";
    } else if (key == kVersionKey) {
      bool ok = false;
      const int v = value.toInt(&ok);
      if (ok && v >= 1) s.version = v;
    } else if (key.startsWith(kPrinterPrefix)) {
      const QString name = decoded(key.mid(kPrinterPrefix.size()));
      // Runs of blanks are folded first, so "1   -2" gives two fields; a blank inside a value is
      // escaped and survives.
      const QList<QByteArray> fields = value.simplified().split(' ');
      if (name.isEmpty() || fields.size() != 2) continue;
      s.printers.insert(name, {boxValue(fields[0]), boxValue(fields[1])});
    } else {
      s.otherLines.append(line);
    }
  }
  return s;
}

// Unknown lines go last in their old order. A printer "A 1" with up "-1" and right emptied is
// written as "printer.A%201 = -1 0".
QByteArray formatUserPrintSettings(const UserPrintSettings& s) {
  QByteArray out = "# ペルノア: 印刷位置調節 (プリンタごと) と、印刷後に開始番号を進めるか\n";
  out += kVersionKey + " = " + QByteArray::number(kAdjustmentsVersion) + "\n";
  out += kContinueKey + " = " + (s.continueNumbering ? "1" : "0") + "\n";
  for (auto it = s.printers.cbegin(); it != s.printers.cend(); ++it) {
    if (it.key().isEmpty()) continue;
    // An emptied box reads as 0, and is kept as 0.
    const QString up = it->up.isEmpty() ? QStringLiteral("0") : it->up;
    const QString right = it->right.isEmpty() ? QStringLiteral("0") : it->right;
    out += kPrinterPrefix + encoded(it.key()) + " = " + encoded(up) + " " + encoded(right) + "\n";
  }
  for (const QString& line : s.otherLines) out += line.toUtf8() + "\n";
  return out;
}

QString printerTheDialogSelects(const QString& printerSettingsPath, PrinterDevice& printer) {
  return printerTheDialogSelects(rememberedPrinterItems(printerSettingsPath), printer);
}

QString printerTheDialogSelects(const QStringList& remembered, PrinterDevice& printer) {
  const QString current = printer.deviceName();
  const QString name = remembered.isEmpty() ? current : remembered.first();
  if (name == current && !current.isEmpty()) return current;
  QStringList names = printer.printerNames();
  // Without this, an empty remembered or current name could match an unnamed entry and be returned
  // as found.
  names.removeAll(QString());
  if (names.contains(name)) return name;
  if (!current.isEmpty()) return current;
  // No default printer and none remembered: the dialog selects no printer, only the PDF entry.
  return names.contains(kPdfPrinterName) ? kPdfPrinterName : QString();
}

Adjustments::Adjustments(Form1& form) : QObject(nullptr), form_(form) {
  for (int i = 0; i < 2; ++i)
    connect(form.TextIchi[i], &QLineEdit::textChanged, this, [this, i] { TextIchi_Change(i); });
  connect(form.CheckContinue, &QCheckBox::toggled, this, [this] { CheckContinue_Click(); });
}

void Adjustments::load(const QString& path, const QString& printerSettingsPath) {
  path_ = path;
  reread();
  printer_ = printerTheDialogSelects(printerSettingsPath, form_.printer());
  showValues();
}

UserPrintSettings readUserPrintSettings(const QString& path) {
  // A missing, unreadable or damaged file means zeros.
  if (!path.isEmpty() && QFileInfo(path).isFile())
    if (const auto bytes = readFileBytes(path, kReadLimit)) return parseUserPrintSettings(*bytes);
  return {};
}

void Adjustments::reread() { settings_ = readUserPrintSettings(path_); }

// With remembering off, typed values exist in settings_ alone, so the file is not read again over
// them.
void Adjustments::followPrinter(const QString& printerName) {
  if (printerName == printer_) return;
  printer_ = printerName;
  // The values as they stand now: another window may have changed this printer's.
  if (remembering_) reread();
  showValues();
}

void Adjustments::showValues() {
  // A printer without an entry shows 0 and 0, and gets no entry by being shown.
  const PrinterAdjustment values = settings_.printers.value(printer_);
  // Setting the first box signals at once, while the second still holds the previous printer's
  // value. Going from right 3 to a printer with 1 and 2 would otherwise store 1 and 3.
  showing_ = true;
  form_.TextIchi[0]->setText(values.up);
  form_.TextIchi[1]->setText(values.right);
  form_.CheckContinue->setChecked(settings_.continueNumbering);
  showing_ = false;
  QLabel* label = form_.LabelIchiPrt;
  const QString caption = printer_.isEmpty() ? QStringLiteral("（プリンタなし）")
                                             : QStringLiteral("プリンタ：") + printer_;
  label->setText(label->fontMetrics().elidedText(caption, Qt::ElideRight, label->width()));
  label->setToolTip(caption);
}

// Either box stores both texts as a pair. With no printer there is no key to store them under.
void Adjustments::TextIchi_Change(int) {
  if (showing_ || printer_.isEmpty()) return;
  settings_.printers.insert(printer_, {form_.TextIchi[0]->text(), form_.TextIchi[1]->text()});
  save(Part::Printer);
}

void Adjustments::CheckContinue_Click() {
  if (showing_) return;
  settings_.continueNumbering = form_.CheckContinue->isChecked();
  save(Part::Continue);
}

void Adjustments::save(Part part) {
  if (path_.isEmpty() || !remembering_) return;
  QString error;
  // The file as it stands now, read again under the lock, with only this window's line changed:
  // two windows never erase each other's values. Whole or not at all, and never through a link
  // or into anything but a plain file.
  const auto change = [&](const std::optional<QByteArray>& current) -> std::optional<QByteArray> {
    UserPrintSettings now = current ? parseUserPrintSettings(*current) : UserPrintSettings();
    // This window's value must be taken from settings_ before settings_ is replaced below.
    if (part == Part::Printer) now.printers.insert(printer_, settings_.printers.value(printer_));
    else now.continueNumbering = settings_.continueNumbering;
    // Brings in what other windows saved, but the boxes are not refreshed here.
    settings_ = now;
    return formatUserPrintSettings(now);
  };
  if (updateOwnFile(path_, kReadLimit, change, &error)) {
    // A successful save re-arms the message, so a later failure is told again.
    toldFailure_ = false;
    return;
  }
  if (toldFailure_) return;
  toldFailure_ = true;
  showMessage(&form_,
              QStringLiteral("印刷位置調節の値を保存できませんでした。次回の起動では元の値に戻ります。\n%1")
                  .arg(error),
              MsgIcon::Warning, MsgButtons::Ok, kTitle);
}

void Adjustments::runPrinted(const CheckedRun& run) {
  // Asks the check box itself, because a save may have put another window's choice into settings_.
  if (!form_.CheckContinue->isChecked()) return;
  const qint64 next = nextStartNumber(run);
  const QString text = QString::number(next);
  // The box holds what the next run accepts; a number past that is not written cut short.
  if (next >= 2000000000 || text.size() > form_.TextStart->maxLength()) {
    showMessage(&form_,
                QStringLiteral("次の開始番号 %1 は開始番号の欄に入らないため、開始番号は進めませんでした").arg(text),
                MsgIcon::Warning, MsgButtons::Ok, kTitle);
    return;
  }
  form_.TextStart->setText(text);
}

}  // namespace jx

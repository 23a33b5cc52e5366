#pragma once
// The layout file: 22 lines of CP932 text with CR LF, one value to a line, the values as the
// main window's controls hold them.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace jx {

class Form1;

inline constexpr int kLayoutFileLines = 22;  // lines written
inline constexpr int kLayoutReadLines = 18;  // lines read
inline const QString kLayoutFileVersion = QStringLiteral("1.00(FileVer.)");

// The texts of a layout file's value lines. Written from the controls as they stand; read
// back unchanged, each text then going to its control.
struct LayoutRecord {
  QString paper;      // line 2: the paper list's row text
  QString typeface;   // line 3
  QString bold;       // line 4: "0" released, "1" pressed
  QString italic;     // line 5
  QString underline;  // line 6
  QString size;       // line 7: as listed
  QString colour;     // line 8: colour value in decimal
  QString prefix;     // line 9
  QString digits;     // line 10: as listed
  QString x;          // line 11
  QString y;          // line 12
  QString start;      // line 16
  QString step;       // line 17
  QString sheets;     // line 18
  friend bool operator==(const LayoutRecord&, const LayoutRecord&) = default;
};

// What reading found: the values of lines 1 to lines (at most 18). A line the file does not
// reach is absent and its control keeps its value.
struct LayoutRead {
  LayoutRecord values;
  QString version;  // line 1, read and not used
  int lines = 0;
};

// The 22 lines in order, without line ends.
QStringList layoutFileLines(const LayoutRecord& record);
// The file's bytes: each line in CP932 followed by CR LF.
QByteArray layoutFileBytes(const LayoutRecord& record);
// Lines 1 to 18 of a file's bytes. A line ends at CR (CR LF is one line end; a lone LF is
// part of the line). A file without any CR (its line ends turned into LF by an editor or a
// version control tool) has its lines end at LF, so it reads as the same layout. Any bytes are
// accepted.
LayoutRead parseLayoutFile(const QByteArray& bytes);

// Whether bytes are a layout file: its first line is "1.00(FileVer.)", as every file the
// program (and the Windows program) writes begins. An empty file, a text or a PDF is not.
bool isLayoutFileBytes(const QByteArray& bytes);

// What a layout's contents are, whatever their line ends: the SHA-256 (hex) of the 22 lines
// that the values read from bytes give. The companion file records it, so that a companion
// file is known to belong to the layout saved with it.
QByteArray layoutContentKey(const QByteArray& bytes);

// Line text of a toggle and of a colour.
QString toggleLine(bool pressed);
QString colourLine(qint32 colour);
// A toggle line read: the leading number rounded (halves to even); 0 releases, any other
// value presses.
bool toggleFromLine(const QString& line);
// A colour line read: the leading number rounded (halves to even); a value outside 0 to
// 16777215 is no colour and is refused. Letters or nothing read as 0, black.
std::optional<qint32> colourFromLine(const QString& line);

// Files are read up to this size; a layout file is a few hundred bytes.
inline constexpr qint64 kLayoutFileMaxBytes = 1 << 20;

// --- the window side ---

// The record of the main window's controls as they stand.
LayoutRecord layoutFromControls(Form1& form);
// Gives each value that was read to its control in line order (paper first, X and Y after
// everything that changes the label's size), then repaints the preview. A control that
// refuses a value keeps its own.
void applyLayout(Form1& form, const LayoutRead& read);

enum class LayoutOpen {
  Read,        // the values are in the controls
  Unreadable,  // the file cannot be read: nothing changed
  NotALayout,  // not a layout file (isLayoutFileBytes): nothing changed
};
// The message for a file that is not a layout: 「NAME はレイアウトファイルではありません」.
QString notALayoutText(const QString& name);

// Reads the bytes of a layout file into the controls when they are a layout file.
LayoutOpen applyLayoutBytes(Form1& form, const std::optional<QByteArray>& bytes);
// Reads path into the controls. Never reports: the caller tells the user.
LayoutOpen readLayoutFile(Form1& form, const QString& path);
// Writes bytes as the layout named by its file name's bytes in folder (ending in "/"), whole or
// not at all, under the folder's lock. A link that the file panel found to stand for a layout
// inside the folder: that layout is written. False with the reason on failure.
bool writeLayoutBytes(const QString& folder, const QByteArray& native, const QByteArray& bytes,
                      QString* errorText);
// Writes the controls to path, whole or not at all. False with the reason on failure; the
// previous file is then unchanged.
bool writeLayoutFile(Form1& form, const QString& path, QString* errorText);

}  // namespace jx

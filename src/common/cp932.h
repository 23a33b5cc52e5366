#pragma once
// CP932 text, as the Windows program's files hold it, and whole-or-nothing text files.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace jx {

struct OwnFileError;

// A character CP932 cannot hold is written as "?".
QByteArray encodeCp932(const QString& text);
// Bytes that are not valid CP932 are read as "?", one per bad byte.
QString decodeCp932(const QByteArray& bytes);

// Lines as the program reads them: a CR ends a line, an LF right after it belongs to that
// line end, a lone LF does not end a line. Text after the last CR is a last line.
QStringList splitCrLines(const QString& text);

// Reads at most maxBytes of a file (the rest is ignored). Empty when it cannot be opened
// or is not a plain file.
std::optional<QByteArray> readFileBytes(const QString& path, qint64 maxBytes);

// Each line in CP932 followed by CR LF.
QByteArray cp932LinesBytes(const QStringList& lines);

// Writes each line followed by CR LF in CP932 through writeOwnFile (common/ownfile.h): whole or
// not at all, never through a link or into anything but a plain file. On failure the previous
// file stays as it was and errorText (or error) says why.
bool writeCp932Lines(const QString& path, const QStringList& lines, QString* errorText = nullptr);
bool writeCp932Lines(const QString& path, const QStringList& lines, OwnFileError* error);

}  // namespace jx

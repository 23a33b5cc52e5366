#pragma once
// Items of a text file: the way the redirect file and the printer settings file are read.
#include <QString>
#include <QStringList>

namespace jx {

// Reads up to maxItems items from text. Blanks before an item are skipped; an item that
// begins with a double quote runs to the next double quote on its line (an unclosed quote
// runs to the end of the line), without the quotes; any other item runs to the first comma
// or to the end of the line, blanks at its end dropped. The next item begins after that
// comma on the same line, otherwise on the next line. CR, LF and CR LF all end a line.
// Fewer items come back when the text ends first.
QStringList readItems(const QString& text, int maxItems);

}  // namespace jx

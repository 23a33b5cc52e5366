#pragma once
// The system's reason for a failed file operation, in Japanese, for the messages that tell
// the user what went wrong. Never the system's English text.
#include <QFileDevice>
#include <QString>

namespace jx {

// The reason for an errno value ("アクセスする権限がありません" for EACCES ...). A value
// without an entry of its own still gives a Japanese text, with its number.
QString japaneseReason(int errnoValue);
// The reason for a failed file device: its errno when the system left one, else the kind of
// failure the device reports.
QString japaneseReason(QFileDevice::FileError error, int errnoValue = 0);

}  // namespace jx

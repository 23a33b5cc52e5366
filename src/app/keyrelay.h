#pragma once
// The key relay: another program of the same user hands the running window a short text
// ("112_0": key code, "_", shift state). The text travels over a per-user local socket as one
// length-prefixed block per connection and reaches the main window as a copy-data message.
//
// Wire format, one exchange per connection:
//   sender -> window: length N (4 bytes, unsigned, big-endian), then N bytes of CP932 text;
//                     N is at most kKeyRelayMaxBlock.
//   window -> sender: the window's answer to the copy-data message (4 bytes, signed,
//                     big-endian): 1 when the window's own handler took the message, else 0.
// A block that is too long, a sender of another user, or a sender that is too slow gets no
// answer: the window closes the connection.
#include <QByteArray>
#include <QEvent>
#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalSocket;
class QLockFile;
class QTimer;

namespace jx {

inline constexpr qint64 kKeyRelayMaxBlock = 64 * 1024;
inline constexpr int kKeyRelayTimeoutMs = 3000;       // a connection's whole exchange, window side
inline constexpr int kKeyRelayMaxConnections = 8;     // at once; more are closed at once

// --- the relay rule ---

struct RelayedKey {
  qint16 keyCode = 0;
  qint16 shift = 0;
  bool operator==(const RelayedKey&) const = default;
};

// What the caption of LabelSEND relays: nothing for "SEND", for a text without "_" (the empty
// text too) and for a number outside the signed 16-bit range; otherwise the text before the
// first "_" and the text after it up to any further "_", each read as a number and rounded
// (halves to even).
std::optional<RelayedKey> relayedKey(const QString& caption);

// --- the copy-data message ---

class CopyDataEvent : public QEvent {
 public:
  explicit CopyDataEvent(QByteArray block);
  static QEvent::Type eventType();
  const QByteArray& block() const { return block_; }

 private:
  QByteArray block_;
};

// --- the socket ---

// The socket's path in the user's runtime folder; empty when there is no runtime folder.
QString keyRelaySocketPath();

// The window side: accepts connections, reads one block from each and sends it to the target as
// a CopyDataEvent; the target's answer goes back to the sender. Never waits on the window thread.
class KeyRelayServer : public QObject {
  Q_OBJECT
 public:
  explicit KeyRelayServer(QObject* target, QObject* parent = nullptr);
  ~KeyRelayServer() override;

  // Listens at path with owner-only access. Fails, leaving everything as it was, when another
  // running program serves that path; a socket left behind by a program that ended is removed
  // first (it is tried before: one that accepts a connection is live and stays).
  bool start(const QString& path);
  void stop();
  bool isListening() const;
  QString path() const { return path_; }
  // Why start() failed, in Japanese.
  QString errorText() const { return error_; }
  // start() failed because another window of the program serves the path: the usual case of
  // a second window, which then simply receives no keys.
  bool anotherServes() const { return anotherServes_; }

  void setConnectionTimeout(int ms) { timeoutMs_ = ms; }

 signals:
  // A connection was closed without a delivery: too long a block, another user, too slow,
  // or too many at once. For the log and the tests.
  void refused(const QString& why);

 private:
  struct Connection;
  void acceptConnections();
  void readFrom(QLocalSocket* socket);
  void drop(QLocalSocket* socket, const QString& why);
  void forget(QLocalSocket* socket);

  QObject* target_;
  QLocalServer server_;
  std::unique_ptr<QLockFile> lock_;
  QHash<QLocalSocket*, std::shared_ptr<Connection>> connections_;
  QString path_;
  QString error_;
  bool anotherServes_ = false;
  int timeoutMs_ = kKeyRelayTimeoutMs;
};

// The sending side (blocking; for the sending command, never for the window).
struct KeySendResult {
  enum Status {
    Delivered,     // the window answered
    NoWindow,      // nothing is listening at the path
    AccessDenied,  // the socket is not ours to use
    TooLong,       // more than kKeyRelayMaxBlock bytes; nothing was sent
    Refused,       // the window closed the connection without an answer
    NoAnswer,      // no answer in time
    Failed,        // any other socket error
  };
  Status status = Failed;
  qint32 answer = 0;
  QString detail;  // the socket's own error text, if any
};

KeySendResult sendKeyBlock(const QString& path, const QByteArray& block, int timeoutMs = 5000);

}  // namespace jx

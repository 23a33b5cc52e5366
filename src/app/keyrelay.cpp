/*
 * Carries a block of bytes from one process to a window over a local socket, and turns a caption
 * into a key and shift pair. The sender writes a four-byte length and the block; the server
 * collects them per connection, hands the block to its target as an event, and answers with four
 * bytes, 1 if handled and 0 if not. Each connection carries one block, under one deadline. The
 * server must be started before it listens, and it holds a lock file beside the socket until it is
 * stopped.
 */
#include "app/keyrelay.h"

#include "common/numtext.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace jx {

// --- the relay rule ---

std::optional<RelayedKey> relayedKey(const QString& caption) {
  if (caption == u"SEND") return std::nullopt;
  // The key is the text before the first underscore, the shift the text up to the second one or
  // the end: "65_1_9" has its bar at 2 and gives key 65 and shift 1, the 9 being ignored.
  const qsizetype bar = caption.indexOf(u'_');
  if (bar < 0) return std::nullopt;
  QStringView before = QStringView(caption).left(bar);
  QStringView after = QStringView(caption).mid(bar + 1);
  const qsizetype next = after.indexOf(u'_');
  if (next >= 0) after = after.left(next);
  const std::optional<qint16> key = toInt16(valOf(before));
  const std::optional<qint16> shift = toInt16(valOf(after));
  // Both numbers must convert to 16 bits; one failure discards the pair, so no half key is
  // relayed.
  if (!key || !shift) return std::nullopt;
  return RelayedKey{*key, *shift};
}

// --- the copy-data message ---

CopyDataEvent::CopyDataEvent(QByteArray block) : QEvent(eventType()), block_(std::move(block)) {}

QEvent::Type CopyDataEvent::eventType() {
  // Registered on the first call and kept, so the sender and the receiver of the event compare the
  // same number.
  static const int type = QEvent::registerEventType();
  return QEvent::Type(type);
}

// --- the socket path ---

QString keyRelaySocketPath() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // An empty path means there is no runtime folder: start() reports it as an error, sendKeyBlock()
  // as no window.
  if (dir.isEmpty()) return {};
  return dir + QStringLiteral("/jxtally.keyrelay");
}

namespace {

// Used for the length one way and the answer the other; 258 becomes the bytes 00 00 01 02.
QByteArray bigEndian32(quint32 v) {
  QByteArray bytes(4, '\0');
  qToBigEndian(v, bytes.data());
  return bytes;
}

// The user id of the program at the other end, when the system tells it.
std::optional<uid_t> peerUid(QLocalSocket* socket) {
#ifdef SO_PEERCRED
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
    return cred.uid;
#else
  Q_UNUSED(socket);
#endif
  return std::nullopt;
}

}  // namespace

// --- the window side ---

struct KeyRelayServer::Connection {
  QTimer* deadline = nullptr;  // child of the socket
  // Needed beside length, because 0 is a valid length and cannot mean "not read yet".
  bool haveLength = false;
  quint32 length = 0;
  QByteArray block;
  bool done = false;           // answered; only waiting for the close
};

KeyRelayServer::KeyRelayServer(QObject* target, QObject* parent)
    : QObject(parent), target_(target) {
  connect(&server_, &QLocalServer::newConnection, this, &KeyRelayServer::acceptConnections);
}

KeyRelayServer::~KeyRelayServer() { stop(); }

bool KeyRelayServer::isListening() const { return server_.isListening(); }

bool KeyRelayServer::start(const QString& path) {
  // Starting again first ends the earlier service, so a failed start leaves nothing listening.
  stop();
  error_.clear();
  anotherServes_ = false;
  if (path.isEmpty()) {
    error_ = QStringLiteral("実行時フォルダ（XDG_RUNTIME_DIR）がないため、キーの受け口を作れません");
    return false;
  }

  // One program at a time serves the path. The lock is held while listening; one left by a
  // program that ended is taken over (its process is gone).
  auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
  lock->setStaleLockTime(0);  // stale only when its process is gone, never by age
  if (!lock->tryLock(0)) {
    // Only a lock held elsewhere sets this flag. Failing to create the lock file, or finding a
    // live socket below, leaves it false and is told through error_ alone.
    anotherServes_ = lock->error() == QLockFile::LockFailedError;
    error_ = anotherServes_ ? QStringLiteral("別のペルノアのウィンドウがキーを受けています（%1）").arg(path)
                            : QStringLiteral("%1.lock を作れません").arg(path);
    return false;
  }

  QFileInfo existing(path);
  // exists() follows links, so a link to nothing needs the second test.
  if (existing.exists() || existing.isSymLink()) {
    // Something is at the path: a live server keeps it; a socket nobody listens on is stale.
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool live = probe.waitForConnected(500);
    const QLocalSocket::LocalSocketError probeError = probe.error();
    probe.abort();
    if (live) {
      error_ = QStringLiteral("別のプログラムが %1 で待ち受けています").arg(path);
      return false;
    }
    // Only a refused connection lets the file be removed; after a timeout or an access error it
    // stays and the start fails.
    if (probeError != QLocalSocket::ConnectionRefusedError) {
      error_ = QStringLiteral("%1 に別のものがあり、取り除けません").arg(path);
      return false;
    }
    QLocalServer::removeServer(path);
  }

  // Takes effect when the socket is created, so it must come before listen().
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(path)) {
    error_ = QStringLiteral("%1 で待ち受けられません").arg(path);
    return false;
  }
  // Until here the lock is local, so every failed return above releases it.
  lock_ = std::move(lock);
  path_ = path;
  return true;
}

void KeyRelayServer::stop() {
  // A copy of the keys, since forget() erases from the map during the loop.
  const auto sockets = connections_.keys();
  for (QLocalSocket* socket : sockets) {
    forget(socket);
    socket->abort();
    socket->deleteLater();
  }
  if (server_.isListening()) server_.close();  // removes the socket file
  // Released after the socket is closed, so that the next program to get the lock does not meet
  // this one's socket.
  lock_.reset();                               // removes the lock file
  path_.clear();
}

void KeyRelayServer::acceptConnections() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    // Answered connections count too until they close.
    if (connections_.size() >= kKeyRelayMaxConnections) {
      socket->abort();
      socket->deleteLater();
      emit refused(QStringLiteral("too many connections"));
      continue;
    }
    const std::optional<uid_t> uid = peerUid(socket);
    if (uid && *uid != ::geteuid()) {
      socket->abort();
      socket->deleteLater();
      emit refused(QStringLiteral("connection from another user"));
      continue;
    }
    auto conn = std::make_shared<Connection>();
    conn->deadline = new QTimer(socket);
    conn->deadline->setSingleShot(true);
    connections_.insert(socket, conn);
    connect(conn->deadline, &QTimer::timeout, this,
            [this, socket] { drop(socket, QStringLiteral("no complete block in time")); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    // A close after the answer is the normal end; before it, the block was incomplete and is
    // reported.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      auto it = connections_.constFind(socket);
      if (it != connections_.constEnd() && !(*it)->done)
        emit refused(QStringLiteral("closed before a complete block"));
      forget(socket);
      socket->deleteLater();
    });
    // Set once and not restarted by later reads, so sending in small pieces gains no time.
    conn->deadline->start(timeoutMs_);
    // Bytes that came before readyRead was connected would otherwise wait for a signal already
    // missed.
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

void KeyRelayServer::readFrom(QLocalSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  // This reference keeps the state alive if the connection is forgotten while the event is
  // handled.
  std::shared_ptr<Connection> conn = *it;
  if (conn->done) {
    socket->readAll();  // one block per connection: anything after it is ignored
    return;
  }
  if (!conn->haveLength) {
    if (socket->bytesAvailable() < 4) return;
    char header[4];
    if (socket->read(header, 4) != 4) return drop(socket, QStringLiteral("unreadable length"));
    conn->length = qFromBigEndian<quint32>(header);
    conn->haveLength = true;
    // Tested before reserve(), so a huge announced length allocates nothing.
    if (conn->length > quint32(kKeyRelayMaxBlock))
      return drop(socket, QStringLiteral("block of %1 bytes is too long").arg(conn->length));
    conn->block.reserve(qsizetype(conn->length));
  }
  // Of a 5-byte block with 2 bytes in, 3 are asked for and no more. A length of 0 skips the read
  // and delivers an empty block.
  const qint64 missing = qint64(conn->length) - conn->block.size();
  if (missing > 0) conn->block += socket->read(missing);
  if (conn->block.size() < qsizetype(conn->length)) return;

  // Set before the event is sent: if the handler runs an event loop, further bytes or the deadline
  // cannot deliver or drop this block again.
  conn->done = true;
  conn->deadline->stop();
  QPointer<QLocalSocket> alive(socket);
  QPointer<KeyRelayServer> self(this);
  CopyDataEvent message(conn->block);
  const bool handled = target_ && QCoreApplication::sendEvent(target_, &message);
  // The handler may have destroyed the server or the socket; then there is nobody to answer.
  if (!self || !alive) return;
  socket->write(bigEndian32(quint32(handled ? 1 : 0)));
  socket->disconnectFromServer();  // after the answer is written
}

void KeyRelayServer::drop(QLocalSocket* socket, const QString& why) {
  if (!connections_.contains(socket)) return;
  // Comes before abort(), whose disconnected signal would otherwise report a second refusal.
  forget(socket);
  socket->abort();
  socket->deleteLater();
  emit refused(why);
}

// Ends the bookkeeping only; closing and deleting the socket stay with the caller. An unknown
// socket is ignored.
void KeyRelayServer::forget(QLocalSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  (*it)->deadline->stop();
  connections_.erase(it);
  socket->disconnect(this);
}

// --- the sending side ---

KeySendResult sendKeyBlock(const QString& path, const QByteArray& block, int timeoutMs) {
  KeySendResult result;
  if (block.size() > kKeyRelayMaxBlock) {
    result.status = KeySendResult::TooLong;
    return result;
  }
  if (path.isEmpty()) {
    result.status = KeySendResult::NoWindow;
    return result;
  }
  // One budget for all steps: of 1000 ms, a connection taking 300 leaves 700 for writing and
  // reading.
  QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(int(deadline.remainingTime()))) {
    result.detail = socket.errorString();
    switch (socket.error()) {
      case QLocalSocket::ServerNotFoundError:
      case QLocalSocket::ConnectionRefusedError: result.status = KeySendResult::NoWindow; break;
      case QLocalSocket::SocketAccessError: result.status = KeySendResult::AccessDenied; break;
      case QLocalSocket::SocketTimeoutError: result.status = KeySendResult::NoAnswer; break;
      default: result.status = KeySendResult::Failed; break;
    }
    return result;
  }

  // The block "abc" goes out as 00 00 00 03 61 62 63.
  socket.write(bigEndian32(quint32(block.size())) + block);
  while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState) {
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) break;
  }
  QByteArray answer;
  while (answer.size() < 4) {
    // Buffered bytes are taken before the state is looked at, because the server closes right
    // after answering.
    if (socket.bytesAvailable() > 0) {
      answer += socket.read(4 - answer.size());
      continue;
    }
    if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired()) break;
    if (!socket.waitForReadyRead(int(deadline.remainingTime())) && socket.bytesAvailable() == 0)
      break;
  }
  // Delivered means an answer came back, even 0 for a block the window did not handle.
  if (answer.size() == 4) {
    result.status = KeySendResult::Delivered;
    result.answer = qFromBigEndian<qint32>(answer.constData());
    return result;
  }
  result.detail = socket.errorString();
  // A close without a full answer counts as refusal; with the connection still open, the deadline
  // tells silence from another failure.
  if (socket.state() != QLocalSocket::ConnectedState ||
      socket.error() == QLocalSocket::PeerClosedError)
    result.status = KeySendResult::Refused;
  else
    result.status = deadline.hasExpired() ? KeySendResult::NoAnswer : KeySendResult::Failed;
  return result;
}

}  // namespace jx

// The key relay's socket framing, from any bytes, through the real server: a local socket
// client sends the input to a KeyRelayServer in this process, in pieces, and the block it
// delivers goes through the window hook of a real main window to the relay rule.
//
// Input: byte 0 picks the piece size (0: all at once, else 1 to 16 bytes), byte 1 bit 0 closes
// the client's side after the last piece; the rest is what the client sends.
#include "app/form1.h"
#include "app/keyrelay.h"
#include "common/cp932.h"
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

jx::Form1* form = nullptr;
jx::KeyRelayServer* server = nullptr;
QString socketPath;

// Counts the copy-data messages that reach the window.
class CopyDataCounter : public QObject {
 public:
  int seen = 0;
  QByteArray last;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == form && event->type() == jx::CopyDataEvent::eventType()) {
      ++seen;
      last = static_cast<jx::CopyDataEvent*>(event)->block();
    }
    return false;
  }
};
CopyDataCounter* counter = nullptr;
int refusals = 0;

void spin() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  QTemporaryDir& dir = jx::fuzz::startApplication(argc, argv);
  const jx::StartupEnv env = jx::fuzz::privateStartupEnv(dir);
  form = new jx::Form1(env, std::make_unique<jx::fuzz::MemoryPrinter>());  // hooks the window
  counter = new CopyDataCounter;
  form->installEventFilter(counter);
  server = new jx::KeyRelayServer(form);
  server->setConnectionTimeout(30);  // an incomplete block is given up quickly
  QObject::connect(server, &jx::KeyRelayServer::refused, [] { ++refusals; });
  socketPath = dir.filePath(QStringLiteral("runtime/fuzz.keyrelay"));
  if (!server->start(socketPath)) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int piece = data[0] % 17;
  const bool closeEarly = data[1] & 1;
  const QByteArray wire(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

  // What the server must make of it.
  bool complete = false;
  QByteArray block;
  if (wire.size() >= 4) {
    const quint32 length = qFromBigEndian<quint32>(wire.constData());
    if (length <= quint32(jx::kKeyRelayMaxBlock) && qint64(length) <= wire.size() - 4) {
      complete = true;
      block = wire.mid(4, qsizetype(length));
    }
  }

  const int seenBefore = counter->seen;
  const int refusedBefore = refusals;
  const int keysBefore = form->keyDownCalls();
  auto socket = std::make_unique<QLocalSocket>();
  socket->connectToServer(socketPath);
  if (!socket->waitForConnected(1000)) __builtin_trap();
  const qsizetype step = piece == 0 ? qMax<qsizetype>(1, wire.size()) : piece;
  for (qsizetype at = 0; at < wire.size(); at += step) {
    socket->write(wire.mid(at, step));
    socket->flush();
    spin();
  }
  if (closeEarly) socket->disconnectFromServer();

  // Each input ends within a bounded time: delivered, or refused.
  const QDeadlineTimer deadline(3000);
  while (counter->seen == seenBefore && refusals == refusedBefore) {
    if (deadline.hasExpired()) __builtin_trap();
    spin();
    if (counter->seen == seenBefore && refusals == refusedBefore) QThread::usleep(200);
  }
  const bool delivered = counter->seen != seenBefore;
  if (delivered != complete) __builtin_trap();
  if (delivered) {
    if (counter->last != block) __builtin_trap();
    // The relay reaches the key handler exactly when the rule reads a key from the text.
    const bool relayed = jx::relayedKey(jx::decodeCp932(block)).has_value();
    if ((form->keyDownCalls() != keysBefore) != relayed) __builtin_trap();
    // The answer: 4 bytes, 1 or 0, then the server closes. A client that goes on writing
    // after its block may lose the answer (its writes meet a closed connection).
    if (!closeEarly && wire.size() == 4 + block.size()) {
      while (socket->bytesAvailable() < 4 && socket->state() == QLocalSocket::ConnectedState) {
        if (deadline.hasExpired()) __builtin_trap();
        socket->waitForReadyRead(10);
        spin();
      }
      const QByteArray answer = socket->read(4);
      if (answer.size() != 4) __builtin_trap();
      const qint32 value = qFromBigEndian<qint32>(answer.constData());
      if (value != 0 && value != 1) __builtin_trap();
    }
  }
  socket->abort();
  socket.reset();
  // The server forgets the connection before the next input.
  for (int i = 0; i < 3; ++i) spin();
  return 0;
}

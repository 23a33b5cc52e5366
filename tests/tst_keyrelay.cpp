/*
 * Drives a KeyRelayServer through real local sockets and checks what reaches the window object. A
 * sender is either the separate command, sendKeyBlock on a second thread, or a bare QLocalSocket
 * that writes the wire form itself: a four-byte big-endian length, then that many bytes. The
 * server hands a complete block to a Recorder as an event, and the recorder's return value travels
 * back to the sender. Server and recorder live on the test's own thread, so waits for a sender
 * have to keep the event loop turning. Many tests share the path from keyRelaySocketPath(), so
 * each must leave it free for the next.
 */
#include <QtTest>

#include "app/keyrelay.h"
#include "common/cp932.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace jx;

namespace {

// Stands in for the window: records every copy-data message and answers as told.
class Recorder : public QObject {
 public:
  // Kept in arrival order and never cleared, so a size of 1 also proves that nothing was delivered
  // twice.
  QList<QByteArray> blocks;
  // With the default false the sending command still exits 0: a block counts as delivered whether
  // or not the window took it.
  bool answer = false;
  bool event(QEvent* e) override {
    if (e->type() == CopyDataEvent::eventType()) {
      // The cast is valid only because the event type was checked just above.
      blocks << static_cast<CopyDataEvent*>(e)->block();
      return answer;
    }
    return QObject::event(e);
  }
};

// The defaults describe a run that gave no result. A command that didn't start or was killed at
// the deadline comes back with them unchanged.
struct Run {
  int exitCode = -1;
  // True only after a normal exit. Check it along with exitCode, which means nothing after a
  // crash.
  bool finished = false;
  QByteArray out;
  QByteArray err;
};

// Runs a command while this thread's event loop keeps serving the socket.
Run runCommand(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  Run r;
  if (!p.waitForStarted(10000)) return r;
  // Polling with qWait is essential: the child waits for an answer that this very thread has to
  // give. A blocking waitForFinished would stall the server and leave both sides waiting.
  QDeadlineTimer deadline(30000);
  while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(5);
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    // Waits for the killed process to end, so that QProcess isn't destroyed while its child still
    // runs. Output written before the kill is not collected.
    p.waitForFinished(5000);
    return r;
  }
  r.finished = p.exitStatus() == QProcess::NormalExit;
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// The path is a macro fixed at compile time, and initTestCase checks that it names an executable
// before any test relies on it.
Run runSendKey(const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  return runCommand(QStringLiteral(JX_SENDKEY_PATH), args, env);
}

// Builds the length prefix: 4 becomes 00 00 00 04, and 100 MiB becomes 06 40 00 00. With 0 it also
// gives the reply expected for a window answer of false.
QByteArray lengthOf(quint32 n) {
  QByteArray b(4, '\0');
  qToBigEndian(n, b.data());
  return b;
}

// The peak resident size of this process, in kB.
qint64 peakResidentKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // VmHWM is a high-water mark that doesn't drop when memory is freed, so a brief spike between
  // two readings still shows. From "VmHWM:  5120 kB", mid(6) removes the label and the first word
  // left is 5120.
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

// A socket file nobody listens on, as a crashed program leaves it.
bool makeStaleSocket(const QString& path) {
  // bind creates the socket file, and close doesn't remove it. As listen is never called, a
  // connect to the file is refused.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  // Cuts a name that is too long but always terminates it.
  qstrncpy(addr.sun_path, name.constData(), sizeof addr.sun_path);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  // bind fails if the path already exists. If the name was cut, the file lies under a shorter name
  // and the exists check turns that into a failure as well.
  return ok && QFileInfo::exists(path);
}

}  // namespace

// Qt Test runs these slots in the order declared, and a slot ending in _data supplies the rows for
// its namesake. Servers are locals of the tests, so each is destroyed, and its socket removed,
// before the next test starts.
class TestKeyRelay : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void relayRule_data();
  void relayRule();
  void commandDeliversCp932Block();
  void answerReachesSender_data();
  void answerReachesSender();
  void noWindowRunning();
  void commandRefusesLongText();
  void blockThenMoreBytesInPieces();
  void blockAtTheLimit_data();
  void blockAtTheLimit();
  void hugeClaimIsRefusedWithoutGrowth();
  void slowOrSilentClientIsDropped_data();
  void slowOrSilentClientIsDropped();
  void connectionsAtOnceAreBounded();
  void secondServerLeavesFirstAlone();
  void staleSocketIsReplacedLiveOneIsNot();
  void socketIsOwnerOnly();
  void otherUserCannotRelay();
};

// Runs before everything else; if it fails, Qt Test runs none of the tests.
void TestKeyRelay::initTestCase() {
  QVERIFY2(QFileInfo(QStringLiteral(JX_SENDKEY_PATH)).isExecutable(), JX_SENDKEY_PATH);
  QVERIFY(!keyRelaySocketPath().isEmpty());
}

// Each row gives a caption, whether it is relayed, and the two numbers expected. The zeros in
// refused rows are fillers that relayRule doesn't compare.
void TestKeyRelay::relayRule_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("relayed");
  QTest::addColumn<int>("keyCode");
  QTest::addColumn<int>("shift");
  QTest::newRow("65_1") << "65_1" << true << 65 << 1;
  QTest::newRow("112_0") << "112_0" << true << 112 << 0;
  QTest::newRow("SEND is the mailbox at rest") << "SEND" << false << 0 << 0;
  QTest::newRow("send in lower case is a text") << "send" << false << 0 << 0;
  // Halves go to the even neighbour, so 12.5 and 13.5 end up two apart, at 12 and 14.
  QTest::newRow("12.5 rounds to even 12") << "12.5_0" << true << 12 << 0;
  QTest::newRow("13.5 rounds to even 14") << "13.5_0" << true << 14 << 0;
  QTest::newRow("shift rounds too") << "1_2.5" << true << 1 << 2;
  // Parts that aren't numbers count as 0 instead of making the caption a plain text; the "_" alone
  // decides that it is a key.
  QTest::newRow("x_y") << "x_y" << true << 0 << 0;
  QTest::newRow("a further _ ends the shift") << "7_2_9" << true << 7 << 2;
  QTest::newRow("lone _") << "_" << true << 0 << 0;
  QTest::newRow("blanks are dropped") << " 6 5 _ 1 " << true << 65 << 1;
  // Four hex digits are read as a signed 16-bit value: 65535 - 65536 = -1.
  QTest::newRow("hex FFFF is -1") << "&HFFFF_0" << true << -1 << 0;
  QTest::newRow("exponent") << "1E2_0" << true << 100 << 0;
  QTest::newRow("16-bit limits") << "-32768_32767" << true << -32768 << 32767;
  QTest::newRow("empty") << "" << false << 0 << 0;
  QTest::newRow("no _") << "65" << false << 0 << 0;
  QTest::newRow("key code beyond 16 bits") << "32768_0" << false << 0 << 0;
  QTest::newRow("shift beyond 16 bits") << "1_-32769" << false << 0 << 0;
  // The range applies to the rounded value: 32767.5 goes to the even 32768, one past the largest
  // 16-bit number.
  QTest::newRow("32767.5 rounds beyond") << "32767.5_0" << false << 0 << 0;
  QTest::newRow("infinite exponent") << "1E999_0" << false << 0 << 0;
}

void TestKeyRelay::relayRule() {
  QFETCH(QString, caption);
  QFETCH(bool, relayed);
  QFETCH(int, keyCode);
  QFETCH(int, shift);
  const std::optional<RelayedKey> key = relayedKey(caption);
  QCOMPARE(key.has_value(), relayed);
  // For a refused caption there is no value to read, so the numbers are compared only when a key
  // came back.
  if (key) {
    QCOMPARE(int(key->keyCode), keyCode);
    QCOMPARE(int(key->shift), shift);
  }
}

void TestKeyRelay::commandDeliversCp932Block() {
  Recorder window;
  KeyRelayServer server(&window);
  QVERIFY2(server.start(keyRelaySocketPath()), qPrintable(server.errorText()));
  const QString text = QStringLiteral("あ\\_3");  // a backslash is 0x5C in CP932, not a yen sign
  const Run r = runSendKey({text});
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(r.out, QByteArray());
  QCOMPARE(r.err, QByteArray());
  QCOMPARE(window.blocks.size(), 1);
  // Four characters give five bytes, as the kana takes two: 82 A0, 5C, then "_" and "3". The "_"
  // also ends the \x5c escape; a hex digit in its place would be taken into the escape.
  QCOMPARE(window.blocks.first(), QByteArray("\x82\xa0\x5c_3"));
  QCOMPARE(decodeCp932(window.blocks.first()), text);
}

void TestKeyRelay::answerReachesSender_data() {
  QTest::addColumn<bool>("windowAnswer");
  QTest::newRow("window took it") << true;
  QTest::newRow("window did not") << false;
}

void TestKeyRelay::answerReachesSender() {
  QFETCH(bool, windowAnswer);
  Recorder window;
  window.answer = windowAnswer;
  KeyRelayServer server(&window);
  QVERIFY(server.start(keyRelaySocketPath()));
  // The sender blocks, so it runs on its own thread while this one serves.
  std::future<KeySendResult> sent = std::async(std::launch::async, [] {
    return sendKeyBlock(keyRelaySocketPath(), "65_1");
  });
  // wait_for with zero only asks whether the result is there, and the macro runs the event loop
  // between tries. Calling get() here directly would block the thread that must serve the sender.
  QTRY_VERIFY_WITH_TIMEOUT(sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                           15000);
  const KeySendResult r = sent.get();
  // The status is Delivered in both rows; only the answer field carries what the window said.
  QCOMPARE(r.status, KeySendResult::Delivered);
  QCOMPARE(r.answer, windowAnswer ? 1 : 0);
  QCOMPARE(window.blocks, QList<QByteArray>{"65_1"});
}

// Pins the command's exit codes for failures on its own side: 1 when no window serves, 2 for wrong
// use. Code 3, for a sender that is turned away, is covered by otherUserCannotRelay.
void TestKeyRelay::noWindowRunning() {
  const QString path = keyRelaySocketPath();
  // Holds only if the earlier tests' servers removed their socket files.
  QVERIFY(!QFileInfo::exists(path));
  Run r = runSendKey({QStringLiteral("65_1")});
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("起動していません")), r.err);
  QCOMPARE(r.out, QByteArray());

  // A socket left behind by a program that ended counts as no window too.
  QVERIFY(makeStaleSocket(path));
  r = runSendKey({QStringLiteral("65_1")});
  QCOMPARE(r.exitCode, 1);
  // No server owns this file, so the test has to remove it to leave the shared path free.
  QFile::remove(path);

  // Wrong use.
  r = runSendKey({});
  QCOMPARE(r.exitCode, 2);
  QVERIFY(!r.err.isEmpty());
}

void TestKeyRelay::commandRefusesLongText() {
  Recorder window;
  KeyRelayServer server(&window);
  QVERIFY(server.start(keyRelaySocketPath()));
  Run r = runSendKey({QString(kKeyRelayMaxBlock + 1, u'1')});
  QCOMPARE(r.exitCode, 2);
  QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("長すぎます")), r.err);
  // Two CP932 bytes per kana: the limit counts bytes, not characters.
  r = runSendKey({QString(kKeyRelayMaxBlock / 2 + 1, u'あ')});
  QCOMPARE(r.exitCode, 2);
  // Both refusals must happen without a block reaching the window. The next run, exactly at the
  // limit, then has to be the first one recorded.
  QVERIFY(window.blocks.isEmpty());
  r = runSendKey({QString(kKeyRelayMaxBlock, u'1')});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(window.blocks.size(), 1);
  QCOMPARE(window.blocks.first().size(), kKeyRelayMaxBlock);
}

void TestKeyRelay::blockThenMoreBytesInPieces() {
  // An input of the key relay fuzz target: byte 0 picks pieces of 3 bytes, byte 1 keeps the
  // connection open, and the rest is a 16-byte block followed by more bytes.
  QFile input(QStringLiteral(JX_FIXTURES_DIR "/../../fuzz/corpus/keyrelay/extra-bytes-in-pieces"));
  QVERIFY(input.open(QIODevice::ReadOnly));
  const QByteArray bytes = input.readAll();
  // Ties the step of 3 used below to what the input file asks for; a changed file fails here
  // instead of testing another split.
  QCOMPARE(bytes.at(0) % 17, 3);
  const QByteArray wire = bytes.mid(2);
  const quint32 length = qFromBigEndian<quint32>(wire.constData());
  // Makes sure there is at least one byte after the block, without which the test would prove
  // nothing about extra bytes.
  QVERIFY(wire.size() > qsizetype(4 + length));

  Recorder window;
  KeyRelayServer server(&window);
  QSignalSpy refused(&server, &KeyRelayServer::refused);
  QVERIFY(server.start(keyRelaySocketPath()));
  QLocalSocket client;
  client.connectToServer(server.path());
  QVERIFY(client.waitForConnected(5000));
  // Three-byte pieces split even the length: the first holds three of its bytes, the second the
  // last one and two bytes of the block. The loop ends early if the server closes after the
  // complete block.
  for (qsizetype at = 0; at < wire.size() && client.state() == QLocalSocket::ConnectedState; at += 3) {
    client.write(wire.mid(at, 3));
    client.flush();
    // Gives the server a turn after each piece; otherwise the pieces could pile up and be read as
    // one.
    QTest::qWait(1);
  }
  QTRY_VERIFY_WITH_TIMEOUT(client.state() == QLocalSocket::UnconnectedState, 10000);
  // The block is delivered once; the bytes after it are no second block and no refusal.
  QCOMPARE(window.blocks.size(), 1);
  QCOMPARE(window.blocks.first(), wire.mid(4, qsizetype(length)));
  QCOMPARE(refused.count(), 0);
}

void TestKeyRelay::blockAtTheLimit_data() {
  QTest::addColumn<qint64>("size");
  QTest::addColumn<bool>("accepted");
  // Qt Test checks each value against the column's type at run time, so a plain 0, being an int,
  // would not fit this qint64 column.
  QTest::newRow("empty block") << qint64(0) << true;
  QTest::newRow("64 KiB") << kKeyRelayMaxBlock << true;
  QTest::newRow("64 KiB + 1") << kKeyRelayMaxBlock + 1 << false;
}

void TestKeyRelay::blockAtTheLimit() {
  QFETCH(qint64, size);
  QFETCH(bool, accepted);
  Recorder window;
  KeyRelayServer server(&window);
  QSignalSpy refused(&server, &KeyRelayServer::refused);
  QVERIFY(server.start(keyRelaySocketPath()));
  QLocalSocket client;
  client.connectToServer(server.path());
  QVERIFY(client.waitForConnected(5000));
  client.write(lengthOf(quint32(size)) + QByteArray(size, '7'));
  QTRY_VERIFY_WITH_TIMEOUT(client.state() == QLocalSocket::UnconnectedState, 10000);
  if (accepted) {
    QCOMPARE(window.blocks.size(), 1);
    QCOMPARE(window.blocks.first().size(), size);
    QCOMPARE(client.readAll(), lengthOf(0));  // the recorder's answer, 0
    QCOMPARE(refused.count(), 0);
  } else {
    QVERIFY(window.blocks.isEmpty());
    // A refused sender gets no reply bytes at all; the closed connection is its only sign.
    QCOMPARE(client.readAll(), QByteArray());
    QCOMPARE(refused.count(), 1);
    QVERIFY(refused.first().first().toString().contains(QStringLiteral("too long")));
  }
}

void TestKeyRelay::hugeClaimIsRefusedWithoutGrowth() {
  Recorder window;
  KeyRelayServer server(&window);
  QSignalSpy refused(&server, &KeyRelayServer::refused);
  QVERIFY(server.start(keyRelaySocketPath()));
  // Must be read before the client sends anything, as the growth is measured against it.
  const qint64 peakBefore = peakResidentKb();
  QVERIFY(peakBefore > 0);

  // Claims 100 MB and keeps sending for as long as the window reads.
  const quint32 claim = 100u * 1024 * 1024;
  QLocalSocket client;
  client.connectToServer(server.path());
  QVERIFY(client.waitForConnected(5000));
  client.write(lengthOf(claim));
  const QByteArray chunk(64 * 1024, 'x');
  qint64 sent = 0;
  QDeadlineTimer deadline(60000);
  while (client.state() == QLocalSocket::ConnectedState && sent < claim &&
         !deadline.hasExpired()) {
    // Sender and server share this process, so the client's own unsent data would count towards
    // the peak too. Writing only while less than one chunk is pending keeps that below 128 KiB.
    if (client.bytesToWrite() < chunk.size()) {
      client.write(chunk);
      sent += chunk.size();
    }
    // Moves both ends along: the client's writes and the server's reads depend on this one event
    // loop.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  QTRY_VERIFY_WITH_TIMEOUT(client.state() == QLocalSocket::UnconnectedState, 10000);
  // Under 16 of the claimed 100 MiB may have been handed over, which shows that the length alone
  // led to the refusal and not the data after it.
  QVERIFY2(sent < 16 * 1024 * 1024, qPrintable(QString::number(sent)));
  QVERIFY(window.blocks.isEmpty());
  QCOMPARE(refused.count(), 1);
  QVERIFY(refused.first().first().toString().contains(QStringLiteral("too long")));
  const qint64 growthKb = peakResidentKb() - peakBefore;
  // The bound is 32768 kB, against 102400 kB if the whole claim had been held in memory.
  QVERIFY2(growthKb < 32 * 1024, qPrintable(QString::number(growthKb)));

  // The window goes on serving.
  QLocalSocket next;
  next.connectToServer(server.path());
  QVERIFY(next.waitForConnected(5000));
  next.write(lengthOf(4) + "65_1");
  QTRY_COMPARE(window.blocks.size(), 1);
}

void TestKeyRelay::slowOrSilentClientIsDropped_data() {
  QTest::addColumn<QByteArray>("partial");
  QTest::newRow("silent") << QByteArray();
  // The explicit size is needed: without it the text would end at its first zero byte and the row
  // would equal "silent".
  QTest::newRow("half a length") << QByteArray("\0\0", 2);
  // Promises ten bytes and sends three, so the server has a valid length but never a complete
  // block.
  QTest::newRow("half a block") << (lengthOf(10) + "65_");
}

void TestKeyRelay::slowOrSilentClientIsDropped() {
  QFETCH(QByteArray, partial);
  Recorder window;
  KeyRelayServer server(&window);
  // A short limit, set before start, so that each row runs out well within the 10 second wait
  // below.
  server.setConnectionTimeout(200);
  QSignalSpy refused(&server, &KeyRelayServer::refused);
  QVERIFY(server.start(keyRelaySocketPath()));
  QLocalSocket client;
  client.connectToServer(server.path());
  QVERIFY(client.waitForConnected(5000));
  if (!partial.isEmpty()) client.write(partial);
  QTRY_VERIFY_WITH_TIMEOUT(client.state() == QLocalSocket::UnconnectedState, 10000);
  QVERIFY(window.blocks.isEmpty());
  QCOMPARE(client.readAll(), QByteArray());
  QCOMPARE(refused.count(), 1);
  QVERIFY(refused.first().first().toString().contains(QStringLiteral("in time")));
}

void TestKeyRelay::connectionsAtOnceAreBounded() {
  Recorder window;
  KeyRelayServer server(&window);
  QSignalSpy refused(&server, &KeyRelayServer::refused);
  QVERIFY(server.start(keyRelaySocketPath()));
  std::vector<std::unique_ptr<QLocalSocket>> idle;
  // Takes up every allowed connection without sending a byte. These clients must not reach the
  // connection timeout while the test runs, since that emits refused as well and would upset the
  // exact counts.
  for (int i = 0; i < kKeyRelayMaxConnections; ++i) {
    idle.push_back(std::make_unique<QLocalSocket>());
    idle.back()->connectToServer(server.path());
    QVERIFY(idle.back()->waitForConnected(5000));
  }
  // waitForConnected can succeed before the server's code has seen the connection, so the server
  // gets time to take them all before the count is checked.
  QTest::qWait(50);
  QCOMPARE(refused.count(), 0);
  QLocalSocket extra;
  extra.connectToServer(server.path());
  // Even the one too many connects at first; the refusal shows as a close afterwards.
  QVERIFY(extra.waitForConnected(5000));
  QTRY_VERIFY_WITH_TIMEOUT(extra.state() == QLocalSocket::UnconnectedState, 10000);
  QCOMPARE(refused.count(), 1);
  QVERIFY(refused.first().first().toString().contains(QStringLiteral("too many")));

  // Once one idle sender leaves, a new one is served.
  idle.front()->abort();
  // Waiting for the second refusal proves that the server has noticed the free place. A connect
  // made sooner could still be turned away as one too many.
  QTRY_COMPARE(refused.count(), 2);  // its close before a complete block
  QLocalSocket next;
  next.connectToServer(server.path());
  QVERIFY(next.waitForConnected(5000));
  next.write(lengthOf(4) + "65_1");
  QTRY_COMPARE(window.blocks.size(), 1);
}

void TestKeyRelay::secondServerLeavesFirstAlone() {
  const QString path = keyRelaySocketPath();
  Recorder first, second;
  KeyRelayServer a(&first), b(&second);
  QVERIFY(a.start(path));
  // The failed start must leave the first server's socket and lock alone, and b must remain
  // usable, as it is started again below.
  QVERIFY(!b.start(path));
  QVERIFY(!b.isListening());
  // Told as another window's, in Japanese.
  QVERIFY(b.anotherServes());
  QVERIFY2(b.errorText().startsWith(QStringLiteral("別のペルノアのウィンドウがキーを受けています")),
           qPrintable(b.errorText()));
  QVERIFY(a.isListening());
  QVERIFY(QFileInfo::exists(path));
  Run r = runSendKey({QStringLiteral("65_1")});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(first.blocks.size(), 1);
  QVERIFY(second.blocks.isEmpty());

  // When the first one ends, its socket and lock go, and the next program can serve.
  a.stop();
  // Both files have to go: b listens on the same path and is started right after this.
  QVERIFY(!QFileInfo::exists(path));
  QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock")));
  QVERIFY(b.start(path));
  r = runSendKey({QStringLiteral("65_1")});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(second.blocks.size(), 1);
}

void TestKeyRelay::staleSocketIsReplacedLiveOneIsNot() {
  const QString path = keyRelaySocketPath();
  {
    QVERIFY(makeStaleSocket(path));
    Recorder window;
    KeyRelayServer server(&window);
    QVERIFY2(server.start(path), qPrintable(server.errorText()));
    QCOMPARE(runSendKey({QStringLiteral("1_0")}).exitCode, 0);
    QCOMPARE(window.blocks.size(), 1);
  }
  // The inner scope destroyed the server without a call to stop(), so this shows that destruction
  // cleans up too.
  QVERIFY(!QFileInfo::exists(path));

  // A live server that holds no lock (some other program) is never removed or replaced.
  QLocalServer other;
  QVERIFY(other.listen(path));
  Recorder window;
  KeyRelayServer server(&window);
  QVERIFY(!server.start(path));
  QVERIFY(other.isListening());
  QLocalSocket client;
  // isListening only reports the object's own state. Connecting shows that the path still leads to
  // a listening socket.
  client.connectToServer(path);
  QVERIFY(client.waitForConnected(5000));
  QTRY_VERIFY(other.hasPendingConnections());
  // Closing a QLocalServer also removes its socket file, which frees the shared path.
  other.close();
}

void TestKeyRelay::socketIsOwnerOnly() {
  Recorder window;
  KeyRelayServer server(&window);
  QVERIFY(server.start(keyRelaySocketPath()));
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(server.path()).constData(), &st), 0);
  QVERIFY(S_ISSOCK(st.st_mode));
  QCOMPARE(st.st_uid, ::geteuid());
  // The mask keeps the group and other bits: 0600 gives 0, while 0755 would give 055 and fail.
  QCOMPARE(int(st.st_mode & 0077), 0);
}

// The sender runs as "nobody" against a socket of this (root) user. The socket sits in a folder
// anyone may pass through, so only the socket's own permissions stand in the way; a link in
// nobody's runtime folder leads the sending command to it.
void TestKeyRelay::otherUserCannotRelay() {
  if (::geteuid() != 0) QSKIP("needs root to run a sender as another user");
  const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
  if (setpriv.isEmpty()) QSKIP("setpriv is not installed");

  QTemporaryDir base;
  QVERIFY(base.isValid());
  // QTemporaryDir makes a folder only its owner can enter. Left so, nobody would be stopped there
  // and the socket's permissions would go untested.
  QVERIFY(QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner | QFile::ReadOther |
                                                 QFile::ExeOther | QFile::ReadGroup |
                                                 QFile::ExeGroup));
  const QString serverDir = base.filePath(QStringLiteral("srv"));
  const QString nobodyRun = base.filePath(QStringLiteral("run-nobody"));
  QVERIFY(QDir().mkdir(serverDir));
  QVERIFY(QDir().mkdir(nobodyRun));
  // Set outright because mkdir's result depends on the umask.
  QCOMPARE(::chmod(QFile::encodeName(serverDir).constData(), 0755), 0);
  // The 0700 folder must belong to the account the sender runs as, or the command couldn't follow
  // the link inside it.
  QCOMPARE(::chown(QFile::encodeName(nobodyRun).constData(), 65534, 65534), 0);
  QCOMPARE(::chmod(QFile::encodeName(nobodyRun).constData(), 0700), 0);
  const QString socketPath = serverDir + QStringLiteral("/jxtally.keyrelay");
  // The link dangles until the server starts. The server is given the real path, so it creates its
  // socket there and leaves the link alone.
  QVERIFY(QFile::link(socketPath, nobodyRun + QStringLiteral("/jxtally.keyrelay")));

  Recorder window;
  KeyRelayServer server(&window);
  QSignalSpy refused(&server, &KeyRelayServer::refused);
  QVERIFY(server.start(socketPath));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), nobodyRun);
  env.insert(QStringLiteral("HOME"), nobodyRun);
  // Clearing the groups matters because root's extra groups would otherwise stay with the sender
  // and could grant access through group permissions.
  const QStringList asNobody = {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                QStringLiteral("--clear-groups"), QStringLiteral(JX_SENDKEY_PATH),
                                QStringLiteral("65_1")};

  // The socket is the owner's only: nobody's connect is denied by its permissions.
  Run r = runCommand(setpriv, asNobody, env);
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 3);
  QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("権限がありません")), r.err);
  QVERIFY(window.blocks.isEmpty());

  // Opened to everyone, the connect succeeds, and the window refuses the other user itself.
  QCOMPARE(::chmod(QFile::encodeName(socketPath).constData(), 0777), 0);
  r = runCommand(setpriv, asNobody, env);
  // Same exit code as the denied connect, so the message is what tells the two cases apart.
  QCOMPARE(r.exitCode, 3);
  QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("受け取りませんでした")), r.err);
  QVERIFY(window.blocks.isEmpty());
  // One, not two: the first attempt was stopped at the connect and never reached the server.
  QCOMPARE(refused.count(), 1);
  QVERIFY(refused.first().first().toString().contains(QStringLiteral("another user")));

  // The owner, through the same link, is served.
  QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
  own.insert(QStringLiteral("XDG_RUNTIME_DIR"), serverDir);
  // Shuts nobody out of the folder, so it has to come after both runs as nobody.
  QCOMPARE(::chmod(QFile::encodeName(serverDir).constData(), 0700), 0);
  r = runSendKey({QStringLiteral("65_1")}, own);
  QCOMPARE(r.exitCode, 0);
  // The single block is the owner's, which confirms again that neither earlier attempt got
  // through.
  QCOMPARE(window.blocks, QList<QByteArray>{"65_1"});
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the definition.
QTEST_MAIN(TestKeyRelay)
#include "tst_keyrelay.moc"

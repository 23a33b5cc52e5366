#pragma once
// The ledger tests' side of the private database server (tests/pg/pg.cmake): a database of a
// test's own on the shared server, and servers of a test's own that it halts and resumes.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

namespace jx::test {

inline bool haveTestDatabaseServer() {
  return qEnvironmentVariableIsSet("JX_PG_SOCKET") && qEnvironmentVariableIsSet("JX_PG_FIXTURE");
}

inline const char* kPgPassword = "jx-test-secret";

// The connection line of database `db` on the server whose socket folder is `socket`.
inline QString pgLine(const QString& socket, const QString& db) {
  return QStringLiteral("postgresql://jxtally:%1@/%2?host=%3").arg(QLatin1String(kPgPassword), db, socket);
}

// Runs SQL as the administrator on the server of `socket`; the psql output, or a null text on
// failure.
inline QString pgAdmin(const QString& socket, const QString& sql,
                       const QString& db = QStringLiteral("postgres")) {
  QProcess p;
  p.start(QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-v"),
                                   QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socket,
                                   QStringLiteral("-U"), QStringLiteral("jxadmin"), QStringLiteral("-d"), db,
                                   QStringLiteral("-c"), sql});
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    qWarning("psql: %s", p.readAllStandardError().constData());
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QStringLiteral("");
}

// A new empty database owned by the role jxtally on the shared test server; its line.
inline QString freshPgDatabase(const QString& socket = qEnvironmentVariable("JX_PG_SOCKET")) {
  const QString name = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
  if (pgAdmin(socket, QStringLiteral("CREATE DATABASE %1 OWNER jxtally").arg(name)).isNull()) return {};
  return pgLine(socket, name);
}

// A server of the test's own, in a temporary folder: started, halted and resumed through the
// fixture's script, stopped (by its process id) and removed with the object.
class OwnPgServer {
 public:
  OwnPgServer() : dir_(QStringLiteral("/tmp/jxpg-own-XXXXXX")) {
    dir_.setAutoRemove(false);  // the script removes it
    started_ = script(QStringLiteral("start"));
  }
  ~OwnPgServer() { script(QStringLiteral("stop")); }
  bool started() const { return started_; }
  QString socket() const { return dir_.path() + QStringLiteral("/sock"); }
  QString line() const { return pgLine(socket(), QStringLiteral("jxledger")); }
  bool halt() { return script(QStringLiteral("halt")); }
  bool resume() { return script(QStringLiteral("resume")); }

 private:
  bool script(const QString& verb) {
    QProcess p;
    p.start(QStringLiteral("bash"), {qEnvironmentVariable("JX_PG_FIXTURE"), verb, dir_.path()});
    if (!p.waitForFinished(60000)) return false;
    if (p.exitCode() != 0) qWarning("%s", p.readAllStandardError().constData());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  QTemporaryDir dir_;
  bool started_ = false;
};

}  // namespace jx::test

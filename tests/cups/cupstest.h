#pragma once
// The printing tests' side of the test print service (tests/cups/cups.cmake): its queues, and
// the PDFs that cups-pdf writes for their jobs.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

namespace jx::test {

// The test queues, in the print service's order; empty when the test runs without the service.
inline QStringList cupsQueues() {
  return qEnvironmentVariable("JX_CUPS_QUEUES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

inline bool haveTestPrintService() {
  return !cupsQueues().isEmpty() && qEnvironmentVariableIsSet("CUPS_SERVER") &&
         qEnvironmentVariableIsSet("JX_CUPS_OUT");
}

// Folder where cups-pdf writes the jobs of a queue.
inline QString cupsOutputDir(const QString& queue) {
  return qEnvironmentVariable("JX_CUPS_OUT") + QLatin1Char('/') + queue;
}

// The file name cups-pdf gives a job of this title.
inline QString cupsPdfFileName(const QString& title) {
  QString name = title;
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  return name + QStringLiteral(".pdf");
}

// A job title no other test program uses: give each job its own.
inline QString uniqueJobTitle(const QString& what) {
  static int n = 0;
  return QStringLiteral("%1-%2-%3").arg(what).arg(QCoreApplication::applicationPid()).arg(++n);
}

// Waits until the job titled `title` has come out of `queue` as a complete PDF and returns its
// path; empty when it has not come within the time.
inline QString waitForCupsPdf(const QString& queue, const QString& title, int timeoutMs = 60000) {
  const QString path = cupsOutputDir(queue) + QLatin1Char('/') + cupsPdfFileName(title);
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (QFileInfo::exists(path)) {
      // The backend writes the file while the job runs: complete once poppler can read it.
      QProcess info;
      info.start(QStringLiteral("pdfinfo"), {path});
      if (info.waitForFinished(10000) && info.exitStatus() == QProcess::NormalExit &&
          info.exitCode() == 0)
        return path;
    }
    QThread::msleep(100);
  }
  return {};
}

// Runs a poppler tool (pdftotext, pdfinfo...) and returns its standard output.
inline QString runTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace jx::test

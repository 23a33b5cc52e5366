#pragma once
// The real program copied onto a file system of the test's own (a small tmpfs), so that the
// layouts folder it keeps at the root of its file system is the test's, run as a user whose
// folders are the test's too.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace jx::test {

class ProgramOnOwnFs {
 public:
  ProgramOnOwnFs();
  ~ProgramOnOwnFs();
  ProgramOnOwnFs(const ProgramOnOwnFs&) = delete;
  ProgramOnOwnFs& operator=(const ProgramOnOwnFs&) = delete;

  // False when no file system of the test's own can be mounted (not root).
  bool ready() const { return mounted_; }
  QString root() const { return root_; }                      // the mount point
  QString program() const { return root_ + "/jxtally"; }
  QString layouts() const { return root_ + "/ペルノア_Data/"; }  // the layouts folder
  QString home() const { return dir_.filePath("home"); }    // HOME, configuration, data
  // A folder on the program's file system for the test's files.
  QString work(const QString& rel) const;

  // The environment of a run: the test's own, with HOME and the XDG folders in home().
  QProcessEnvironment environment() const;

  struct Result {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out, err;
  };
  // Runs the program to its end (at most a minute). `child` runs in the child before the
  // program starts (closing a stream, another stderr).
  Result run(const QStringList& args, const QProcessEnvironment& env,
             std::function<void()> child = nullptr) const;
  Result run(const QStringList& args) const { return run(args, environment()); }

 private:
  QTemporaryDir dir_;
  QString root_;
  bool mounted_ = false;
};

}  // namespace jx::test

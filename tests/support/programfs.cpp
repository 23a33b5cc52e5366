/*
 * Mounts a tmpfs inside a temporary folder, copies the program there and runs it as a child
 * process with its output collected. The constructor does all the setup, and the other methods
 * build their paths from root_ and dir_. Check ready() before run(), because without the mount no
 * program is copied.
 */
#include "support/programfs.h"

#include <QDir>
#include <QFile>

namespace jx::test {

ProgramOnOwnFs::ProgramOnOwnFs() {
  // Other users may pass through to the program and its folders.
  QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  root_ = dir_.filePath("fs");
  QDir().mkpath(root_);
  QDir().mkpath(dir_.filePath("home/.config"));
  QDir().mkpath(dir_.filePath("home/.local/share"));
  // On failure mounted_ stays false, so the destructor does not unmount. Mode 1777 lets any user
  // create files there, as in /tmp.
  if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=512m,mode=1777", "tmpfs", root_}) != 0) return;
  mounted_ = true;
  QFile::copy(JX_PROGRAM_PATH, program());
  QDir().mkpath(layouts());
}

ProgramOnOwnFs::~ProgramOnOwnFs() {
  // This body runs before dir_ is destroyed, so the mount is gone when the temporary folder is
  // deleted.
  if (mounted_) QProcess::execute("umount", {root_});
}

QString ProgramOnOwnFs::work(const QString& rel) const {
  const QString path = root_ + "/work/" + rel;
  QDir().mkpath(path);
  return path;
}

QProcessEnvironment ProgramOnOwnFs::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home());
  env.insert("XDG_CONFIG_HOME", home() + "/.config");
  env.insert("XDG_DATA_HOME", home() + "/.local/share");
  return env;
}

ProgramOnOwnFs::Result ProgramOnOwnFs::run(const QStringList& args, const QProcessEnvironment& env,
                                           std::function<void()> child) const {
  QProcess p;
  p.setProcessEnvironment(env);
  if (child) p.setChildProcessModifier(child);
  p.start(program(), args);
  Result r;
  r.finished = p.waitForFinished(60000);
  if (!r.finished) {
    // The killed process is waited for so that its status and output can be read; r.finished stays
    // false to tell a timeout from a normal end.
    p.kill();
    p.waitForFinished();
  }
  r.status = p.exitStatus();
  r.code = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

}  // namespace jx::test

/*
 * Creates the folders first, then points each StartupEnv path at them.
 */
#include "support/tempenv.h"

#include <QDir>

namespace jx::test {

TempEnv::TempEnv() {
  QDir d(dir.path());
  d.mkpath("root/apps/Tools");
  d.mkpath("home/.config");
  d.mkpath("home/.local/share");
  env.programDir = dir.filePath("root/apps/Tools");
  // filePath() adds no trailing slash, so it is appended here.
  env.driveRoot = dir.filePath("root") + "/";
  env.configDir = dir.filePath("home/.config");
  env.dataDir = dir.filePath("home/.local/share");
}

}  // namespace jx::test

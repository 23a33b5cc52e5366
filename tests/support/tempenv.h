#pragma once
// A start-up environment of temporary folders: program folder, its "drive root", and the
// user's configuration and data folders.
#include "app/form1.h"

#include <QTemporaryDir>

namespace jx::test {

struct TempEnv {
  QTemporaryDir dir;
  StartupEnv env;
  TempEnv();
  QString path(const QString& rel) const { return dir.filePath(rel); }
};

}  // namespace jx::test

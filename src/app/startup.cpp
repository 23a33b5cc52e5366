#include "app/startup.h"

#include <QFont>

#include "app/form1.h"
#include "common/cp932.h"
#include "common/ownfile.h"
#include "common/textitems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTranslator>

#include <unistd.h>

namespace jx {

QString versionCaption(int major, int minor) {
  return QStringLiteral("Ver. %1.%2     ").arg(major).arg(minor, 2, 10, QLatin1Char('0'));
}

std::optional<QString> redirectItem(const QByteArray& fileBytes) {
  QStringList items = readItems(decodeCp932(fileBytes), 1);
  if (items.isEmpty()) return std::nullopt;
  return items.first();
}

QString layoutsRoot(const QString& driveRoot, const std::optional<QString>& item,
                    const std::function<bool(const QString&)>& exists) {
  if (item && !item->isEmpty() && exists(*item)) return *item;
  return driveRoot;
}

QString layoutDataName() { return QStringLiteral("ペルノア_Data"); }

QString layoutFolderFor(const QString& root, QChar sep) { return root + layoutDataName() + sep; }

bool isGenericProgramFolderName(const QString& name) {
  static const QStringList generic = {QStringLiteral("bin"),     QStringLiteral("sbin"),
                                      QStringLiteral("libexec"), QStringLiteral("games"),
                                      QStringLiteral("lib"),     QStringLiteral("src"),
                                      QStringLiteral("build")};
  return generic.contains(name, Qt::CaseInsensitive);
}

QString userSettingsFolderFor(const QString& appData, const QString& programDir, QChar sep) {
  qsizetype last = programDir.lastIndexOf(sep);
  const QString tail = last >= 0 ? programDir.mid(last) : QString(sep) + programDir;
  // "/usr/bin" would give every program in it one folder "bin": the program's own name instead.
  if (isGenericProgramFolderName(tail.mid(1))) return appData + sep + QStringLiteral("jxtally");
  return appData + tail;
}

QString manualPathFor(const QString& programDir, QChar sep) {
  return programDir + sep + QStringLiteral("jxtally.htm");
}

QUrl manualUrlFor(const QString& manualPath) {
  // A leading "//" would make the file URL's first component a host name.
  QString path = manualPath;
  while (path.startsWith(QStringLiteral("//"))) path.remove(0, 1);
  return QUrl::fromLocalFile(path);
}

QString driveRootOf(const QString& programDir) {
  QStorageInfo info(programDir);
  QString root = info.isValid() ? info.rootPath() : QStringLiteral("/");
  if (!root.endsWith(u'/')) root += u'/';
  return root;
}

StartupEnv systemStartupEnv() {
  StartupEnv env;
  env.programDir = QCoreApplication::applicationDirPath();
  env.driveRoot = driveRootOf(env.programDir);
  env.configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  env.dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  if (!name.isEmpty()) env.programName = name;
  return env;
}

bool installQtTranslations() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  static QTranslator* translator = nullptr;
  if (translator) return true;
  auto* t = new QTranslator(app);
  if (!t->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  translator = t;
  QObject::connect(app, &QObject::destroyed, [] { translator = nullptr; });
  return true;
}

QString resolveLayoutsRoot(const StartupEnv& env) {
  const QString path = env.driveRoot + QLatin1String(kRedirectFileName);
  QFileInfo fi(path);
  // Only an ordinary, visible file counts; an unreadable one is as if absent.
  if (!fi.isFile() || fi.fileName().startsWith(u'.')) return env.driveRoot;
  std::optional<QByteArray> bytes = readFileBytes(path, kRedirectReadLimit);
  if (!bytes) return env.driveRoot;
  // A relative item would depend on the working folder: only absolute paths are taken.
  return layoutsRoot(env.driveRoot, redirectItem(*bytes),
                     [](const QString& p) { return QDir::isAbsolutePath(p) && QFileInfo::exists(p); });
}

QString ResolveUserSettingsFolder(const StartupEnv& env) {
  QString folder = userSettingsFolderFor(env.configDir, env.programDir, u'/');
  if (!QFileInfo::exists(folder)) {
    QDir().mkpath(env.configDir);
    QDir().mkdir(folder);
    // An earlier version kept the settings in the generic folder's name ("bin", "src"): the
    // printer choice and the adjustments move over once.
    const qsizetype last = env.programDir.lastIndexOf(u'/');
    const QString old = env.configDir + env.programDir.mid(last);
    if (last >= 0 && old != folder && isGenericProgramFolderName(env.programDir.mid(last + 1))) {
      for (const QString& name : {QStringLiteral("jxprt") + env.programName,
                                  env.programName + QStringLiteral("-adjustments.txt")}) {
        const QFileInfo from(old + u'/' + name);
        if (from.isFile() && !from.isSymLink()) QFile::copy(from.filePath(), folder + u'/' + name);
      }
    }
  }
  removeStaleTempFiles(folder);  // what a save killed before its rename left
  return folder;
}

namespace {
// A folder this user can list and save into. One that only its owner can write (a folder that
// a run as root made, a read-only medium) would leave every other user with no layouts.
bool writableFolder(const QString& path) {
  return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

bool folderToUse(const QString& folder, bool mayCreate) {
  const QString path = folder.endsWith(u'/') ? folder.chopped(1) : folder;
  QFileInfo fi(path);
  if (fi.isDir()) return writableFolder(path);
  if (fi.exists() || fi.isSymLink() || !mayCreate) return false;  // something else stands there
  return (QDir().mkdir(path) || QFileInfo(path).isDir()) && writableFolder(path);
}

QString withSlash(const QString& path) { return path.endsWith(u'/') ? path : path + u'/'; }
}  // namespace

QString makeLayoutFolder(const StartupEnv& env, const QString& root) {
  QString folder = layoutFolderFor(root, u'/');
  // Right in the system's root a folder is never made: a run as root would make one that no
  // one else can write. An administrator makes a shared one there (see the manual).
  const bool systemRoot = QDir::cleanPath(root) == QDir::cleanPath(env.systemRoot);
  if (!folderToUse(folder, !systemRoot)) {
    QDir().mkpath(env.dataDir);
    folder = layoutFolderFor(withSlash(env.dataDir), u'/');
    folderToUse(folder, true);
  }
  removeStaleLayoutTempFiles(folder);  // what saves cut short left, its companion folders too
  return folder;
}

void installFontSubstitutions() {
  static bool done = false;
  if (done) return;
  done = true;
  QFont::insertSubstitution(kGothicFamily, QStringLiteral("IPAGothic"));
  QFont::insertSubstitution(kPGothicFamily, QStringLiteral("IPAPGothic"));
}

}  // namespace jx

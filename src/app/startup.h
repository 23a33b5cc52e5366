#pragma once
// Where layouts and per-user settings are kept. The rules are plain functions of strings, the
// separator and the drive root, so they hold for "D:\Apps\Tools" as for "/opt/tools".
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace jx {

// Where the program finds itself and the user's folders. main() fills it from the system;
// tests give temporary folders.
struct StartupEnv {
  QString programDir;   // folder of the program file, no trailing "/" unless it is "/"
  QString driveRoot;    // mount point of the filesystem holding programDir, ending in "/"
  QString configDir;    // the user's configuration folder (stands in for Application Data)
  QString dataDir;      // the user's data folder: layouts root when driveRoot cannot be written
  QString programName = QStringLiteral("jxtally");  // program file name without extension
  bool keyRelay = true;  // serve the key relay socket (the command line does not)
  // The root of the system's root file system: no layouts folder is ever created right in it.
  QString systemRoot = QStringLiteral("/");
};


inline constexpr const char* kRedirectFileName = "jxpath.txt";
inline constexpr qint64 kRedirectReadLimit = 64 * 1024;

// "Ver. 4.02     ": major, ".", minor with at least two digits, five blanks.
QString versionCaption(int major, int minor);

// The first item of the redirect file's bytes (CP932), if it has one.
std::optional<QString> redirectItem(const QByteArray& fileBytes);

// The layouts root: the redirect item when it names something that exists, else the drive root.
QString layoutsRoot(const QString& driveRoot, const std::optional<QString>& item,
                    const std::function<bool(const QString&)>& exists);

// Layouts root + "ペルノア_Data" + separator.
QString layoutFolderFor(const QString& root, QChar sep);
QString layoutDataName();

// Application Data + everything from the last separator of the program folder on. A program
// folder of a generic name (bin, sbin, libexec, games, lib, a build's src or build) gives no
// name of the program's own: its settings folder is then "jxtally".
QString userSettingsFolderFor(const QString& appData, const QString& programDir, QChar sep);
bool isGenericProgramFolderName(const QString& name);

// Program folder + separator + "jxtally.htm", unchanged (a drive root gives two separators).
QString manualPathFor(const QString& programDir, QChar sep);
// The file URL the desktop's handler is given for that path ("//jxtally.htm" is the file
// /jxtally.htm, not a host named jxtally.htm).
QUrl manualUrlFor(const QString& manualPath);

// The program's own values on this system: the mount point holding the folder, with "/".
QString driveRootOf(const QString& programDir);
StartupEnv systemStartupEnv();

// Qt's own texts in Japanese (standard buttons はい / いいえ, the text boxes' context menu):
// loads qtbase_ja.qm from Qt's translations folder into the application, once. False when
// there is no application or the translation is not installed.
bool installQtTranslations();

// The Windows font names of the window's texts (and of layouts written there), mapped once to
// the installed IPA fonts.
inline const QString kGothicFamily = QStringLiteral("ＭＳ ゴシック");
inline const QString kPGothicFamily = QStringLiteral("ＭＳ Ｐゴシック");
void installFontSubstitutions();

// Start-up's file steps on Linux. Each falls back rather than fail: the program always starts.
QString resolveLayoutsRoot(const StartupEnv& env);
QString ResolveUserSettingsFolder(const StartupEnv& env);
// Uses the layouts folder at the root when this user can write into it (a folder shared by an
// administrator for everyone), creates a missing one there except right in the system's root
// (env.systemRoot), and otherwise uses the layouts folder in the user's own data folder.
// Removes what saves cut short left in it. Returns LayoutFolder.
QString makeLayoutFolder(const StartupEnv& env, const QString& root);

}  // namespace jx

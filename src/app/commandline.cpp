#include "app/commandline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <cstdio>
#include <limits>
#include <span>

#include "app/adjustments.h"
#include "app/commandsession.h"
#include "app/messageboxes.h"
#include "app/startup.h"
#include "common/boxtext.h"
#include "common/japanesereason.h"
#include "common/numtext.h"
#include "common/stopsignal.h"
#include "files/filepanel.h"
#include "files/layoutfile.h"
#include "files/layoutnames.h"
#include "layout/imposepanel.h"
#include "layout/numbertext.h"
#include "ledger/historycommand.h"
#include "ledger/runrecorder.h"
#include "printing/printjobs.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printplan.h"
#include "printing/printrun.h"
#include "printing/printservice.h"
#include "printing/qtprinterdevice.h"
#include "printing/runinputs.h"
#include "layout/imposition.h"
#include "files/extensionfile.h"

namespace jx {

namespace {

// What an option's value must be: the texts the window's box for it takes as a whole, so a
// value never means something other than it reads ("1.5" sheets, "abc" mm).
using ValueCheck = bool (*)(const QString&);

// A whole number written in digits, an optional sign first, within [low, high] and at most
// `room` characters (the box's length).
bool wholeNumber(const QString& v, qint64 low, qint64 high, int room) {
  static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]{1,18}$"));
  if (v.size() > room || !re.match(v).hasMatch()) return false;
  const qint64 n = v.toLongLong();
  return n >= low && n <= high;
}

bool startValue(const QString& v) { return wholeNumber(v, -99999999, 999999999, kStartBoxMaxLength); }
bool stepValue(const QString& v) {
  return wholeNumber(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), 11);
}
bool sheetsValue(const QString& v) {
  return wholeNumber(v, 1, std::numeric_limits<qint32>::max(), 11);
}
// Millimetres as the adjustment boxes hold them: a number of at most three characters.
bool adjustmentValue(const QString& v) {
  static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
  return v.size() <= kAdjustmentBoxMaxLength && re.match(v).hasMatch();
}
// One line of text, as every box holds it.
bool lineValue(const QString& v) { return singleLineText(v) == v; }
bool nameValue(const QString& v) { return !v.isEmpty() && lineValue(v); }
bool paperValue(const QString& v) {
  const QString o = v.toLower();
  return o == u"auto-1" || o == u"auto-2" || o == u"nosetting" || wholeNumber(v, 0, 32767, 5);
}
bool fileValue(const QString& v) { return !v.isEmpty() && !v.contains(QChar(0)); }
bool connectionValue(const QString& v) { return !v.trimmed().isEmpty(); }

// Options that take a value: where it goes, what it must be, and what it takes as told to the
// user. An option is added with a line.
struct ValueOption {
  const char* name;
  std::optional<QString> CommandLine::*field;
  ValueCheck check;
  const char* takes;
};
const ValueOption kValueOptions[] = {
    {"--start", &CommandLine::start, startValue, "-99999999 から 999999999 までの整数（9 文字まで）"},
    {"--step", &CommandLine::step, stepValue, "整数"},
    {"--sheets", &CommandLine::sheets, sheetsValue, "1 以上の整数"},
    {"--prefix", &CommandLine::prefix, lineValue, "改行などの制御文字を含まない文字列"},
    {"--printer", &CommandLine::printer, nameValue, "プリンタの名前"},
    {"--pdf", &CommandLine::pdf, fileValue, "ファイル名"},
    {"--paper", &CommandLine::paper, paperValue, "auto-1、auto-2、nosetting、または用紙コード（0 から 32767）"},
    {"--up", &CommandLine::up, adjustmentValue, "ミリ単位の数（3 文字まで、例 -1、1.5）"},
    {"--right", &CommandLine::right, adjustmentValue, "ミリ単位の数（3 文字まで、例 -1、1.5）"},
    // Read whole after the loop, so that a password in it is never repeated in a message.
    {"--ledger", &CommandLine::ledger, connectionValue, "接続の指定"},
};

// Options of --history and --reprint that take a value; no print options.
const ValueOption kHistoryValueOptions[] = {
    {"--layout", &CommandLine::historyLayout, nameValue, "レイアウトの名前"},
    {"--sheet-list", &CommandLine::sheetList, nameValue, "枚目の並び（例 3,17-19）"},
    {"--numbers", &CommandLine::numbers, nameValue, "番号の並び（例 105,871-875）"},
};

// Options of a run that take no value.
struct FlagOption {
  const char* name;
  bool CommandLine::*field;
};
const FlagOption kFlagOptions[] = {
    {"--force", &CommandLine::force},
    {"--allow-overlap", &CommandLine::allowOverlap},
    {"--no-ledger", &CommandLine::noLedger},
    {"--continue", &CommandLine::continueNumbering},
    {"--reprint-ok", &CommandLine::reprintOk},
    {"--queue-anyway", &CommandLine::queueAnyway},
    {"--wait", &CommandLine::wait},
};
// --history's flag.
const FlagOption kHistoryFlags[] = {
    {"--csv", &CommandLine::csv},
};

// Messages of the run go to standard error; a question is answered no.
class StreamBoxes : public MessageBoxes {
 public:
  explicit StreamBoxes(const CommandOutput& output) : output_(output) {}
  MsgAnswer show(QWidget*, const QString& text, MsgIcon, MsgButtons buttons,
                 const QString&) override {
    // A run stopped by a signal says only that it stopped.
    if (quiet || stopRequested()) return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
    shown = true;
    output_.err(text);
    return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
  }
  bool shown = false;
  bool quiet = false;  // what is said meanwhile does not concern this run

 private:
  const CommandOutput& output_;
};

// Puts the message boxes back however the run ends.
struct BoxesInPlace {
  explicit BoxesInPlace(MessageBoxes* boxes) { setMessageBoxes(boxes); }
  ~BoxesInPlace() { setMessageBoxes(nullptr); }
};

struct ProgressInPlace {
  explicit ProgressInPlace(RunProgress p) { setRunProgress(std::move(p)); }
  ~ProgressInPlace() { setRunProgress({}); }
};

// "[#######.............] 350 / 1000 枚" on one line, drawn over itself.
QString progressBar(qint32 done, qint32 total) {
  constexpr int kWidth = 30;
  const int filled = total > 0 ? int(qint64(done) * kWidth / total) : kWidth;
  return QStringLiteral("\r[%1%2] %3 / %4 枚")
      .arg(QString(filled, u'#'), QString(kWidth - filled, u'.'))
      .arg(done)
      .arg(total);
}

int fail(const CommandOutput& output, const QString& text) {
  output.err(text);
  return kExitFailed;
}

// Whether a file begins as a layout file does: its version line.
bool beginsAsLayout(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) && isLayoutFileBytes(f.read(kLayoutFileVersion.size() + 2));
}

bool sameFile(const QString& a, const QString& b) {
  struct stat sa {}, sb {};
  return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

QString pdfTargetRefusal(const QString& target, const QString& layoutPath, bool force) {
  const QFileInfo t(target);
  // The folder as it really is: links and ".." resolved. A missing one is told when the file
  // is made.
  const QString dir = QFileInfo(t.absolutePath()).canonicalFilePath();
  if (dir.isEmpty()) return {};
  const QString real = dir == u"/" ? u'/' + t.fileName() : dir + u'/' + t.fileName();
  const QString layout = QFileInfo(layoutPath).canonicalFilePath();
  if (real == layout || sameFile(real, layout))
    return QStringLiteral("PDFファイル「%1」は印刷するレイアウトそのものです。別のファイル名を指定してください。")
        .arg(target);
  // The layout's companion folder, or anything in it.
  const QString companion = layout + QStringLiteral(".files");
  if (real == companion || real.startsWith(companion + u'/'))
    return QStringLiteral("PDFファイル「%1」はレイアウト「%2」の設定を置くフォルダ「%3」の中です。"
                          "別の場所を指定してください。")
        .arg(target, QFileInfo(layout).fileName(), companion);
  const QFileInfo existing(real);
  // A device, a pipe or a socket is never replaced by a file (as root, /dev/null would be).
  if (existing.exists() && !existing.isFile() && !existing.isDir())
    return QStringLiteral("PDFファイル「%1」は通常のファイルではないため、置き換えられません。").arg(target);
  if (existing.isFile() && beginsAsLayout(real))
    return QStringLiteral("PDFファイル「%1」はレイアウトファイルです。別のファイル名を指定してください。")
        .arg(target);
  if (existing.exists() && !force && ::access(QFile::encodeName(real).constData(), W_OK) != 0)
    return QStringLiteral("PDFファイル「%1」は書き込みが禁止されています。置き換えるには --force を付けてください。")
        .arg(target);
  return {};
}

bool wantsCommandLine(const QStringList& args) { return !args.isEmpty(); }

int paperEntryIndex(const QComboBox* list, const QString& option) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return paperEntryIndex(entries, option);
}

// The paper-selection entry an option names: auto-1, auto-2, nosetting or a paper code.
int paperEntryIndex(const QStringList& entries, const QString& option) {
  const QString o = option.trimmed().toLower();
  if (o == u"auto-1") return kSelectionAuto1;
  if (o == u"auto-2") return kSelectionAuto2;
  if (o == u"nosetting") return kSelectionNoSetting;
  bool ok = false;
  const int code = o.toInt(&ok);
  if (!ok) return -1;
  for (int i = kSelectionFirstDriverPaper; i < entries.size(); ++i)
    if (driverPaperCode(entries[i]) == code) return i;
  return -1;
}

QString usageText() {
  return QStringLiteral(
      "使い方:\n"
      "  jxtally                         ウィンドウを開きます\n"
      "  jxtally ファイル                レイアウトファイルをウィンドウで開きます\n"
      "  jxtally --print レイアウト [オプション]\n"
      "                                  保存したレイアウトをウィンドウを出さずに印刷します\n"
      "                                  （レイアウトフォルダの中の名前、または「/」を含むパス）\n"
      "  jxtally --list-printers         プリンタの一覧\n"
      "  jxtally --list-layouts          保存したレイアウトの一覧\n"
      "  jxtally --set-ledger 接続       レイアウトフォルダの共有の印刷の記録を設定します\n"
      "                                  （postgresql://…、sqlite:/パス、または off）\n"
      "  jxtally --help                  この説明\n"
      "  jxtally --version               版数\n"
      "\n"
      "--print のオプション（省略するとレイアウトのとおり）:\n"
      "  --start N        開始番号\n"
      "  --step N         増減\n"
      "  --sheets N       枚数\n"
      "  --prefix 文字列  頭文字\n"
      "  --printer 名前   プリンタ（省略すると通常使うプリンタ）\n"
      "  --pdf ファイル   プリンタの代わりにPDFファイルに保存\n"
      "  --force          --pdf のファイルが書き込み禁止でも置き換える\n"
      "  --paper 用紙     用紙指定: auto-1、auto-2、nosetting、または用紙コード\n"
      "  --up MM          印刷位置調節 上(-)下(+)\n"
      "  --right MM       印刷位置調節 左(-)右(+)\n"
      "  --allow-overlap  番号・控え・バーコードが重なったり用紙からはみ出したりしても印刷\n"
      "  --continue       開始番号を印刷の記録から続ける（--start は記録がないときの開始番号）\n"
      "  --reprint-ok     印刷済みの番号でも確かめずに印刷する（再印刷として記録）\n"
      "  --ledger 接続    この印刷だけ使う記録: postgresql://… または sqlite:/パス\n"
      "  --no-ledger      記録せずに印刷する\n"
      "  --queue-anyway   停止中のプリンタでも送る（再開されるまで印刷サービスで待ちます）\n"
      "  --wait           印刷サービスでジョブが終わるまで待つ（中断・取消なら終了コード 1）\n"
      "\n"
      "  jxtally --history [--layout 名前] [--csv]\n"
      "                                  印刷の記録の一覧（新しい順。--csv はCSV、UTF-8）\n"
      "  jxtally --reprint 記録番号 [--sheet-list 枚目 | --numbers 番号] [印刷のオプション]\n"
      "                                  記録された印刷を、そのときのレイアウトで再印刷します\n"
      "                                  （--sheet-list 3,17-19 はその枚目を同じ番号で、\n"
      "                                  --numbers 105,871-875 は番号を１枚に１つずつ）\n"
      "                                  使えるオプション: --printer --pdf --paper --up --right\n"
      "                                  --ledger --queue-anyway --wait\n"
      "\n"
      "終了コード: 0 印刷しました、1 印刷できませんでした、2 使い方の誤り、\n"
      "            130 / 143 Ctrl-C（SIGINT）/ SIGTERM で中止しました\n");
}

std::optional<CommandLine> parseCommandLine(const QStringList& args, QString* error) {
  CommandLine cl;
  const auto wrong = [&](const QString& text) -> std::optional<CommandLine> {
    if (error) *error = text;
    return std::nullopt;
  };
  std::optional<CommandLine::Action> action;
  const auto setAction = [&](CommandLine::Action a) {
    if (action && *action != a) return false;
    action = a;
    return true;
  };
  for (int i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    std::optional<QString> inlineValue;
    if (arg.startsWith(u"--")) {
      const qsizetype eq = arg.indexOf(u'=');
      if (eq > 0) {
        inlineValue = arg.mid(eq + 1);
        arg = arg.left(eq);
      }
    }
    const auto value = [&]() -> std::optional<QString> {
      if (inlineValue) return inlineValue;
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    const auto flag = [&](CommandLine::Action a) {
      return !inlineValue && setAction(a);
    };
    if (arg == u"--help" || arg == u"-h") {
      if (!flag(CommandLine::Action::Help)) return wrong(QStringLiteral("%1 は他の指定と一緒に使えません").arg(arg));
      continue;
    }
    if (arg == u"--version") {
      if (!flag(CommandLine::Action::Version)) return wrong(QStringLiteral("%1 は他の指定と一緒に使えません").arg(arg));
      continue;
    }
    if (arg == u"--list-printers") {
      if (!flag(CommandLine::Action::ListPrinters)) return wrong(QStringLiteral("%1 は他の指定と一緒に使えません").arg(arg));
      continue;
    }
    if (arg == u"--list-layouts") {
      if (!flag(CommandLine::Action::ListLayouts)) return wrong(QStringLiteral("%1 は他の指定と一緒に使えません").arg(arg));
      continue;
    }
    if (arg == u"--set-ledger") {
      const std::optional<QString> v = value();
      if (!v || v->trimmed().isEmpty()) return wrong(QStringLiteral("--set-ledger には接続の指定を付けてください"));
      if (!setAction(CommandLine::Action::SetLedger) || cl.ledger)
        return wrong(QStringLiteral("--set-ledger は一度だけ、他の動作と別に指定してください"));
      cl.ledger = *v;
      continue;
    }
    if (arg == u"--history") {
      if (!flag(CommandLine::Action::History)) return wrong(QStringLiteral("%1 は他の動作と一緒に使えません").arg(arg));
      continue;
    }
    if (arg == u"--reprint") {
      const std::optional<QString> v = value();
      if (!v || v->isEmpty()) return wrong(QStringLiteral("--reprint には記録番号を付けてください"));
      if (!setAction(CommandLine::Action::Reprint) || cl.reprintRun)
        return wrong(QStringLiteral("--reprint は一度だけ、他の動作と別に指定してください"));
      cl.reprintRun = *v;
      continue;
    }
    if (arg == u"--print") {
      const std::optional<QString> v = value();
      if (!v || v->isEmpty()) return wrong(QStringLiteral("--print にはレイアウトの名前を付けてください"));
      if (!setAction(CommandLine::Action::Print) || !cl.layout.isEmpty())
        return wrong(QStringLiteral("--print は一度だけ、他の動作と別に指定してください"));
      cl.layout = *v;
      continue;
    }
    bool known = false;
    for (const FlagOption& o : kHistoryFlags) {
      if (arg != QLatin1String(o.name)) continue;
      known = true;
      if (inlineValue) return wrong(QStringLiteral("%1 には値を付けられません").arg(arg));
      if (cl.*o.field) return wrong(QStringLiteral("%1 が二度指定されています").arg(arg));
      cl.*o.field = true;
    }
    if (known) continue;
    for (const std::span<const ValueOption> table :
         {std::span<const ValueOption>(kHistoryValueOptions), std::span<const ValueOption>(kValueOptions)}) {
      for (const ValueOption& o : table) {
        if (arg != QLatin1String(o.name)) continue;
        known = true;
        const std::optional<QString> v = value();
        if (!v) return wrong(QStringLiteral("%1 には値を付けてください").arg(arg));
        if ((cl.*o.field).has_value()) return wrong(QStringLiteral("%1 が二度指定されています").arg(arg));
        if (!o.check(*v))
          return wrong(QStringLiteral("%1 の値「%2」は使えません。%3を指定してください")
                           .arg(arg, *v, QString::fromUtf8(o.takes)));
        cl.*o.field = *v;
        break;
      }
      if (known) break;
    }
    for (const FlagOption& o : kFlagOptions) {
      if (known || arg != QLatin1String(o.name)) continue;
      known = true;
      if (inlineValue) return wrong(QStringLiteral("%1 には値を付けられません").arg(arg));
      if (cl.*o.field) return wrong(QStringLiteral("%1 が二度指定されています").arg(arg));
      cl.*o.field = true;
    }
    if (!known) return wrong(QStringLiteral("知らない指定です: %1").arg(args[i]));
  }
  cl.action = action.value_or(CommandLine::Action::Help);
  bool printOptions = false;
  for (const ValueOption& o : kValueOptions) {
    // --set-ledger keeps its line where --ledger does; --history reads the ledger it names.
    if (o.field == &CommandLine::ledger &&
        (cl.action == CommandLine::Action::SetLedger || cl.action == CommandLine::Action::History))
      continue;
    printOptions = printOptions || (cl.*o.field).has_value();
  }
  for (const FlagOption& o : kFlagOptions) printOptions = printOptions || cl.*o.field;
  if (const std::optional<QString> wrongUse = historyOptionsWrong(cl)) return wrong(*wrongUse);
  if (printOptions && cl.action != CommandLine::Action::Print && cl.action != CommandLine::Action::Reprint)
    return wrong(QStringLiteral("印刷のオプションは --print と一緒に指定してください"));
  if (cl.printer && cl.pdf) return wrong(QStringLiteral("--printer と --pdf は一緒に使えません"));
  if (cl.printer && *cl.printer == kPdfPrinterName)
    return wrong(QStringLiteral("PDFファイルに保存するときは --pdf ファイル を指定してください"));
  if (cl.force && !cl.pdf) return wrong(QStringLiteral("--force は --pdf と一緒に指定してください"));
  if (cl.ledger && cl.noLedger) return wrong(QStringLiteral("--ledger と --no-ledger は一緒に使えません"));
  if (cl.noLedger && (cl.continueNumbering || cl.reprintOk))
    return wrong(QStringLiteral("--continue と --reprint-ok は記録を使います。--no-ledger とは一緒に使えません"));
  if (cl.ledger) {
    QString why;
    if (!parseLedgerConnection(*cl.ledger, &why)) return wrong(why);
  }
  if (!action) return wrong(QStringLiteral("何をするか指定してください"));
  return cl;
}

namespace {

// A layout given to --print: the folder holding it, its file name's bytes and its bytes.
struct FoundLayout {
  QString folder;  // ending in "/"
  QByteArray native;
  std::optional<QByteArray> bytes;
};

// A name is looked up as the list shows it (a Windows name in CP932 bytes shows as its text)
// and by its bytes; a path (holding "/") is taken by its bytes.
std::optional<FoundLayout> findLayout(const QString& layoutFolder, const CommandLine& cl) {
  const QByteArray given = cl.layoutBytes.isEmpty() ? QFile::encodeName(cl.layout) : cl.layoutBytes;
  if (given.contains('/')) {
    const QByteArray absolute =
        given.startsWith('/') ? given : QFile::encodeName(QDir::currentPath()) + '/' + given;
    const qsizetype slash = absolute.lastIndexOf('/');
    const QByteArray folderBytes = absolute.left(slash + 1);
    const QString folder = QFile::decodeName(folderBytes);
    if (QFile::encodeName(folder) != folderBytes) return std::nullopt;  // a folder name not UTF-8
    const QByteArray native = absolute.mid(slash + 1);
    struct stat st {};
    if (native.isEmpty() || ::stat(absolute.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FoundLayout f{folder, native, std::nullopt};
    QFile file;
    const int fd = ::open(absolute.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) f.bytes = file.read(kLayoutFileMaxBytes);
      else ::close(fd);
    }
    return f;
  }
  QByteArray native;
  for (const LayoutFileName& n : listLayoutFileNames(layoutFolder)) {
    if (n.native == given) {
      native = n.native;
      break;
    }
    if (native.isEmpty() && n.shown == cl.layout) native = n.native;
  }
  if (native.isEmpty()) return std::nullopt;
  return FoundLayout{layoutFolder, native, readLayoutBytes(layoutFolder, native, kLayoutFileMaxBytes)};
}

}  // namespace

int runCommandLine(const CommandLine& cl, const StartupEnv& envIn, const CommandOutput& output,
                   std::unique_ptr<PrinterDevice> printer) {
  switch (cl.action) {
    case CommandLine::Action::Help:
      output.out(usageText());
      return kExitOk;
    case CommandLine::Action::Version:
      output.out(QStringLiteral("ペルノア (jxtally) %1.%2.%3")
                     .arg(JX_VERSION_MAJOR)
                     .arg(JX_VERSION_MINOR)
                     .arg(JX_VERSION_PATCH));
      return kExitOk;
    default: break;
  }

  StreamBoxes boxes(output);
  BoxesInPlace boxesInPlace(&boxes);

  if (cl.action == CommandLine::Action::ListPrinters) {
    if (printer) {
      const QString current = printer->deviceName();
      for (const QString& name : printer->printerNames())
        output.out(name == current ? name + QStringLiteral("\t（通常使うプリンタ）") : name);
      return kExitOk;
    }
    // Asked of the print service itself, so that a service that cannot be asked is told
    // rather than shown as an empty list.
    ServiceError error;
    const std::optional<ServicePrinters> listed = servicePrinters(&error);
    if (!listed) return fail(output, QStringLiteral("プリンタの一覧を読めませんでした。\n") + error.text);
    for (const QString& name : listed->names)
      output.out(name == listed->defaultName ? name + QStringLiteral("\t（通常使うプリンタ）") : name);
    if (listed->names.isEmpty()) output.err(QStringLiteral("印刷サービスにプリンタはありません"));
    return kExitOk;
  }

  if (!printer) {
    QtPrinterOptions options;
    // The job carries the layout's name at the print service.
    options.documentName = QFileInfo(cl.layout).fileName();
    if (cl.pdf || cl.action == CommandLine::Action::ListLayouts || cl.action == CommandLine::Action::History ||
        cl.action == CommandLine::Action::SetLedger) {
      // Nothing here needs the print service: it is not asked at all. The collection is then
      // only the entry "PDFファイルに保存", which writes the file.
      options.outputPdf = QStringLiteral("/dev/null");
      options.pdfPrinterName = kPdfPrinterName;
    } else {
      // A service that cannot be reached is told as itself, before anything else is tried.
      ServiceError error;
      if (!servicePrinters(&error))
        return fail(output, error.text + QStringLiteral("\n印刷しませんでした。"));
    }
    printer = makeQtPrinterDevice(options);
  }
  CommandSession session(envIn, std::move(printer));

  if (cl.action == CommandLine::Action::SetLedger) {
    // The shared ledger of everyone using this layouts folder: tried first, then written
    // owner-only (the line may hold a password).
    QString why;
    const std::optional<LedgerPlace> place = parseLedgerConnection(*cl.ledger, &why);
    if (!place) return fail(output, why);
    if (place->kind != LedgerPlace::Kind::Off) {
      Ledger ledger(*place);
      if (!ledger.check(&why)) return fail(output, why + QStringLiteral("\n設定は保存しませんでした。"));
    }
    if (!writeLedgerSettings(session.layoutFolder(), *cl.ledger, &why)) return fail(output, why);
    output.out(QStringLiteral("印刷の記録の接続を %1%2 に保存しました：%3")
                   .arg(session.layoutFolder(), kLedgerSettingsFileName, place->shown()));
    return kExitOk;
  }

  if (cl.action == CommandLine::Action::ListLayouts) {
    for (const QString& name : listLayoutFiles(session.layoutFolder())) output.out(name);
    return kExitOk;
  }
  if (cl.action == CommandLine::Action::History) return historyCommand(session, cl, output);
  if (cl.action == CommandLine::Action::Reprint) return reprintCommand(session, cl, output);

  // The layout, read as opening it in a new window reads it: over the window's defaults.
  const std::optional<FoundLayout> found = findLayout(session.layoutFolder(), cl);
  if (!found) return fail(output, QStringLiteral("レイアウト「%1」がありません").arg(cl.layout));
  if (!found->bytes) return fail(output, QStringLiteral("レイアウト「%1」を読めません").arg(cl.layout));
  if (!isLayoutFileBytes(*found->bytes)) return fail(output, notALayoutText(cl.layout));
  const LayoutRead read = parseLayoutFile(*found->bytes);
  PrintInputs inputs = openedLayoutInputs(read, defaultLayoutInputs(session.typefaces()), session.typefaces()).in;
  // The place boxes' rule runs when the file sets them.
  if (read.lines >= 11) settleOpenedLayout(inputs);
  {
    // Its extension from the companion folder beside it, as the file panel's open reads it.
    // The window shows the warning before anyone prints; unattended, a layout other than the
    // one saved would be printed, so nothing is.
    QString why;
    ExtensionFile companion;
    const CompanionRead companionRead = readCompanionExtension(found->folder, found->native, &companion, &why,
                                                               layoutContentKey(*found->bytes));
    if (companionRead == CompanionRead::Damaged || companionRead == CompanionRead::Stale)
      return fail(output, companionWarningText(shownLayoutName(found->native), companionRead, why, false) +
                              QStringLiteral("\n印刷しませんでした。"));
    if (companionRead == CompanionRead::Read) inputs.extension = companion.values;
  }

  // The PDF file: never the layout itself, its companion folder or another layout; a file
  // the user may not write is replaced only when asked to, as cp -f does.
  if (cl.pdf) {
    const QString why = pdfTargetRefusal(QFileInfo(*cl.pdf).absoluteFilePath(),
                                         QFile::decodeName(QFile::encodeName(found->folder) + found->native), cl.force);
    if (!why.isEmpty()) return fail(output, why + QStringLiteral("\n印刷しませんでした。"));
  }

  // The options, as typed into the window's boxes.
  if (cl.start) inputs.startText = boxText(*cl.start, BoxKind::Number);
  if (cl.step) inputs.stepText = boxText(*cl.step, BoxKind::Number);
  if (cl.sheets) inputs.sheetsText = boxText(*cl.sheets, BoxKind::Number);
  if (cl.prefix) inputs.prefix = boxText(*cl.prefix, BoxKind::Text);

  // The printer and the paper-selection entry, as the printer dialog would choose them. The
  // default printer is the print service's.
  PrinterWithPdf& printers = session.printer();
  const QString wanted = cl.pdf ? kPdfPrinterName : cl.printer.value_or(printers.deviceName());
  const auto noPrinters = [&] {
    return fail(output, QStringLiteral("印刷サービスにプリンタがありません。"
                                       "--printer でプリンタを指定するか、--pdf でPDFファイルに保存してください。"));
  };
  if (wanted.isEmpty()) {
    // No default printer: nothing is printed on a printer nobody named.
    QStringList names;
    for (const QString& name : printers.printerNames())
      if (name != kPdfPrinterName) names << QStringLiteral("  ") + name;
    if (names.isEmpty()) return noPrinters();
    return fail(output, QStringLiteral("通常使うプリンタが設定されていません。--printer でプリンタを指定してください。プリンタ：\n") +
                            names.join(u'\n'));
  }
  QString why;
  std::optional<CommandPrinter> chosen = chooseCommandPrinter(session, wanted, &why);
  if (!chosen) return fail(output, why);
  // Without --pdf the pages go to a printer of the print service, never to the PDF entry.
  if (!cl.pdf && printers.pdfIsCurrent()) return noPrinters();
  if (cl.paper) {
    const int entry = paperEntryIndex(chosen->entries, *cl.paper);
    if (entry < 0)
      return fail(output, QStringLiteral("用紙指定「%1」はプリンタ「%2」にありません").arg(*cl.paper, printers.deviceName()));
    chosen->entry = entry;
  }
  inputs.choice = chosen->choice();
  // The adjustment boxes show the remembered values of the printer; --up and --right are for
  // this run only and are not remembered.
  inputs.upText = boxText(cl.up.value_or(chosen->adjustment.up).left(kAdjustmentBoxMaxLength), BoxKind::Number);
  inputs.rightText = boxText(cl.right.value_or(chosen->adjustment.right).left(kAdjustmentBoxMaxLength), BoxKind::Number);

  // Items on top of each other or off the sheet: unattended, only when asked for.
  if (const LayoutCheck check = layoutInputsCheck(inputs); !check.ok() && !cl.allowOverlap)
    return fail(output, layoutCheckText(check) +
                            QStringLiteral("\n印刷しませんでした。このまま印刷するときは --allow-overlap を付けてください。"));

  bool drewProgress = false;
  // A long run reports its progress here (as a bar on a terminal) and stops at a signal.
  ProgressInPlace progress([&](qint32 done, qint32 total) {
    if (output.errIsTerminal) {
      output.err(progressBar(done, total));
      drewProgress = true;
    }
    return !stopRequested();
  });
  // The file is written whole under its name at the end, or not at all.
  PdfFileDevice* pdfFile = nullptr;
  if (cl.pdf) {
    pdfFile = &printers.pdf();
    pdfFile->setDocumentName(QFileInfo(cl.layout).fileName());
    QString error;
    if (!pdfFile->setTarget(QFileInfo(*cl.pdf).absoluteFilePath(), &error))
      return fail(output, QStringLiteral("PDFファイルに保存できません：%1").arg(error));
  }
  // The ledger records the run (or refuses it) as the window's does; unattended, a ledger that
  // cannot be used refuses the run unless --no-ledger said not to record.
  QString ledgerError;
  Ledger* ledger = nullptr;
  if (cl.noLedger) {
    LedgerPlace off;
    off.kind = LedgerPlace::Kind::Off;
    session.setLedger(off);
  } else if (cl.ledger) {
    session.setLedger(*parseLedgerConnection(*cl.ledger));
    ledger = session.ledger(&ledgerError);
  } else if (found->folder != session.layoutFolder()) {
    // A layout of another folder records in the ledger that folder names: a shared layouts
    // folder shares its ledger, wherever the program's own folder is.
    if (const std::optional<LedgerPlace> place =
            configuredLedgerPlace(found->folder, session.env().dataDir, &ledgerError)) {
      session.setLedger(*place);
      ledger = session.ledger(&ledgerError);
    }
  } else {
    ledger = session.ledger(&ledgerError);
  }
  RecordOptions recordOptions;
  recordOptions.continueNumbering = cl.continueNumbering;
  recordOptions.reprintOk = cl.reprintOk;
  recordOptions.unattended = true;
  const LedgerRun part = layoutPartOf(inputs, found->folder, found->native, shownLayoutName(found->native));
  LedgerRecorder recorder(ledger, part, recordOptions, ledgerError);
  // A queue that will not print refuses the run before anything is sent.
  setQueuePolicy(cl.queueAnyway ? QueuePolicy::Anyway : QueuePolicy::Refuse);
  if (!cl.pdf && !queueTakesRun(printers.deviceName(), nullptr)) return kExitFailed;
  CheckedRun printed;
  const PrintOutcome outcome =
      stopRequested() ? PrintOutcome::Cancelled : runPrint(inputs, printers, nullptr, &printed, &recorder);
  if (pdfFile) pdfFile->clearTarget();
  // The progress line ends whatever ended the run.
  if (drewProgress) output.err(QStringLiteral("\n"));
  // Stopped by a signal before the run was done: the caller says so. A signal after the run
  // handed everything over changes nothing.
  if (stopRequested() && outcome != PrintOutcome::Printed) return kExitFailed;
  if (outcome != PrintOutcome::Printed) {
    if (!boxes.shown) output.err(QStringLiteral("印刷できませんでした"));
    return kExitFailed;
  }

  // The summary: where it went, on what, and the numbers.
  const std::optional<CheckedRun> run = printed;
  QString numbers;
  if (run && run->sheets > 0) {
    numbers = QStringLiteral("、番号 %1～%2")
                  .arg(NumberText(run->prefix, run->start, run->digits),
                       NumberText(run->prefix, qint32(lastRunNumber(*run)), run->digits));
  }
  const QString target = cl.pdf ? QStringLiteral("PDFファイル %1").arg(*cl.pdf)
                                : QStringLiteral("プリンタ %1").arg(printers.deviceName());
  // The paper the pages went on, as the driver names it, and a mark partly off it.
  const RunPaperReport& paper = lastRunPaperReport();
  const QString sent = paper.paperSent.isEmpty() || cl.pdf
                           ? QString()
                           : QStringLiteral("、用紙 %1").arg(paper.paperSent);
  const QString note = paper.note.isEmpty() ? QString() : QStringLiteral("（注意：%1）").arg(paper.note);
  // A printer's pages are handed to the print service, which names the job.
  const int job = cl.pdf ? 0 : printers.lastJob();
  output.out(QStringLiteral("%1：%2、用紙指定 %3%6、%4 枚%5%7")
                 .arg(job > 0 ? handedOverText(job) : QStringLiteral("印刷しました"), target,
                      inputs.choice.text)
                 .arg(run ? run->sheets : 0)
                 .arg(numbers, sent, note));
  // The job is followed a short while (with --wait to its end) and its end recorded.
  return followCommandJob(session.ledger(), job, printers.deviceName(), cl.wait, output);
}

int commandLineMain(int argc, char** argv) {
  // A standard stream that was closed (`>&-`) is held by /dev/null opened for reading: no file
  // the run opens can take its number, and every write to it fails and is told.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  catchStopSignals();
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  // The layout's name as its bytes: a name in CP932 is no text of this system.
  QByteArray layoutBytes;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "--print" && i + 1 < argc) layoutBytes = argv[++i];
    else if (arg.startsWith("--print=")) layoutBytes = arg.mid(8);
  }
  int outError = 0;  // errno of the first failed write to standard output
  const auto write = [](FILE* f, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size()) &&
                    std::fflush(f) == 0;
    return ok ? 0 : (errno ? errno : EIO);
  };
  CommandOutput output;
  output.out = [&](const QString& t) {
    const int e = write(stdout, t.endsWith(u'\n') ? t : t + u'\n');
    if (e && !outError) outError = e;
  };
  output.err = [&](const QString& t) {
    write(stderr, t.startsWith(u'\r') || t.endsWith(u'\n') ? t : t + u'\n');
  };
  output.errIsTerminal = ::isatty(STDERR_FILENO) == 1;

  QString error;
  std::optional<CommandLine> cl = parseCommandLine(args, &error);
  if (cl && QString::fromLocal8Bit(layoutBytes) == cl->layout) cl->layoutBytes = layoutBytes;
  if (!cl) {
    output.err(error);
    output.err(usageText());
    return kExitUsage;
  }
  // No window is shown: the program needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Standard error carries the program's own messages: Qt's notes in English (a runtime
  // folder it defaults, a font it substitutes) would only confuse a script or its reader.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
      const QByteArray bytes = text.toLocal8Bit() + '\n';
      std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    }
  });
  // Fonts and the PDF writer need the toolkit's graphics; no widget is made.
  QGuiApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("jxtally"));
  int code = stopRequested() ? kExitFailed : runCommandLine(*cl, systemStartupEnv(), output);
  // Stopped by SIGINT or SIGTERM: what the run made is removed by now.
  if (const int signal = stopSignal(); signal && code != kExitOk) {
    output.err(QStringLiteral("中止しました。"));
    return stopExitCode(signal);
  }
  if (outError) {
    output.err(QStringLiteral("標準出力に書き込めませんでした（%1）")
                   .arg(outError == EBADF ? QStringLiteral("標準出力が閉じられています")
                                          : japaneseReason(outError)));
    if (code == kExitOk) code = kExitFailed;
  }
  return code;
}

}  // namespace jx

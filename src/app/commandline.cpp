#include "app/commandline.h"

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStyleFactory>
#include <cstdio>

#include "app/adjustments.h"
#include "app/form1.h"
#include "app/messageboxes.h"
#include "app/startup.h"
#include "common/numtext.h"
#include "files/filepanel.h"
#include "files/layoutfile.h"
#include "files/layoutnames.h"
#include "layout/numbertext.h"
#include "ledger/historycommand.h"
#include "ledger/runrecorder.h"
#include "printing/printjobs.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printplan.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"

namespace jx {

namespace {

// Options that take a value, and where it goes.
struct ValueOption {
  const char* name;
  std::optional<QString> CommandLine::*field;
};
const ValueOption kValueOptions[] = {
    {"--start", &CommandLine::start},   {"--step", &CommandLine::step},
    {"--sheets", &CommandLine::sheets}, {"--prefix", &CommandLine::prefix},
    {"--printer", &CommandLine::printer}, {"--pdf", &CommandLine::pdf},
    {"--paper", &CommandLine::paper},   {"--up", &CommandLine::up},
    {"--right", &CommandLine::right},   {"--ledger", &CommandLine::ledger},
    {"--layout", &CommandLine::historyLayout}, {"--sheet-list", &CommandLine::sheetList},
    {"--numbers", &CommandLine::numbers},
};

// Options of the ledger that take no value.
struct FlagOption {
  const char* name;
  bool CommandLine::*field;
};
const FlagOption kLedgerFlags[] = {
    {"--no-ledger", &CommandLine::noLedger},
    {"--continue", &CommandLine::continueNumbering},
    {"--reprint-ok", &CommandLine::reprintOk},
    {"--queue-anyway", &CommandLine::queueAnyway},
    {"--wait", &CommandLine::wait},
    {"--csv", &CommandLine::csv},
};

// Messages of the run go to standard error; a question is answered no.
class StreamBoxes : public MessageBoxes {
 public:
  explicit StreamBoxes(const CommandOutput& output) : output_(output) {}
  MsgAnswer show(QWidget*, const QString& text, MsgIcon, MsgButtons buttons,
                 const QString&) override {
    if (quiet) return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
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

// Sets a box's text as typing would leave it; false when it does not fit the box.
bool setBox(QLineEdit* box, const QString& text) {
  if (text.size() > box->maxLength()) return false;
  box->setText(text);
  return true;
}

// The paper-selection entry an option names: auto-1, auto-2, nosetting or a paper code.
int paperEntryIndex(const QComboBox* list, const QString& option) {
  const QString o = option.trimmed().toLower();
  if (o == u"auto-1") return kSelectionAuto1;
  if (o == u"auto-2") return kSelectionAuto2;
  if (o == u"nosetting") return kSelectionNoSetting;
  bool ok = false;
  const int code = o.toInt(&ok);
  if (!ok) return -1;
  for (int i = kSelectionFirstDriverPaper; i < list->count(); ++i)
    if (driverPaperCode(list->itemText(i)) == code) return i;
  return -1;
}

int fail(const CommandOutput& output, const QString& text) {
  output.err(text);
  return kExitFailed;
}

}  // namespace

bool wantsCommandLine(const QStringList& args) { return !args.isEmpty(); }

QString usageText() {
  return QStringLiteral(
      "使い方:\n"
      "  jxtally                         ウィンドウを開きます\n"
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
      "  --paper 用紙     用紙指定: auto-1、auto-2、nosetting、または用紙コード\n"
      "  --up MM          印刷位置調節 上(-)下(+)\n"
      "  --right MM       印刷位置調節 左(-)右(+)\n"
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
      "終了コード: 0 印刷しました、1 印刷できませんでした、2 使い方の誤り\n");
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
    if (arg == u"--set-ledger") {
      const std::optional<QString> v = value();
      if (!v || v->trimmed().isEmpty()) return wrong(QStringLiteral("--set-ledger には接続の指定を付けてください"));
      if (!setAction(CommandLine::Action::SetLedger) || cl.ledger)
        return wrong(QStringLiteral("--set-ledger は一度だけ、他の動作と別に指定してください"));
      cl.ledger = *v;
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
    for (const FlagOption& o : kLedgerFlags) {
      if (arg != QLatin1String(o.name)) continue;
      known = true;
      if (inlineValue) return wrong(QStringLiteral("%1 には値を付けられません").arg(arg));
      if (cl.*o.field) return wrong(QStringLiteral("%1 が二度指定されています").arg(arg));
      cl.*o.field = true;
    }
    if (known) continue;
    for (const ValueOption& o : kValueOptions) {
      if (arg != QLatin1String(o.name)) continue;
      known = true;
      const std::optional<QString> v = value();
      if (!v) return wrong(QStringLiteral("%1 には値を付けてください").arg(arg));
      if ((cl.*o.field).has_value()) return wrong(QStringLiteral("%1 が二度指定されています").arg(arg));
      cl.*o.field = *v;
    }
    if (!known) return wrong(QStringLiteral("知らない指定です: %1").arg(args[i]));
  }
  cl.action = action.value_or(CommandLine::Action::Help);
  const bool printOptions = cl.start || cl.step || cl.sheets || cl.prefix || cl.printer ||
                            cl.pdf || cl.paper || cl.up || cl.right ||
                            (cl.ledger && cl.action != CommandLine::Action::SetLedger &&
                             cl.action != CommandLine::Action::History) ||
                            cl.noLedger || cl.continueNumbering || cl.reprintOk;
  if (const std::optional<QString> wrongUse = historyOptionsWrong(cl)) return wrong(*wrongUse);
  if (printOptions && cl.action != CommandLine::Action::Print && cl.action != CommandLine::Action::Reprint)
    return wrong(QStringLiteral("印刷のオプションは --print と一緒に指定してください"));
  if (cl.printer && cl.pdf) return wrong(QStringLiteral("--printer と --pdf は一緒に使えません"));
  if (cl.printer && *cl.printer == kPdfPrinterName)
    return wrong(QStringLiteral("PDFファイルに保存するときは --pdf ファイル を指定してください"));
  if (cl.pdf && cl.pdf->isEmpty()) return wrong(QStringLiteral("--pdf にはファイル名を付けてください"));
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
    std::unique_ptr<PrinterDevice> device = printer ? std::move(printer) : makeQtPrinterDevice();
    const QString current = device->deviceName();
    for (const QString& name : device->printerNames())
      output.out(name == current ? name + QStringLiteral("\t（通常使うプリンタ）") : name);
    return kExitOk;
  }

  StartupEnv env = envIn;
  env.keyRelay = false;
  if (!printer) {
    // The job carries the layout's name at the print service.
    // A PDF file is written by the printers collection's own entry "PDFファイルに保存".
    QtPrinterOptions options;
    options.documentName = QFileInfo(cl.layout).fileName();
    printer = makeQtPrinterDevice(options);
  }
  Form1 form(env, std::move(printer));
  // The adjustment boxes show the remembered values of the printer made current below; an
  // --up or --right is for this run only and is not remembered.
  form.adjustments().setRemembering(false);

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
    if (!writeLedgerSettings(form.LayoutFolder, *cl.ledger, &why)) return fail(output, why);
    output.out(QStringLiteral("印刷の記録の接続を %1%2 に保存しました：%3")
                   .arg(form.LayoutFolder, kLedgerSettingsFileName, place->shown()));
    return kExitOk;
  }

  if (cl.action == CommandLine::Action::ListLayouts) {
    for (const QString& name : listLayoutFiles(form.LayoutFolder)) output.out(name);
    return kExitOk;
  }
  if (cl.action == CommandLine::Action::History) return historyCommand(form, cl, output);
  if (cl.action == CommandLine::Action::Reprint) return reprintCommand(form, cl, output);

  // The layout, read into the window's controls as the file panel's open does.
  QString path;
  if (cl.layout.contains(u'/')) {
    const QFileInfo info(cl.layout);
    if (info.isFile()) path = info.absoluteFilePath();
  } else {
    path = layoutFileToOpen(form.LayoutFolder, cl.layout);
  }
  if (path.isEmpty())
    return fail(output, QStringLiteral("レイアウト「%1」がありません").arg(cl.layout));
  readLayoutFile(form, path);
  {
    // Its extension from the companion folder beside it, as the file panel's open reads it.
    const QFileInfo info(path);
    const QString folder = info.absolutePath() + u'/';
    QString why;
    // The window shows the warning before anyone prints; unattended, a layout other than the
    // one saved would be printed, so nothing is.
    if (form.filePanel().loadExtension(folder, QFile::encodeName(info.fileName()), &why) ==
        CompanionRead::Damaged)
      return fail(output, damagedExtensionText(info.fileName(), why) +
                              QStringLiteral("\n印刷しませんでした。"));
  }

  struct Box {
    const std::optional<QString>& value;
    QLineEdit* box;
    const char* option;
  };
  const auto setBoxes = [&](std::initializer_list<Box> list) {
    for (const Box& b : list) {
      if (b.value && !setBox(b.box, *b.value)) {
        fail(output, QStringLiteral("%1 の値「%2」は長すぎます（%3 文字まで）")
                         .arg(QLatin1String(b.option), *b.value)
                         .arg(b.box->maxLength()));
        return false;
      }
    }
    return true;
  };
  if (!setBoxes({{cl.start, form.TextStart, "--start"}, {cl.step, form.TextStep, "--step"},
                 {cl.sheets, form.TextMai, "--sheets"}, {cl.prefix, form.TextHead, "--prefix"}}))
    return kExitFailed;

  // The printer and the paper-selection entry, chosen in the printer dialog's own lists. The
  // default printer is the one current before the dialog restores the remembered one.
  const QString defaultPrinter = form.printer().deviceName();
  // Writing a PDF file needs no printer: the dialog's word that none is connected is not said.
  boxes.quiet = cl.pdf.has_value();
  FormPrt& dialog = form.printerDialog();
  boxes.quiet = false;
  const QString wanted = cl.pdf ? kPdfPrinterName : cl.printer.value_or(defaultPrinter);
  if (!wanted.isEmpty()) {
    const int index = dialog.ComboPrt->findText(wanted, Qt::MatchExactly);
    if (index < 0) return fail(output, QStringLiteral("プリンタ「%1」が見つかりません").arg(wanted));
    dialog.ComboPrt->setCurrentIndex(index);
  }
  if (cl.paper) {
    const int entry = paperEntryIndex(dialog.ComboPSL, *cl.paper);
    if (entry < 0 || entry >= dialog.ComboPSL->count())
      return fail(output, QStringLiteral("用紙指定「%1」はプリンタ「%2」にありません")
                              .arg(*cl.paper, form.printer().deviceName()));
    dialog.ComboPSL->setCurrentIndex(entry);
  }

  if (!setBoxes({{cl.up, form.TextIchi[0], "--up"}, {cl.right, form.TextIchi[1], "--right"}}))
    return kExitFailed;

  const PrintInputs inputs = gatherPrintInputs(form);
  bool drewProgress = false;
  ProgressInPlace progress(output.errIsTerminal ? RunProgress([&](qint32 done, qint32 total) {
                             output.err(progressBar(done, total));
                             drewProgress = true;
                             return true;
                           })
                                                : RunProgress());
  // The file is written whole under its name at the end, or not at all.
  PdfFileDevice* pdfFile = nullptr;
  if (cl.pdf) {
    auto* printers = dynamic_cast<PrinterWithPdf*>(&form.printer());
    if (!printers || !printers->pdfIsCurrent())
      return fail(output, QStringLiteral("PDFファイルに保存できません"));
    pdfFile = &printers->pdf();
    pdfFile->setDocumentName(QFileInfo(cl.layout).fileName());
    QString error;
    if (!pdfFile->setTarget(QFileInfo(*cl.pdf).absoluteFilePath(), &error))
      return fail(output, QStringLiteral("PDFファイルに保存できません：%1").arg(error));
  }
  // The ledger records the run (or refuses it) as the window's does; unattended, a ledger that
  // cannot be used refuses the run unless --no-ledger said not to record.
  if (cl.noLedger) {
    LedgerPlace off;
    off.kind = LedgerPlace::Kind::Off;
    setWindowLedger(form, off);
  }
  else if (cl.ledger) setWindowLedger(form, *parseLedgerConnection(*cl.ledger));
  QString ledgerError;
  Ledger* ledger = windowLedger(form, &ledgerError);
  RecordOptions recordOptions;
  recordOptions.continueNumbering = cl.continueNumbering;
  recordOptions.reprintOk = cl.reprintOk;
  recordOptions.unattended = true;
  const QFileInfo layoutInfo(path);
  const QByteArray layoutNative = QFile::encodeName(layoutInfo.fileName());
  const LedgerRun part = layoutPart(form, layoutInfo.absolutePath() + u'/', layoutNative,
                                    shownLayoutName(layoutNative));
  LedgerRecorder recorder(ledger, part, recordOptions, ledgerError);
  // A queue that will not print refuses the run before anything is sent.
  setQueuePolicy(cl.queueAnyway ? QueuePolicy::Anyway : QueuePolicy::Refuse);
  if (!cl.pdf && !queueTakesRun(form.printer().deviceName(), nullptr)) return kExitFailed;
  CheckedRun printed;
  const PrintOutcome outcome = runPrint(inputs, form.printer(), nullptr, &printed, &recorder);
  if (pdfFile) pdfFile->clearTarget();
  if (drewProgress) output.err(QStringLiteral("\n"));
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
                                : QStringLiteral("プリンタ %1").arg(form.printer().deviceName());
  const int job = cl.pdf ? 0 : form.printer().lastJob();
  output.out(QStringLiteral("%1：%2、用紙指定 %3、%4 枚%5")
                 .arg(job > 0 ? handedOverText(job) : QStringLiteral("印刷しました"), target,
                      inputs.choice.text)
                 .arg(run ? run->sheets : 0)
                 .arg(numbers));
  // The job is followed a short while (with --wait to its end) and its end recorded.
  return followCommandJob(form, job, form.printer().deviceName(), cl.wait, output);
}

int commandLineMain(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const auto write = [](FILE* f, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fflush(f);
  };
  CommandOutput output;
  output.out = [&](const QString& t) { write(stdout, t.endsWith(u'\n') ? t : t + u'\n'); };
  output.err = [&](const QString& t) {
    write(stderr, t.startsWith(u'\r') || t.endsWith(u'\n') ? t : t + u'\n');
  };
  output.errIsTerminal = ::isatty(STDERR_FILENO) == 1;

  QString error;
  const std::optional<CommandLine> cl = parseCommandLine(args, &error);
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
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QCoreApplication::setApplicationName(QStringLiteral("jxtally"));
  return runCommandLine(*cl, systemStartupEnv(), output);
}

}  // namespace jx

#include "printing/printservice.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/pwg.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QUrl>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPageSize>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/stopsignal.h"

// The driver description is read through libcups' PPD functions, which it marks as old.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace jx {

const DriverPaper* PrinterPapers::byCode(qint32 code) const {
  for (const DriverPaper& p : papers)
    if (p.code == code) return &p;
  return nullptr;
}

const DriverPaper* PrinterPapers::byKey(const QString& key) const {
  for (const DriverPaper& p : papers)
    if (p.key == key) return &p;
  return nullptr;
}

namespace {

QString noAnswerText() {
  return QStringLiteral("印刷サービスが %1 秒以内に応答しませんでした").arg(kPrintServiceTimeoutMs / 1000);
}

// Where the service is looked for, as the user may have set it (CUPS_SERVER).
QString serverText(const QByteArray& server) {
  return server.isEmpty() ? QStringLiteral("既定の接続先") : QString::fromLocal8Bit(server);
}

QString noConnectionText(const QByteArray& server) {
  return QStringLiteral("印刷サービスに接続できませんでした（接続先 %1 で印刷サービスが動いていません）")
      .arg(serverText(server));
}

// Where the calling thread's libcups would go: its server setting is per thread.
struct Target {
  QByteArray server;
  int port = 631;
  http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
};

Target callersTarget() {
  Target t;
  t.server = cupsServer();
  t.port = ippPort();
  t.encryption = cupsEncryption();
  return t;
}

int giveUp(http_t*, void*) { return 0; }  // a wait that runs out ends the call

http_t* connectBounded(const Target& t) {
  http_t* http = httpConnect2(t.server.constData(), t.port, nullptr, AF_UNSPEC, t.encryption, 1,
                              kPrintServiceTimeoutMs, nullptr);
  if (http) httpSetTimeout(http, kPrintServiceTimeoutMs / 1000.0, giveUp, nullptr);
  return http;
}

// Swallows the user's input while the window thread waits for the service; painting, timers
// and closing go on.
class InputHold : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        return true;
      default:
        return false;
    }
  }
};

struct Call {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::atomic<bool> abandoned{false};  // the caller stopped waiting
};

// Runs `work` with a connection of its own on a worker thread and waits for it at most the
// bound. The worker owns what it writes to through `call`; it may outlive a wait that ran out.
bool runBounded(const std::shared_ptr<Call>& call, std::function<void(http_t*)> work) {
  const Target target = callersTarget();
  std::thread([call, target, work = std::move(work)] {
    http_t* http = connectBounded(target);
    work(http);
    if (http) httpClose(http);
    std::lock_guard lock(call->mutex);
    call->done = true;
    call->finished.notify_all();
  }).detach();

  const auto isDone = [&] {
    std::lock_guard lock(call->mutex);
    return call->done;
  };
  // A service that answers does so at once: no event loop for that.
  {
    std::unique_lock lock(call->mutex);
    if (call->finished.wait_for(lock, std::chrono::milliseconds(30), [&] { return call->done; }))
      return true;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    std::unique_lock lock(call->mutex);
    const bool done = call->finished.wait_for(
        lock, std::chrono::milliseconds(kPrintServiceTimeoutMs), [&] { return call->done; });
    if (!done) call->abandoned = true;
    return done;
  }
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (isDone()) loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  InputHold hold;
  app->installEventFilter(&hold);
  poll.start();
  deadline.start(kPrintServiceTimeoutMs);
  loop.exec();
  app->removeEventFilter(&hold);
  const bool done = isDone();
  if (!done) call->abandoned = true;
  return done;
}

template <class R>
struct Answer : Call {
  R result{};
  ServiceError error;
};

// `fn(http, error)` on the worker; the caller gets its result, or nothing when the service
// did not answer in time.
template <class R>
std::optional<R> ask(
    std::function<std::optional<R>(http_t*, ServiceError&, const std::atomic<bool>&)> fn,
    ServiceError* error) {
  auto answer = std::make_shared<Answer<std::optional<R>>>();
  const QByteArray server = cupsServer();
  const bool done = runBounded(answer, [answer, server, fn = std::move(fn)](http_t* http) {
    std::optional<R> r;
    ServiceError e;
    if (!http)
      e = {noConnectionText(server), true};
    else
      r = fn(http, e, answer->abandoned);
    std::lock_guard lock(answer->mutex);
    answer->result = std::move(r);
    answer->error = e;
  });
  if (!done) {
    if (error) *error = {noAnswerText(), true};
    return std::nullopt;
  }
  std::lock_guard lock(answer->mutex);
  if (error) *error = answer->error;
  return answer->result;
}

// The failure of the last request on this thread, in the user's words.
ServiceError lastError(http_t* http) {
  const ipp_status_t status = cupsLastError();
  if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || httpError(http) == ETIMEDOUT ||
      httpGetState(http) == HTTP_STATE_ERROR)
    return {noAnswerText(), true};
  // The service's own words (English) only as the detail after the cause.
  const QString detail = QString::fromUtf8(cupsLastErrorString());
  QString cause;
  switch (status) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      cause = QStringLiteral("プリンタが印刷を受け付けていません（印刷サービスでこのプリンタの受け付けが止められています）");
      break;
    case IPP_STATUS_ERROR_NOT_FOUND:
      cause = QStringLiteral("プリンタが印刷サービスにありません");
      break;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      cause = QStringLiteral("印刷サービスがこの操作を許しませんでした");
      break;
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
      cause = QStringLiteral("プリンタがPDFの印刷データを受け付けません");
      break;
    case IPP_STATUS_ERROR_REQUEST_ENTITY:
      cause = QStringLiteral("印刷データが印刷サービスの受け付ける大きさを超えています");
      break;
    case IPP_STATUS_ERROR_BUSY:
    case IPP_STATUS_ERROR_TEMPORARY:
      cause = QStringLiteral("印刷サービスが今は受け付けられません。しばらくしてからもう一度試してください");
      break;
    default:
      cause = QStringLiteral("印刷サービスがエラーを返しました");
  }
  return {detail.isEmpty() ? cause : QStringLiteral("%1（%2）").arg(cause, detail), false};
}

QByteArray printerUri(const QByteArray& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", name.constData());
  return uri;
}

// Attributes of one printer or job (`uriName` "printer-uri" or "job-uri"): the answer to free
// with ippDelete, or null with `e` set. An object the service does not know is no failure of
// the service: null, `e` left as it is.
ipp_t* askAttributes(http_t* http, ipp_op_t op, const char* uriName, const QByteArray& uri,
                     std::initializer_list<const char*> attributes, ServiceError& e) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.constData());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                int(attributes.size()), nullptr, attributes.begin());
  ipp_t* response = cupsDoRequest(http, request, "/");
  if (response && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE) return response;
  if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) e = lastError(http);
  if (response) ippDelete(response);
  return nullptr;
}

QString defaultFromEnvironment() {
  for (const char* var : {"LPDEST", "PRINTER"}) {
    const QByteArray v = qgetenv(var);
    if (!v.isEmpty() && v != "lp") return QString::fromUtf8(v);
  }
  return {};
}

// The standard paper code of an exact upright size in tenths of a millimetre; 0 for none.
qint32 standardCode(QSize tenths) {
  const QPageSize::PageSizeId id = QPageSize::id(
      QSizeF(tenths.width() / 10.0, tenths.height() / 10.0), QPageSize::Millimeter,
      QPageSize::ExactMatch);
  if (id == QPageSize::Custom) return 0;
  const int code = QPageSize::windowsId(id);
  return code >= 1 && code < 256 ? code : 0;
}

constexpr double kMmPerPwg = 0.01;  // PWG lengths are hundredths of a millimetre

// The print service's paper for a keyword of any of its tables.
const pwg_media_t* mediaForKeyword(const QByteArray& word) {
  if (word.isEmpty()) return nullptr;
  const pwg_media_t* m = pwgMediaForPWG(word.constData());
  if (!m) m = pwgMediaForPPD(word.constData());
  if (!m) m = pwgMediaForLegacy(word.constData());
  // A size written out ("w288h432", "custom_...") is no name.
  if (m && (!m->pwg || !qstrncmp(m->pwg, "custom_", 7))) return nullptr;
  return m;
}

// A keyword without the marks of a borderless or sideways variant: "A4.Borderless" "A4".
QByteArray baseKeyword(QString key) {
  static const QStringList suffixes{QStringLiteral(".Borderless"), QStringLiteral(".FB"),
                                    QStringLiteral(".Fullbleed"), QStringLiteral("FullBleed"),
                                    QStringLiteral("Borderless"), QStringLiteral(".Duplex")};
  for (const QString& s : suffixes)
    if (key.endsWith(s, Qt::CaseInsensitive)) key.chop(s.size());
  return key.toUtf8();
}

// Names the print service's tables do not know, as drivers write them. Letter case and
// blanks do not count.
const char* pwgForWords(const QString& text) {
  QString t = text.toLower();
  t.remove(u' ');
  t.remove(u'_');
  t.remove(u'-');
  if (t.contains(QStringLiteral("double")) || t.contains(QStringLiteral("oufuku")) ||
      t.contains(QStringLiteral("往復")) || t.contains(QStringLiteral("return")) ||
      t.contains(QStringLiteral("rotated")) || t.contains(QStringLiteral("transverse")))
    return nullptr;
  if (t.contains(QStringLiteral("postcard")) || t.contains(QStringLiteral("hagaki")) ||
      t.contains(QStringLiteral("はがき")) || t.contains(QStringLiteral("ハガキ")))
    return "jpn_hagaki_100x148mm";
  if (t.contains(QStringLiteral("b5jis")) || t.contains(QStringLiteral("jisb5")) ||
      t.contains(QStringLiteral("b5(jis)")) || t.startsWith(QStringLiteral("jb5")))
    return "jis_b5_182x257mm";
  if (t.contains(QStringLiteral("isob5")) || t.contains(QStringLiteral("b5(iso)")) ||
      t.contains(QStringLiteral("b5iso")))
    return "iso_b5_176x250mm";
  return nullptr;
}

// Drivers state the postcard up to about 1.3 mm short (283 x 416 pt): a paper its name calls the
// postcard is taken within this.
constexpr double kPostcardToleranceMm = 1.5;

bool withinTolerance(const pwg_media_t* m, QSizeF sheetMm) {
  const double tolerance =
      qstrcmp(m->pwg, "jpn_hagaki_100x148mm") == 0 ? kPostcardToleranceMm : kPaperToleranceMm;
  return std::abs(sheetMm.width() - m->width * kMmPerPwg) <= tolerance &&
         std::abs(sheetMm.height() - m->length * kMmPerPwg) <= tolerance;
}

// "B5" alone names the JIS paper in PPDs and the ISO one in many drivers: the size decides
// between the two.
const pwg_media_t* otherBSeries(const pwg_media_t* m) {
  static const char* const pairs[][2] = {{"jis_b4_257x364mm", "iso_b4_250x353mm"},
                                         {"jis_b5_182x257mm", "iso_b5_176x250mm"},
                                         {"jis_b6_128x182mm", "iso_b6_125x176mm"}};
  for (const auto& pair : pairs) {
    if (!qstrcmp(m->pwg, pair[0])) return pwgMediaForPWG(pair[1]);
    if (!qstrcmp(m->pwg, pair[1])) return pwgMediaForPWG(pair[0]);
  }
  return nullptr;
}

bool qualifiedB(const QString& key, const QString& name) {
  const QString t = (key + u' ' + name).toLower();
  return t.contains(QStringLiteral("jis")) || t.contains(QStringLiteral("iso"));
}

// "<</PageSize[515.0 727.0]/ImagingBBox null>>setpagedevice": the size it sets, points.
QSizeF pageSizeInCode(const char* code) {
  if (!code) return {};
  static const QRegularExpression re(
      QStringLiteral(R"(/PageSize\s*\[\s*([0-9]+(?:\.[0-9]*)?)\s+([0-9]+(?:\.[0-9]*)?)\s*\])"));
  const QRegularExpressionMatch m = re.match(QString::fromLatin1(code));
  if (!m.hasMatch()) return {};
  return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

constexpr qint32 kPostcardCode = 43;

// The bleed on each side of a sheet that its name calls the postcard and that is the postcard
// with a bleed of up to 6 mm a side; empty for any other sheet.
QSizeF postcardBleedMm(const QString& key, const QString& name, QSizeF sheetPt) {
  if (!pwgForWords(key) && !pwgForWords(name)) return {};
  if (qstrcmp(pwgForWords(key) ? pwgForWords(key) : pwgForWords(name), "jpn_hagaki_100x148mm"))
    return {};
  // Only a sheet that names the Japanese card itself: "Postcard 4x6" is another card.
  const QString words = (key + u' ' + name).toLower();
  const bool japanese = words.contains(QStringLiteral("hagaki")) ||
                        words.contains(QStringLiteral("はがき")) ||
                        words.contains(QStringLiteral("ハガキ")) ||
                        (words.contains(QStringLiteral("100")) && words.contains(QStringLiteral("148")));
  if (!japanese) return {};
  const QSizeF mm = sheetPt * (25.4 / 72.0);
  const double bx = (mm.width() - 100) / 2, by = (mm.height() - 148) / 2;
  if (bx <= kPaperToleranceMm / 2 || by <= kPaperToleranceMm / 2 || bx > 6 || by > 6) return {};
  return QSizeF(bx, by);
}

PrinterPapers readPpd(ppd_file_t* ppd) {
  PrinterPapers out;
  out.customSizes = ppd->variable_sizes != 0;
  out.customMinPt = QSizeF(ppd->custom_min[0], ppd->custom_min[1]);
  out.customMaxPt = QSizeF(ppd->custom_max[0], ppd->custom_max[1]);
  // left, bottom, right, top
  out.customMarginsPt = QMarginsF(ppd->custom_margins[0], ppd->custom_margins[3],
                                  ppd->custom_margins[2], ppd->custom_margins[1]);
  out.landscapeTurn = ppd->landscape < 0 ? -90 : 90;
  ppd_option_t* option = ppdFindOption(ppd, "PageSize");
  if (!option) return out;
  out.defaultKey = QString::fromUtf8(option->defchoice);
  for (int i = 0; i < option->num_choices; ++i) {
    const ppd_choice_t& choice = option->choices[i];
    const ppd_size_t* size = ppdPageSize(ppd, choice.choice);
    if (!size || !qstrncmp(choice.choice, "Custom", 6) || size->width <= 0 || size->length <= 0)
      continue;
    DriverPaper p;
    p.key = QString::fromUtf8(choice.choice);
    p.name = QString::fromUtf8(choice.text[0] ? choice.text : choice.choice);
    p.sheetPt = QSizeF(size->width, size->length);
    // The sheet the printer is told of is the one its PostScript code sets up; a driver may
    // state another in its dimensions (516 x 729 beside a code of 515 x 727).
    const QSizeF coded = pageSizeInCode(choice.code);
    if (!coded.isEmpty() && (std::abs(coded.width() - size->width) > 0.5 ||
                             std::abs(coded.height() - size->length) > 0.5) &&
        std::abs(coded.width() - size->width) < 10 && std::abs(coded.height() - size->length) < 10)
      p.sheetPt = coded;
    p.marginsPt = QMarginsF(size->left, p.sheetPt.height() - size->top,
                            qMax(0.0, p.sheetPt.width() - size->right), size->bottom);
    p.borderless = isBorderlessPaper(p.key, p.name);
    QSizeF standardMm;
    p.standardCode = standardPaperCode(p.key, p.name, p.sheetPt, &standardMm);
    // A photo printer's postcard with its bleed (105.7 x 158.5 mm for the 100 x 148 mm card):
    // the card lies in its middle, and the number is placed from the card's edges. It prints
    // past the card's edges, so a bordered postcard goes before it.
    const QSizeF bleed = postcardBleedMm(p.key, p.name, p.sheetPt);
    if (!p.standardCode && !bleed.isEmpty()) {
      p.standardCode = kPostcardCode;
      standardMm = QSizeF(100, 148);
      p.borderless = true;
      const double bx = bleed.width() * 72 / 25.4, by = bleed.height() * 72 / 25.4;
      p.marginsPt = QMarginsF(qMax(bx, p.marginsPt.left()), qMax(by, p.marginsPt.top()),
                              qMax(bx, p.marginsPt.right()), qMax(by, p.marginsPt.bottom()));
    }
    if (p.standardCode)
      p.tenthsMm = QSize(qRound(standardMm.width() * 10), qRound(standardMm.height() * 10));
    else
      p.tenthsMm = QSize(qRound(size->width * 254.0 / 72.0), qRound(size->length * 254.0 / 72.0));
    out.papers << p;
  }
  // A paper without margins beside one of the same size with them is the borderless twin.
  for (DriverPaper& p : out.papers) {
    if (p.borderless || !p.marginsPt.isNull()) continue;
    for (const DriverPaper& q : out.papers)
      if (&q != &p && !q.marginsPt.isNull() && q.tenthsMm == p.tenthsMm &&
          q.standardCode == p.standardCode)
        p.borderless = true;
  }
  assignPaperCodes(out.papers);
  return out;
}

}  // namespace

qint32 standardPaperCode(const QString& key, const QString& name, QSizeF sheetPt, QSizeF* sizeMm) {
  const QSizeF sheetMm = sheetPt * (25.4 / 72.0);
  const auto found = [&](const pwg_media_t* m) -> qint32 {
    const QSize tenths((m->width + 5) / 10, (m->length + 5) / 10);
    if (sizeMm) *sizeMm = QSizeF(tenths) / 10.0;
    return standardCode(tenths);
  };
  // What the names say, the keyword first.
  const pwg_media_t* named = mediaForKeyword(key.toUtf8());
  if (!named) named = mediaForKeyword(baseKeyword(key));
  if (!named) {
    if (const char* pwg = pwgForWords(key)) named = pwgMediaForPWG(pwg);
  }
  if (!named) {
    if (const char* pwg = pwgForWords(name)) named = pwgMediaForPWG(pwg);
  }
  if (!named) {
    // The shown name's first word: "A4 (210 x 297 mm)", "Letter 8.5x11in".
    const QString first = name.section(u' ', 0, 0, QString::SectionSkipEmpty);
    if (!first.isEmpty()) named = mediaForKeyword(first.toUtf8());
  }
  if (named) {
    if (withinTolerance(named, sheetMm)) return found(named);
    if (const pwg_media_t* other = otherBSeries(named))
      if (!qualifiedB(key, name) && withinTolerance(other, sheetMm)) return found(other);
    return 0;  // the name says another paper than this sheet: not a standard one
  }
  // The name says nothing: the service's own matching of the size, which keeps its
  // orientation (a sideways postcard is no postcard).
  const pwg_media_t* bySize =
      pwgMediaForSize(PWG_FROM_POINTS(sheetPt.width()), PWG_FROM_POINTS(sheetPt.height()));
  if (bySize && bySize->pwg && qstrncmp(bySize->pwg, "custom_", 7) && withinTolerance(bySize, sheetMm))
    return found(bySize);
  return 0;
}

bool isBorderlessPaper(const QString& key, const QString& name) {
  static const QStringList keyMarks{QStringLiteral(".Borderless"), QStringLiteral(".FB"),
                                    QStringLiteral("FullBleed"), QStringLiteral(".Fullbleed")};
  for (const QString& m : keyMarks)
    if (key.endsWith(m, Qt::CaseInsensitive)) return true;
  if (key.contains(QStringLiteral("Borderless"), Qt::CaseInsensitive)) return true;
  for (const QString& m : {QStringLiteral("borderless"), QStringLiteral("full bleed"),
                           QStringLiteral("fullbleed"), QStringLiteral("フチなし"),
                           QStringLiteral("ふちなし"), QStringLiteral("縁なし")})
    if (name.contains(m, Qt::CaseInsensitive)) return true;
  return false;
}

void assignPaperCodes(QList<DriverPaper>& papers) {
  QList<qint32> taken;
  for (const bool borderlessTurn : {false, true}) {
    for (DriverPaper& p : papers) {
      if (p.borderless != borderlessTurn) continue;
      p.code = 0;
      if (p.standardCode && !taken.contains(p.standardCode)) {
        p.code = p.standardCode;
        taken << p.code;
      }
    }
  }
  qint32 nextOwn = kFirstOwnPaperCode;
  for (DriverPaper& p : papers)
    if (!p.code) p.code = nextOwn++;
}

std::optional<ServicePrinters> servicePrinters(ServiceError* error) {
  return ask<ServicePrinters>(
      [](http_t* http, ServiceError& e, const std::atomic<bool>&) -> std::optional<ServicePrinters> {
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        static const char* const attrs[] = {"printer-name"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1,
                      nullptr, attrs);
        ipp_t* response = cupsDoRequest(http, request, "/");
        if (!response) {
          e = lastError(http);
          return std::nullopt;
        }
        ServicePrinters out;
        for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
             a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME)) {
          const QString name = QString::fromUtf8(ippGetString(a, 0, nullptr));
          if (!name.isEmpty()) out.names << name;
        }
        ippDelete(response);
        out.defaultName = defaultFromEnvironment();
        if (out.defaultName.isEmpty()) {
          ipp_t* dr = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
          if (dr) {
            if (ipp_attribute_t* a = ippFindAttribute(dr, "printer-name", IPP_TAG_NAME))
              out.defaultName = QString::fromUtf8(ippGetString(a, 0, nullptr));
            ippDelete(dr);
          } else if (lastError(http).noAnswer) {
            e = lastError(http);
            return std::nullopt;
          }
        }
        return out;
      },
      error);
}

QString serviceDeviceUri(const QString& printer, ServiceError* error) {
  if (printer.isEmpty()) return {};
  const QByteArray uri = printerUri(printer.toUtf8());
  return ask<QString>(
             [uri](http_t* http, ServiceError& e, const std::atomic<bool>&) -> std::optional<QString> {
               ipp_t* response = askAttributes(http, IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", uri,
                                               {"device-uri"}, e);
               if (!response) return std::nullopt;
               QString out;
               if (ipp_attribute_t* a = ippFindAttribute(response, "device-uri", IPP_TAG_URI))
                 out = QString::fromUtf8(ippGetString(a, 0, nullptr));
               ippDelete(response);
               return out;
             },
             error)
      .value_or(QString());
}

std::optional<PrinterPapers> servicePrinterPapers(const QString& printer, ServiceError* error) {
  if (printer.isEmpty()) return std::nullopt;
  const QByteArray name = printer.toUtf8();
  return ask<PrinterPapers>(
      [name](http_t* http, ServiceError& e, const std::atomic<bool>&) -> std::optional<PrinterPapers> {
        // Into memory first: a full or unusable temporary folder must not make a printer's
        // papers unreadable. A queue the service gives no description for this way (a class)
        // is asked as the service's own clients ask.
        if (const int fd = ::memfd_create("jxtally-ppd", MFD_CLOEXEC); fd >= 0) {
          const QByteArray resource =
              "/printers/" + QUrl::toPercentEncoding(QString::fromUtf8(name)) + ".ppd";
          if (cupsGetFd(http, resource.constData(), fd) == HTTP_STATUS_OK &&
              ::lseek(fd, 0, SEEK_SET) == 0) {
            ppd_file_t* ppd = ppdOpenFd(fd);
            ::close(fd);
            if (!ppd) {
              e = {QStringLiteral("プリンタの用紙の情報（PPD）を読めませんでした"), false};
              return std::nullopt;
            }
            PrinterPapers out = readPpd(ppd);
            ppdClose(ppd);
            return out;
          }
          ::close(fd);
        }
        char path[1024] = "";
        time_t modtime = 0;
        const http_status_t status = cupsGetPPD3(http, name.constData(), &modtime, path, sizeof path);
        if (status != HTTP_STATUS_OK) {
          if (status != HTTP_STATUS_NOT_FOUND) e = lastError(http);
          if (path[0]) unlink(path);
          return std::nullopt;
        }
        ppd_file_t* ppd = ppdOpenFile(path);
        unlink(path);
        if (!ppd) {
          e = {QStringLiteral("プリンタの用紙の情報を読めませんでした（一時フォルダ「%1」に書けないか、空きが足りない可能性があります）")
                   .arg(QDir::tempPath()),
               false};
          return std::nullopt;
        }
        PrinterPapers out = readPpd(ppd);
        ppdClose(ppd);
        return out;
      },
      error);
}

int serviceSubmitFile(const QString& printer, const QString& file, const QString& title,
                      const QList<JobOption>& options, ServiceError* error) {
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = {QStringLiteral("印刷データのファイル %1 を読めません").arg(file), false};
    return 0;
  }
  const int job = serviceSubmitData(printer, fd, title, options, error);
  ::close(fd);
  return job;
}

int serviceSubmitData(const QString& printer, int fd, const QString& title,
                      const QList<JobOption>& options, ServiceError* error) {
  const QByteArray name = printer.toUtf8();
  const QByteArray jobTitle = title.toUtf8();
  const Target target = callersTarget();
  // The worker reads a descriptor of its own from the start: it may outlive the caller's wait.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    if (error) *error = {QStringLiteral("印刷データのファイルを読めません"), false};
    return 0;
  }
  // Closed with the last copy of the call, the worker's, whoever waited how long.
  const std::shared_ptr<const int> data(new int(own), [](const int* d) {
    ::close(*d);
    delete d;
  });
  const std::optional<int> job = ask<int>(
      [=](http_t* http, ServiceError& e, const std::atomic<bool>& abandoned) -> std::optional<int> {
        const int in = *data;
        // The caller stopped waiting, or the run was stopped by a signal: the job must not
        // print, whether or not its data has gone.
        const auto stopped = [&] { return abandoned.load() || stopRequested(); };
        off_t at = 0;
        cups_option_t* opts = nullptr;
        int n = 0;
        for (const JobOption& o : options)
          n = cupsAddOption(o.name.constData(), o.value.constData(), n, &opts);
        const int id = cupsCreateJob(http, name.constData(), jobTitle.constData(), n, opts);
        bool sent = false;
        if (id > 0 && !stopped() &&
            cupsStartDocument(http, name.constData(), id, jobTitle.constData(), "application/pdf", 1) ==
                HTTP_STATUS_CONTINUE) {
          // In pieces, so that a stop is seen while a large file goes.
          std::vector<char> buffer(256 * 1024);
          bool ok = true;
          ssize_t got = 0;
          while (ok && !stopped() && (got = ::pread(in, buffer.data(), buffer.size(), at)) > 0) {
            at += got;
            ok = cupsWriteRequestData(http, buffer.data(), size_t(got)) == HTTP_STATUS_CONTINUE;
          }
          if (stopped()) {
            // The request is left unfinished, so no part of the document can print.
            httpShutdown(http);
          } else {
            // Only a whole document counts as sent; a failed one ends with the service's answer.
            const ipp_status_t finished = cupsFinishDocument(http, name.constData());
            sent = ok && got == 0 && finished <= IPP_STATUS_OK_EVENTS_COMPLETE;
          }
        }
        const ServiceError why = id > 0 && !sent && !stopped() ? lastError(http) : ServiceError{};
        cupsFreeOptions(n, opts);
        if (id <= 0) {
          e = lastError(http);
          return std::nullopt;
        }
        if (!sent || stopped()) {
          // Over a connection of its own: this one may be in the middle of a request.
          if (http_t* again = connectBounded(target)) {
            cupsCancelJob2(again, name.constData(), id, 1);
            httpClose(again);
          }
          e = stopped() ? ServiceError{QStringLiteral("印刷を中止しました"), false} : why;
          return std::nullopt;
        }
        return id;
      },
      error);
  return job.value_or(0);
}


// --- Queues and jobs ---

std::optional<QueueState> serviceQueueState(const QString& printer, ServiceError* error) {
  if (printer.isEmpty()) return std::nullopt;
  const QByteArray uri = printerUri(printer.toUtf8());
  return ask<QueueState>(
      [uri](http_t* http, ServiceError& e, const std::atomic<bool>&) -> std::optional<QueueState> {
        ipp_t* response = askAttributes(http, IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", uri,
                                        {"printer-state", "printer-is-accepting-jobs",
                                         "printer-state-message"},
                                        e);
        if (!response) return std::nullopt;
        QueueState out;
        if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
          out.stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
        if (ipp_attribute_t* a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
          out.accepting = ippGetBoolean(a, 0) != 0;
        if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
          out.message = QString::fromUtf8(ippGetString(a, 0, nullptr));
        ippDelete(response);
        return out;
      },
      error);
}

std::optional<ServiceJobStatus> serviceJobState(int job, ServiceError* error) {
  if (job <= 0) return std::nullopt;
  return ask<ServiceJobStatus>(
      [job](http_t* http, ServiceError& e, const std::atomic<bool>&) -> std::optional<ServiceJobStatus> {
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/jobs/%d", job);
        ipp_t* response = askAttributes(http, IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", uri,
                                        {"job-state", "job-state-reasons", "job-printer-state-message"}, e);
        if (!response) return std::nullopt;
        std::optional<ServiceJobStatus> out;
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
          const int s = ippGetInteger(a, 0);
          if (s >= IPP_JSTATE_PENDING && s <= IPP_JSTATE_COMPLETED) {
            out = ServiceJobStatus{};
            out->state = ServiceJobState(s - IPP_JSTATE_PENDING);
            if (ipp_attribute_t* m = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
              out->reason = QString::fromUtf8(ippGetString(m, 0, nullptr));
            if (out->reason.isEmpty()) {
              if (ipp_attribute_t* r = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
                QStringList reasons;
                for (int i = 0; i < ippGetCount(r); ++i) {
                  const QString k = QString::fromUtf8(ippGetString(r, i, nullptr));
                  if (k != u"none" && k != u"job-completed-successfully") reasons << k;
                }
                out->reason = reasons.join(u", ");
              }
            }
          }
        }
        ippDelete(response);
        return out;
      },
      error);
}

bool isFinalJobState(ServiceJobState state) {
  return state == ServiceJobState::Cancelled || state == ServiceJobState::Aborted || state == ServiceJobState::Completed;
}

QString jobStateText(ServiceJobState state) {
  switch (state) {
    case ServiceJobState::Pending: return QStringLiteral("待機中");
    case ServiceJobState::Held: return QStringLiteral("保留中");
    case ServiceJobState::Processing: return QStringLiteral("印刷中");
    case ServiceJobState::Stopped: return QStringLiteral("停止中");
    case ServiceJobState::Cancelled: return QStringLiteral("取消");
    case ServiceJobState::Aborted: return QStringLiteral("中断");
    case ServiceJobState::Completed: return QStringLiteral("完了");
  }
  return {};
}

}  // namespace jx

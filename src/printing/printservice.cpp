#include "printing/printservice.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/pwg.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPageSize>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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
  const bool done = runBounded(answer, [answer, fn = std::move(fn)](http_t* http) {
    std::optional<R> r;
    ServiceError e;
    if (!http)
      e = {noAnswerText(), true};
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
  return {QStringLiteral("印刷サービスがエラーを返しました：%1")
              .arg(QString::fromUtf8(cupsLastErrorString())),
          false};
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

PrinterPapers readPpd(ppd_file_t* ppd) {
  PrinterPapers out;
  out.customSizes = ppd->variable_sizes != 0;
  out.customMinPt = QSizeF(ppd->custom_min[0], ppd->custom_min[1]);
  out.customMaxPt = QSizeF(ppd->custom_max[0], ppd->custom_max[1]);
  // left, bottom, right, top
  out.customMarginsPt = QMarginsF(ppd->custom_margins[0], ppd->custom_margins[3],
                                  ppd->custom_margins[2], ppd->custom_margins[1]);
  ppd_option_t* option = ppdFindOption(ppd, "PageSize");
  if (!option) return out;
  out.defaultKey = QString::fromUtf8(option->defchoice);
  QList<qint32> taken;
  qint32 nextOwn = kFirstOwnPaperCode;
  for (int i = 0; i < option->num_choices; ++i) {
    const ppd_choice_t& choice = option->choices[i];
    const ppd_size_t* size = ppdPageSize(ppd, choice.choice);
    if (!size || !qstrncmp(choice.choice, "Custom", 6) || size->width <= 0 || size->length <= 0)
      continue;
    DriverPaper p;
    p.key = QString::fromUtf8(choice.choice);
    p.name = QString::fromUtf8(choice.text[0] ? choice.text : choice.choice);
    p.sheetPt = QSizeF(size->width, size->length);
    p.marginsPt = QMarginsF(size->left, size->length - size->top, size->width - size->right,
                            size->bottom);
    // The service's own matching of a sheet to a standard size keeps its orientation: a
    // sideways postcard is no postcard.
    const int w = PWG_FROM_POINTS(size->width), l = PWG_FROM_POINTS(size->length);
    const pwg_media_t* standard = pwgMediaForSize(w, l);
    if (standard && standard->pwg && qstrncmp(standard->pwg, "custom_", 7))
      p.tenthsMm = QSize((standard->width + 5) / 10, (standard->length + 5) / 10);
    else
      p.tenthsMm = QSize((w + 5) / 10, (l + 5) / 10);
    const qint32 code = standard ? standardCode(p.tenthsMm) : 0;
    if (code && !taken.contains(code)) {
      p.code = code;
      taken << code;
    } else {
      p.code = nextOwn++;
    }
    out.papers << p;
  }
  return out;
}

}  // namespace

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
  const QByteArray name = printer.toUtf8();
  return ask<QString>(
             [name](http_t* http, ServiceError& e, const std::atomic<bool>&) -> std::optional<QString> {
               ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
               char uri[HTTP_MAX_URI];
               httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr,
                                "localhost", 0, "/printers/%s", name.constData());
               ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
               static const char* const attrs[] = {"device-uri"};
               ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                             "requested-attributes", 1, nullptr, attrs);
               ipp_t* response = cupsDoRequest(http, request, "/");
               if (!response) {
                 e = lastError(http);
                 return std::nullopt;
               }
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
          e = {QStringLiteral("プリンタの用紙の情報を読めませんでした"), false};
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
  const QByteArray name = printer.toUtf8();
  const QByteArray path = QFile::encodeName(file);
  const QByteArray jobTitle = title.toUtf8();
  const std::optional<int> job = ask<int>(
      [=](http_t* http, ServiceError& e, const std::atomic<bool>& abandoned) -> std::optional<int> {
        cups_option_t* opts = nullptr;
        int n = 0;
        for (const JobOption& o : options)
          n = cupsAddOption(o.name.constData(), o.value.constData(), n, &opts);
        const int id = cupsPrintFile2(http, name.constData(), path.constData(),
                                      jobTitle.constData(), n, opts);
        cupsFreeOptions(n, opts);
        if (id <= 0) {
          e = lastError(http);
          return std::nullopt;
        }
        // The caller has already reported the run as failed: the job must not print.
        if (abandoned) cupsCancelJob2(http, name.constData(), id, 1);
        return id;
      },
      error);
  return job.value_or(0);
}


// --- Queues and jobs ---

namespace {

QByteArray printerUri(const QByteArray& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", name.constData());
  return uri;
}

}  // namespace

std::optional<QueueState> serviceQueueState(const QString& printer, ServiceError* error) {
  if (printer.isEmpty()) return std::nullopt;
  const QByteArray uri = printerUri(printer.toUtf8());
  return ask<QueueState>(
      [uri](http_t* http, ServiceError& e, const std::atomic<bool>&) -> std::optional<QueueState> {
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
        static const char* const attrs[] = {"printer-state", "printer-is-accepting-jobs",
                                            "printer-state-message"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                      nullptr, attrs);
        ipp_t* response = cupsDoRequest(http, request, "/");
        if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE) {
          // An unknown queue is no answer about it, not a failure of the service.
          if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) e = lastError(http);
          if (response) ippDelete(response);
          return std::nullopt;
        }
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
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/jobs/%d", job);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        static const char* const attrs[] = {"job-state", "job-state-reasons",
                                            "job-printer-state-message"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                      nullptr, attrs);
        ipp_t* response = cupsDoRequest(http, request, "/");
        if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE) {
          if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) e = lastError(http);
          if (response) ippDelete(response);
          return std::nullopt;
        }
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

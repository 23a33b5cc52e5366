#pragma once
// The print service (CUPS), asked only within a time bound: every call runs on a worker thread
// over a connection of its own with the service's own timeout, while the window thread waits in
// a local event loop that keeps painting and running timers (mouse and key input wait until the
// call returns). A service that does not answer within kPrintServiceTimeoutMs counts as gone.
#include <QList>
#include <QMarginsF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

namespace jx {

// How long one call to the print service may take, milliseconds.
inline constexpr int kPrintServiceTimeoutMs = 4000;

// One paper as a printer's driver offers it, with the code the program knows it by: the
// standard paper code for a paper that is a standard size upright (A4 9, JIS B5 13, postcard
// 43), otherwise a code of the program's own from 257 up, given in the driver's order; one code
// per paper, so the same for that printer as long as its driver offers the same papers.
struct DriverPaper {
  QString key;   // the driver's own name for it, sent to the print service as the media
  QString name;  // as the driver shows it
  qint32 code = 0;
  // Width, height in tenths of a millimetre: the exact size of the standard paper the print
  // service knows this sheet as (upright only), otherwise the sheet's own size.
  QSize tenthsMm;
  QSizeF sheetPt;       // the sheet as the driver states it, points
  QMarginsF marginsPt;  // where it cannot print: left, top, right, bottom, points
  // The standard code of the paper its name (or, when the name says nothing, its size) makes
  // it, upright, 0 for none; the same for a bordered paper and its borderless twin.
  qint32 standardCode = 0;
  bool borderless = false;  // printed to the edges (".Borderless", ".FB", "(Borderless)", ...)
};

inline constexpr qint32 kFirstOwnPaperCode = 257;

// What the print service tells of one printer's papers.
struct PrinterPapers {
  QList<DriverPaper> papers;  // in the driver's order
  QString defaultKey;         // the driver's default paper
  bool customSizes = false;   // takes sizes of its own, within these bounds
  QSizeF customMinPt, customMaxPt;
  QMarginsF customMarginsPt;
  // Which way the printer turns a landscape page onto the portrait sheet: 90 counter-clockwise
  // (its top edge on the sheet's left edge), -90 clockwise (*LandscapeOrientation: Minus90).
  int landscapeTurn = 90;
  const DriverPaper* byCode(qint32 code) const;
  const DriverPaper* byKey(const QString& key) const;
};

// The standard paper a driver paper is, from its names: the PPD or IPP keyword (`key`) as the
// print service's tables know it, then the name shown ("JIS B5", "はがき"); only when the names
// say nothing, from its size. A paper is the standard one its name says when its sheet lies
// within kPaperToleranceMm of it, upright. 0 when it is none. `sizeMm` gets the standard size.
inline constexpr double kPaperToleranceMm = 1.0;
qint32 standardPaperCode(const QString& key, const QString& name, QSizeF sheetPt,
                         QSizeF* sizeMm = nullptr);
// A paper printed to the sheet's edges, by its key or name.
bool isBorderlessPaper(const QString& key, const QString& name);
// Gives each paper its code: a standard paper's code goes to the first bordered paper of that
// paper in the driver's order (a borderless twin takes it only when no bordered one exists),
// the others get codes of the program's own from kFirstOwnPaperCode up, in the driver's order.
void assignPaperCodes(QList<DriverPaper>& papers);

// Why a call gave no answer; empty when it did. Japanese, for the user.
struct ServiceError {
  QString text;
  bool noAnswer = false;  // the service did not answer within the bound
  explicit operator bool() const { return !text.isEmpty(); }
};

// The queues of the print service in its order, and its default queue (LPDEST or PRINTER of
// the environment first, as the service's own clients do). Only the service itself is asked:
// no printer is looked for on the network.
struct ServicePrinters {
  QStringList names;
  QString defaultName;
};
std::optional<ServicePrinters> servicePrinters(ServiceError* error = nullptr);

// The device address of a queue ("cups-pdf:/", "usb://..."); empty when it gives none.
QString serviceDeviceUri(const QString& printer, ServiceError* error = nullptr);

// The papers of a queue, from its driver description (PPD) as the service hands it out: it
// keeps the driver's order, names and keys, the sheets' sizes as stated, and the custom size
// range. Empty when the printer is unknown or the service does not answer.
std::optional<PrinterPapers> servicePrinterPapers(const QString& printer,
                                                  ServiceError* error = nullptr);

// Hands a finished file to a queue; the job's number, or 0 with the reason in `error`.
struct JobOption {
  QByteArray name, value;
};
int serviceSubmitFile(const QString& printer, const QString& file, const QString& title,
                      const QList<JobOption>& options, ServiceError* error = nullptr);
// The same from an open file, read from its start (a spool file that has no name). The job is
// sent in pieces; a run stopped by SIGINT or SIGTERM meanwhile, or a wait that runs out,
// cancels it, whether or not its data has gone.
int serviceSubmitData(const QString& printer, int fd, const QString& title,
                      const QList<JobOption>& options, ServiceError* error = nullptr);


// --- Queues and jobs: whether a queue takes jobs now, and how a job handed to it ends ---

// A queue as the service tells it: stopped (it keeps jobs without printing them) and whether
// it accepts new jobs, with the service's own words for why.
struct QueueState {
  bool stopped = false;
  bool accepting = true;
  QString message;  // printer-state-message, as the service gives it; may be empty
};
// Empty when the queue is unknown or the service does not answer.
std::optional<QueueState> serviceQueueState(const QString& printer, ServiceError* error = nullptr);

// A job's state at the print service, in the service's order.
enum class ServiceJobState { Pending, Held, Processing, Stopped, Cancelled, Aborted, Completed };
struct ServiceJobStatus {
  ServiceJobState state = ServiceJobState::Pending;
  QString reason;  // job-printer-state-message or the job's state reasons; may be empty
};
// Empty when the job is unknown (the service forgot it) or the service does not answer.
std::optional<ServiceJobStatus> serviceJobState(int job, ServiceError* error = nullptr);
// A state the job never leaves: cancelled, aborted or completed.
bool isFinalJobState(ServiceJobState state);
// The state for the user: 待機中, 保留中, 印刷中, 停止中, 取消, 中断, 完了.
QString jobStateText(ServiceJobState state);

}  // namespace jx

/*
 * Learns how print jobs ended and writes it into the ledger. recordJobEnd stores an end the caller
 * already knows, while recordJobEnds asks the print service about this computer's awaiting runs.
 * For the window, one WindowJobs object, found again by its object name, owns the follower and the
 * note. When a job ends it updates the ledger, then a visible history window, then the note, and
 * for an aborted job it also shows a message once no dialog is open.
 */
#include "ledger/historyjobs.h"

#include <QApplication>
#include <QLabel>
#include <QSysInfo>
#include <QTimer>

#include "app/form1.h"
#include "app/messageboxes.h"
#include "ledger/historywindow.h"
#include "ledger/runrecorder.h"
#include "printing/printjobs.h"

namespace jx {

// States that are not an end become Unknown, which recordJobEnd takes as nothing to store.
JobState ledgerJobState(ServiceJobState state) {
  switch (state) {
    case ServiceJobState::Completed: return JobState::Completed;
    case ServiceJobState::Aborted: return JobState::Aborted;
    case ServiceJobState::Cancelled: return JobState::Cancelled;
    default: return JobState::Unknown;
  }
}

namespace {

// Job numbers are the print service's of this computer: a shared ledger holds other
// computers' numbers too.
bool ours(const LedgerRun& run) { return run.host == QSysInfo::machineHostName(); }

}  // namespace

bool recordJobEnd(Ledger& ledger, int job, const QString& printer, const ServiceJobStatus& status,
                  QString* why) {
  const JobState state = ledgerJobState(status.state);
  // Nothing to store is not a failure, hence true.
  if (state == JobState::Unknown || job <= 0) return true;
  const std::optional<QList<LedgerRun>> awaiting = ledger.runsAwaitingJob(why);
  if (!awaiting) return false;
  for (const LedgerRun& run : *awaiting) {
    // An empty printer name matches every queue. The loop goes on after a match, so all runs that
    // fit are marked.
    if (run.job != job || !ours(run) || (!printer.isEmpty() && run.printer != printer)) continue;
    // A completed job printed every sheet; of one that did not, none is known printed.
    const qint32 done = state == JobState::Completed ? runSheetCount(run) : -1;
    if (!ledger.setJobState(run.id, state, done, why)) return false;
  }
  return true;
}

// Gives the number of runs stored, or nothing when the ledger fails; ends stored before such a
// failure remain.
std::optional<int> recordJobEnds(Ledger& ledger, QString* why) {
  const std::optional<QList<LedgerRun>> awaiting = ledger.runsAwaitingJob(why);
  if (!awaiting) return std::nullopt;
  int recorded = 0;
  for (const LedgerRun& run : *awaiting) {
    if (!ours(run)) continue;
    ServiceError error;
    const std::optional<ServiceJobStatus> status = serviceJobState(run.job, &error);
    if (error.noAnswer) break;  // asked again next time; no wait for each of them
    // A job the service gives no state for, or one still under way, leaves its run awaiting for
    // the next call.
    if (!status || !isFinalJobState(status->state)) continue;
    const JobState state = ledgerJobState(status->state);
    if (!ledger.setJobState(run.id, state, state == JobState::Completed ? runSheetCount(run) : -1, why))
      return std::nullopt;
    ++recorded;
  }
  return recorded;
}

namespace {

// The window's follower and its note, kept with the window.
class WindowJobs : public QObject {
 public:
  // A child of the form, so that windowJobs can find it there and it goes away with the window.
  explicit WindowJobs(Form1& form) : QObject(&form), form_(form), follower_(this) {
    setObjectName(QStringLiteral("jxWindowJobs"));
    note_ = new QLabel(&form);
    note_->setObjectName(QStringLiteral("LabelJobNote"));
    note_->setAutoFillBackground(true);
    note_->setMargin(6);
    note_->setWordWrap(true);
    note_->hide();
    hide_.setSingleShot(true);
    connect(&hide_, &QTimer::timeout, note_, &QLabel::hide);
    connect(&follower_, &JobFollower::jobEnded, this,
            [this](int job, const QString& printer, const ServiceJobStatus& status) {
              ended(job, printer, status);
            });
  }

  void follow(int job, const QString& printer) {
    // The note comes before the following starts, so that it cannot overwrite the text of a job
    // that ends at once.
    show(handedOverText(job), false);
    follower_.follow(job, printer);
  }
  QList<int> following() const { return follower_.following(); }
  // isHidden looks at the note's own state, so its text is given even while the window itself is
  // not on screen.
  QString note() const { return note_->isHidden() ? QString() : note_->text(); }

 private:
  void show(const QString& text, bool trouble) {
    QPalette p = note_->palette();
    p.setColor(QPalette::Window, trouble ? QColor(0xff, 0xe0, 0xe0) : QColor(0xff, 0xff, 0xe0));
    p.setColor(QPalette::WindowText, Qt::black);
    note_->setPalette(p);
    note_->setText(text);
    // The width is fixed before adjustSize, which then works out the height of the wrapped text;
    // move needs that height to leave 8 pixels below the note. A window 300 pixels wide gives 284,
    // a wide one 420.
    const int width = qMin(form_.width() - 16, 420);
    note_->setFixedWidth(width);
    note_->adjustSize();
    note_->move(8, form_.height() - note_->height() - 8);
    note_->raise();
    note_->show();
    // Starting a running timer begins its time anew, so each text stays for its full 10 seconds,
    // or 60 when there is trouble.
    hide_.start(trouble ? 60000 : 10000);
  }

  void ended(int job, const QString& printer, const ServiceJobStatus& status) {
    // The ledger is written first, so that the refresh below already reads the new state.
    if (Ledger* ledger = windowLedger(form_)) recordJobEnd(*ledger, job, printer, status);
    // The history shows the end as soon as it is known.
    if (HistoryWindow* history = historyWindow(form_); history && history->isVisible()) history->refresh();
    const QString text = jobEndText(job, printer, status);
    const bool trouble = status.state != ServiceJobState::Completed;
    show(text, trouble);
    // A job that will not print is said plainly, once nothing else is being asked.
    if (status.state == ServiceJobState::Aborted) {
      const auto tell = [this, text] {
        showMessage(&form_, text, MsgIcon::Warning, MsgButtons::Ok, QStringLiteral("ペルノア"));
      };
      if (!QApplication::activeModalWidget()) {
        tell();
      } else {
        // With a dialog open the text waits in the list, and a timer looks again after 2 seconds.
        pending_.append(text);
        QTimer::singleShot(2000, this, [this] { tellPending(); });
      }
    }
  }

  // Several aborted jobs may each have a timer running: the first to find no dialog tells all the
  // texts in one message, and the later ones meet an empty list.
  void tellPending() {
    if (pending_.isEmpty()) return;
    if (QApplication::activeModalWidget()) {
      QTimer::singleShot(2000, this, [this] { tellPending(); });
      return;
    }
    // The list is emptied before the message opens, so that a timer firing meanwhile finds nothing
    // to tell a second time.
    const QStringList texts = std::exchange(pending_, {});
    showMessage(&form_, texts.join(u'\n'), MsgIcon::Warning, MsgButtons::Ok, QStringLiteral("ペルノア"));
  }

  Form1& form_;
  JobFollower follower_;
  QLabel* note_ = nullptr;
  QTimer hide_;
  QStringList pending_;
};

// Null when no job has been followed yet and make is false, so that merely asking creates nothing.
// The cast rests on the name alone: no other direct child of the form may be called jxWindowJobs.
WindowJobs* windowJobs(Form1& form, bool make) {
  auto* jobs = static_cast<WindowJobs*>(
      form.findChild<QObject*>(QStringLiteral("jxWindowJobs"), Qt::FindDirectChildrenOnly));
  if (!jobs && make) jobs = new WindowJobs(form);
  return jobs;
}

}  // namespace

void followWindowJob(Form1& form, int job, const QString& printer) {
  if (job <= 0) return;
  windowJobs(form, true)->follow(job, printer);
}

QList<int> windowJobsFollowed(Form1& form) {
  WindowJobs* jobs = windowJobs(form, false);
  return jobs ? jobs->following() : QList<int>();
}

QString windowJobNote(Form1& form) {
  WindowJobs* jobs = windowJobs(form, false);
  return jobs ? jobs->note() : QString();
}

}  // namespace jx

/*
 * Decides whether a print run may go to a queue, words a job's progress for the user, and watches
 * jobs until they end. followJob blocks its caller between questions, while JobFollower lets a
 * timer start one detached worker per round. The worker shares the job list with the follower
 * under a mutex and posts its answers to the application's thread, where the signals are emitted.
 */
#include "printing/printjobs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <mutex>
#include <thread>

#include "app/messageboxes.h"

namespace jx {

namespace {

QueuePolicy& policy() {
  static QueuePolicy p = QueuePolicy::Ask;
  return p;
}

const QString kTitle = QStringLiteral("ペルノア");

// An empty reason leaves the text as it is, so no empty brackets are shown.
QString withReason(const QString& text, const QString& reason) {
  return reason.isEmpty() ? text : text + QStringLiteral("\n（") + reason + QStringLiteral("）");
}

}  // namespace

void setQueuePolicy(QueuePolicy p) { policy() = p; }
QueuePolicy queuePolicy() { return policy(); }

bool queueTakesRun(const QString& printer, QWidget* parent) {
  const std::optional<QueueState> state = serviceQueueState(printer);
  if (!state) return true;
  // Tested before the stopped state: a queue that is both stopped and not accepting is refused
  // even under Anyway.
  if (!state->accepting) {
    showMessage(parent,
                withReason(QStringLiteral("プリンタ「%1」：プリンタが印刷を受け付けていません（印刷サービスでこのプリンタの受け付けが止められています）。\n印刷しませんでした。")
                               .arg(printer),
                           state->message),
                MsgIcon::Warning, MsgButtons::Ok, kTitle);
    return false;
  }
  if (!state->stopped) return true;
  const QString stopped = QStringLiteral("プリンタ「%1」は停止しています。").arg(printer);
  switch (policy()) {
    case QueuePolicy::Anyway:
      return true;
    case QueuePolicy::Refuse:
      showMessage(parent,
                  withReason(stopped + QStringLiteral("\n印刷しませんでした。印刷サービスで待たせるには "
                                                      "--queue-anyway を付けてください。"),
                             state->message),
                  MsgIcon::Warning, MsgButtons::Ok, kTitle);
      return false;
    case QueuePolicy::Ask:
      break;
  }
  // Any answer other than Yes keeps the job from being sent.
  return showMessage(parent,
                     withReason(stopped +
                                    QStringLiteral("\nジョブはプリンタが再開されるまで印刷サービスで待ちます。"
                                                   "このまま送りますか？"),
                                state->message),
                     MsgIcon::Warning, MsgButtons::YesNo, kTitle) == MsgAnswer::Yes;
}

QString handedOverText(int job) {
  return QStringLiteral("印刷サービスに渡しました（ジョブ %1）").arg(job);
}

QString jobEndText(int job, const QString& printer, const ServiceJobStatus& status) {
  switch (status.state) {
    case ServiceJobState::Completed:
      return QStringLiteral("ジョブ %1 は完了しました").arg(job);
    case ServiceJobState::Aborted:
      return withReason(QStringLiteral("ジョブ %1 はプリンタ「%2」で中断されました。印刷されていません。")
                            .arg(job)
                            .arg(printer),
                        status.reason);
    case ServiceJobState::Cancelled:
      return QStringLiteral("ジョブ %1 は取り消されました").arg(job);
    default:
      return withReason(QStringLiteral("ジョブ %1：%2").arg(job).arg(jobStateText(status.state)),
                        status.reason);
  }
}

std::optional<ServiceJobStatus> followJob(int job, int ms, int everyMs) {
  std::optional<ServiceJobStatus> last;
  QElapsedTimer since;
  since.start();
  for (;;) {
    // Fresh for each question. With noAnswer set the loop goes on asking and keeps the last state
    // learned.
    ServiceError error;
    if (std::optional<ServiceJobStatus> s = serviceJobState(job, &error)) {
      last = s;
      if (isFinalJobState(s->state)) return last;
    } else if (!error.noAnswer) {
      return last;  // the service does not know the job (any more): nothing to wait for
    }
    // Counts the coming sleep as well: with ms 1000 and everyMs 250, a check at 760 ms gives 1010
    // and returns at once.
    if (ms >= 0 && since.elapsed() + everyMs > ms) return last;
    QThread::msleep(everyMs);
  }
}

// The jobs followed, shared with the workers that ask for them.
struct JobFollower::Shared {
  // Guards jobs and asking, which the follower and its worker both change.
  std::mutex mutex;
  struct Job {
    int job;
    QString printer;
  };
  QList<Job> jobs;
  bool asking = false;  // one round of questions at a time
};

// The timer is only prepared here; follow starts it with the first job.
JobFollower::JobFollower(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
  timer_.setInterval(2000);
  connect(&timer_, &QTimer::timeout, this, &JobFollower::tick);
}

// Does not wait for a running worker, which holds its own reference to the shared state.
JobFollower::~JobFollower() = default;

void JobFollower::follow(int job, const QString& printer) {
  if (job <= 0) return;
  {
    std::lock_guard lock(shared_->mutex);
    // A job already on the list is not added twice, or its end would be signalled twice.
    for (const Shared::Job& j : shared_->jobs)
      if (j.job == job) return;
    shared_->jobs.append({job, printer});
  }
  if (!timer_.isActive()) timer_.start();
}

QList<int> JobFollower::following() const {
  std::lock_guard lock(shared_->mutex);
  QList<int> out;
  for (const Shared::Job& j : shared_->jobs) out << j.job;
  return out;
}

void JobFollower::askNow() { tick(); }

void JobFollower::tick() {
  QList<Shared::Job> jobs;
  {
    std::lock_guard lock(shared_->mutex);
    // A round still running swallows this tick, and an askNow too, so slow answers do not pile up
    // threads.
    if (shared_->asking) return;
    // With nothing left to follow the timer rests until follow starts it again.
    if (shared_->jobs.isEmpty()) {
      timer_.stop();
      return;
    }
    shared_->asking = true;
    // The worker gets a copy, so the lock is not held while the service is asked.
    jobs = shared_->jobs;
  }
  // The service may be slow or gone: the window thread never waits for it.
  QPointer<JobFollower> self(this);
  std::thread([self, shared = shared_, jobs] {
    QList<std::pair<Shared::Job, ServiceJobStatus>> answers;
    for (const Shared::Job& j : jobs)
      if (std::optional<ServiceJobStatus> s = serviceJobState(j.job)) answers.append({j, *s});
    {
      std::lock_guard lock(shared->mutex);
      shared->asking = false;
      // Ended jobs leave the list before their signals go out, so following() no longer names them
      // when jobEnded arrives.
      for (const auto& [j, s] : answers) {
        if (!isFinalJobState(s.state)) continue;
        for (qsizetype i = 0; i < shared->jobs.size(); ++i)
          if (shared->jobs[i].job == j.job) shared->jobs.removeAt(i--);
      }
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Whether the follower still exists is tested when the queued call runs, not when it is
    // posted.
    QMetaObject::invokeMethod(app, [self, answers] {
      if (!self) return;
      for (const auto& [j, s] : answers) {
        if (isFinalJobState(s.state))
          emit self->jobEnded(j.job, j.printer, s);
        else
          emit self->jobState(j.job, j.printer, s);
      }
    }, Qt::QueuedConnection);
  }).detach();
}

}  // namespace jx

#pragma once
// Jobs handed to the print service: a queue that will not print is told before anything is
// sent, and a job is followed to its end, so nobody reads "printed" of pages still waiting in
// a stopped queue or thrown away by a failing printer.
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "printing/printservice.h"

class QWidget;

namespace jx {

// What a run to a stopped queue does.
enum class QueuePolicy {
  Ask,     // the window asks whether to queue the job anyway
  Refuse,  // the command line without --queue-anyway: nothing is sent
  Anyway,  // --queue-anyway: the job waits in the queue
};
void setQueuePolicy(QueuePolicy policy);
QueuePolicy queuePolicy();

// Before a run to the print service's queue `printer`. A queue that accepts no jobs refuses
// the run (it could not take the job whatever the answer); a stopped one goes by the policy.
// The user is told through the message boxes (`parent`). True also when the service does not
// answer or does not know the queue: handing the job over then fails and says why.
bool queueTakesRun(const QString& printer, QWidget* parent);

// 「印刷サービスに渡しました（ジョブ 123）」
QString handedOverText(int job);
// How the job ended, for the user: 「ジョブ 123 は完了しました」, 「ジョブ 123 はプリンタ P で中断されました
// （reason）」, 「ジョブ 123 は取り消されました」; a job not ended yet: 「ジョブ 123：印刷中」.
QString jobEndText(int job, const QString& printer, const ServiceJobStatus& status);

// Asks the job's state until it ends, for at most `ms` milliseconds (negative: until it
// ends), every `everyMs`; a service that does not know the job ends the wait. The last state
// learned; empty when the service never told it.
std::optional<ServiceJobStatus> followJob(int job, int ms, int everyMs = 250);

// Follows jobs while the program runs, without making the window wait: every state is asked
// on a worker thread, and the answers come back to the window thread as signals.
class JobFollower : public QObject {
  Q_OBJECT
 public:
  explicit JobFollower(QObject* parent = nullptr);
  ~JobFollower() override;

  // Follows `job` of queue `printer` until it ends.
  void follow(int job, const QString& printer);
  // The jobs followed and not ended yet.
  QList<int> following() const;
  // Asks now instead of at the next tick.
  void askNow();
  void setInterval(int ms) { timer_.setInterval(ms); }

 signals:
  // Once per job, when the service reports it cancelled, aborted or completed.
  void jobEnded(int job, const QString& printer, const jx::ServiceJobStatus& status);
  // Every state learned of a job not ended yet.
  void jobState(int job, const QString& printer, const jx::ServiceJobStatus& status);

 private:
  void tick();
  struct Shared;
  std::shared_ptr<Shared> shared_;
  QTimer timer_;
};

}  // namespace jx

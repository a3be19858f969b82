#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "collect/collection_run.h"
#include "collect/run_plan.h"

namespace mirabex {

// The first line of a run that takes over an earlier one: how far the earlier one got (rows copied
// or left out by the copy history), or, for one that completed with failed rows, how many are tried
// again.
Text continuedRunMessage(bool retry, int doneRows, int failedRows, int totalRows);

// The run buttons: Start, Pause/Continue and Stop. Each Start makes a new
// CollectionRun with five fresh workers; the previous run's object stays readable
// (its counters keep their values) until the next Start.
class CollectionController {
 public:
  explicit CollectionController(CollectionServices services);
  // Stops a run that is still going and joins every worker thread.
  ~CollectionController();
  CollectionController(const CollectionController&) = delete;
  CollectionController& operator=(const CollectionController&) = delete;

  // How a run over the list into `savePath` would start, with the host's settings as they stand
  // (see planRun). `source` says where the list came from (a list file, an address).
  // Workers of a stopped run are joined first, so that their hold on the save path is not taken
  // for another run's.
  RunPlan plan(const Text& savePath, StartMode wanted, const Text& source = {});
  // Starts the run `plan` describes. What changed since the plan was made is looked at again: a
  // journal that no longer matches starts the run over with the host's settings.
  StartOutcome start(const RunPlan& plan);
  // Plans and starts in one step. A file name without a dot gets ".csv" (run()->savePath() has the
  // path used).
  StartOutcome start(const Text& savePath, StartMode mode = StartMode::Fresh, const Text& source = {});
  // Why the last Start gave SavePathUnusable or SavePathBusy: GBK text for a message box, naming the path.
  Text startProblem() const;
  void pause();
  void resume();
  // Pauses a running run, resumes a paused one; returns the new state.
  RunState pauseOrContinue();
  // Does not wait for the workers: they leave at their next step.
  void stop();
  RunState state() const;

  // Blocks until every worker of the current run has ended (a completed run has then
  // written its CSV and told the host). For the command line and the tests.
  void wait();

  // The current or most recent run; null before the first Start.
  std::shared_ptr<CollectionRun> run() const;

 private:
  // Takes the threads out under the lock and joins them without it.
  void joinWorkers();

  CollectionServices m_services;
  std::mutex m_startMutex;     // one Start at a time
  mutable std::mutex m_mutex;  // guards the members below; never held while joining
  std::shared_ptr<CollectionRun> m_run;
  Text m_startProblem;
  std::vector<std::jthread> m_threads;  // the workers of m_run, in start order
};

}  // namespace mirabex

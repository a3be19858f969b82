/*
 * Starts, pauses and stops collection runs over the item list, each as a CollectionRun shared by
 * its worker threads. plan asks planRun how a start would go; start checks the plan again, locks
 * the run's journal, either takes over the journalled rows or begins a new journal, and then
 * launches the workers. m_mutex guards the current run, the last start problem and the thread
 * list, and m_startMutex keeps two starts apart.
 */
#include "collect/collection_controller.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collect/item_worker.h"
#include "collect/run_journal.h"
#include "collect/run_messages.h"
#include "collect/save_path.h"
#include "itemlist/item_list.h"

namespace mirabex {

namespace {

// Builds per-row flags sized to the list, the copied rows' CSV text and their counts; rows are
// numbered from 1, so row 3 sets index 2.
EarlierRows earlierRowsOf(const RunJournalState& journal) {
  EarlierRows rows;
  rows.layout = journal.layout;
  rows.copied.assign(journal.rows.size(), false);
  // In list order: the rows an uninterrupted run would have written, whatever order they ended in.
  for (const auto& [row, outcome] : journal.outcomes) {
    if (!outcome.copied()) continue;
    rows.copied[static_cast<std::size_t>(row - 1)] = true;
    rows.csvRows += outcome.csvRow;
    ++rows.copiedRows;
  }
  rows.leftOut.assign(journal.rows.size(), false);
  for (const auto& [row, outcome] : journal.outcomes) {
    if (!outcome.leftOut) continue;
    rows.leftOut[static_cast<std::size_t>(row - 1)] = true;
    ++rows.leftOutRows;
  }
  return rows;
}

}  // namespace

Text continuedRunMessage(bool retry, int doneRows, int failedRows, int totalRows) {
  // A retry gets its own line only when there are failed rows; a retry with none falls back to the
  // plain continued line.
  if (retry && failedRows > 0) return retryFailedRowsLine(failedRows);
  return continuedRunLine(doneRows, totalRows);
}

CollectionController::CollectionController(CollectionServices services) : m_services(std::move(services)) {}

CollectionController::~CollectionController() {
  stop();
  joinWorkers();
}

RunPlan CollectionController::plan(const Text& savePath, StartMode wanted, const Text& source) {
  {
    std::lock_guard lock(m_mutex);
    // A run that is Running or Paused is reported without any planning; the plan returned carries
    // only that verdict.
    if (m_run && m_run->state() != RunState::Idle) {
      RunPlan running;
      running.verdict = StartOutcome::AlreadyRunning;
      return running;
    }
  }
  joinWorkers();
  const std::vector<ItemRow> rows = m_services.list.rows();
  return planRun(savePath, &rows, wanted, m_services.host.settingsSnapshot(), source, m_services.files);
}

StartOutcome CollectionController::start(const Text& savePath, StartMode mode, const Text& source) {
  return start(plan(savePath, mode, source));
}

StartOutcome CollectionController::start(const RunPlan& plan) {
  // Held for the whole start, so two starts cannot both pass the Idle check and launch two runs.
  std::lock_guard startLock(m_startMutex);
  {
    std::lock_guard lock(m_mutex);
    // Recorded first, so that startProblem explains a refused plan even when start returns early.
    m_startProblem = plan.problem;
    if (m_run && m_run->state() != RunState::Idle) return StartOutcome::AlreadyRunning;
  }
  if (!plan.canStart()) return plan.verdict;
  if (m_services.list.count() == 0) return StartOutcome::EmptyList;
  // The folder may have changed while the plan was shown.
  const SavePathCheck checked = checkSavePath(plan.savePath, m_services.files);
  {
    std::lock_guard lock(m_mutex);
    m_startProblem = checked.problem;
  }
  if (!checked.problem.empty()) return StartOutcome::SavePathUnusable;

  // Workers of a stopped run are only leaving their last step; they finish against
  // their own run object, and are joined here so that threads never pile up. The last of them
  // lets go of the run's save path.
  joinWorkers();

  auto journal = std::make_shared<RunJournal>(checked.path);
  // A failed lock means one of two things: another process holds the journal (SavePathBusy, naming
  // the holder), or the folder cannot take it (SavePathUnusable).
  if (!journal->lock()) {
    std::lock_guard lock(m_mutex);
    if (!journal->heldElsewhere()) {
      m_startProblem = journalUnwritableProblem(journal->folder());
      return StartOutcome::SavePathUnusable;
    }
    m_startProblem = savePathBusyMessage(checked.path, journal->holderProcess());
    return StartOutcome::SavePathBusy;
  }
  const std::vector<ItemRow> listRows = m_services.list.rows();
  const RunJournalState earlier = journal->read();
  std::optional<EarlierRows> taken;
  // Earlier rows are taken only when the plan goes on and the journal still matches the list; if
  // resume fails, the run starts over as though nothing had been taken.
  if (plan.goesOn() && earlier.present && earlier.sameItems(listRows)) {
    taken = earlierRowsOf(earlier);
    if (!journal->resume(earlier)) taken.reset();
  }
  CollectionServices services = m_services;
  if (taken && plan.settingsKept) services.keptSettings = plan.settings;
  if (!taken) {
    // A plan that meant to go on but could not keeps nothing of the earlier run, so it uses the
    // host's current settings rather than the plan's.
    const Options settings = plan.goesOn() ? m_services.host.settingsSnapshot() : plan.settings;
    if (!journal->begin(listRows, settings, settings.outputLayout, plan.source, earlier)) {
      std::lock_guard lock(m_mutex);
      m_startProblem = journalUnwritableProblem(journal->folder());
      return StartOutcome::SavePathUnusable;
    }
  }

  const bool continued = taken.has_value();
  // Example: 80 copied and 20 left out give 100 for the continued-run line.
  const int earlierDone = taken ? taken->copiedRows + taken->leftOutRows : 0;
  auto run = std::make_shared<CollectionRun>(services, static_cast<int>(listRows.size()), checked.path, journal,
                                             std::move(taken));
  // Already there is fine, and a folder that cannot be made only means the pictures
  // will fail to be written.
  run->pictures().createFolder(run->outputFolder());
  m_services.host.runStateChanged(RunState::Running);
  if (continued) {
    // Said first, before any row's line, so that the reader knows why rows are missing from the log.
    m_services.host.appendLogLine(operationLogLine(
        m_services.clock.localNow(), continuedRunMessage(earlier.finished, earlierDone, earlier.failedRows(),
                                                         static_cast<int>(listRows.size()))));
  }

  {
    std::lock_guard lock(m_mutex);
    m_run = run;
    // Created under m_mutex together with m_run, so run() never returns a run whose workers are
    // missing from m_threads; each thread's copy of the pointer keeps its run alive after a later
    // Start replaces m_run.
    for (int number = 1; number <= CollectionRun::kWorkerCount; ++number) {
      m_threads.emplace_back([run, number] { ItemWorker(run, number).run(); });
    }
  }
  return StartOutcome::Started;
}

Text CollectionController::startProblem() const {
  std::lock_guard lock(m_mutex);
  return m_startProblem;
}

void CollectionController::pause() {
  if (auto current = run()) current->pause();
}

void CollectionController::resume() {
  if (auto current = run()) current->resume();
}

RunState CollectionController::pauseOrContinue() {
  auto current = run();
  if (!current) return RunState::Idle;
  if (current->state() == RunState::Paused) {
    current->resume();
  } else {
    current->pause();
  }
  // Read again, because a stopped run ignores pause and resume, so the result can be Idle.
  return current->state();
}

void CollectionController::stop() {
  if (auto current = run()) current->stop();
}

RunState CollectionController::state() const {
  auto current = run();
  return current ? current->state() : RunState::Idle;
}

void CollectionController::wait() { joinWorkers(); }

std::shared_ptr<CollectionRun> CollectionController::run() const {
  std::lock_guard lock(m_mutex);
  return m_run;
}

void CollectionController::joinWorkers() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(m_mutex);
    // Joining while holding m_mutex would block run(), state() and pause for as long as the
    // workers take to leave.
    threads.swap(m_threads);
  }
  for (std::jthread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace mirabex

/*
 * Turns a save path, an optional item list and the wanted start mode into a RunPlan before any
 * work begins. planRun checks in turn for an empty list, an empty path, an unusable path and a
 * journal locked by another process. Each refusal returns at once with its verdict. Only then does
 * it read an earlier journal and decide whether to go on with it. startingOver resets a finished
 * plan to a fresh run without checking again.
 */
#include "collect/run_plan.h"

#include <string>
#include <utility>

#include "collect/run_journal.h"
#include "collect/run_messages.h"
#include "collect/save_path.h"

namespace mirabex {

// When the journal did not keep the earlier options whole, the loaded settings are used with the
// earlier run's CSV layout, so new rows match the columns already written.
Options earlierSettings(const RunJournalState& earlier, const Options& loaded) {
  if (earlier.settingsKept) return earlier.options;
  Options settings = loaded;
  settings.outputLayout = earlier.layout;
  return settings;
}

RunPlan planRun(const Text& savePath, const std::vector<ItemRow>* rows, StartMode wanted, const Options& current,
                const Text& source, const FileWriter& files) {
  RunPlan plan;
  plan.source = source;
  plan.settings = current;
  // A null list is not an empty one: it means the items are not gathered yet, so this check is
  // skipped.
  if (rows != nullptr && rows->empty()) {
    plan.verdict = StartOutcome::EmptyList;
    return plan;
  }
  if (savePath.empty()) {
    plan.verdict = StartOutcome::NoSavePath;
    return plan;
  }
  const SavePathCheck checked = checkSavePath(savePath, files);
  plan.savePath = checked.path;
  if (!checked.problem.empty()) {
    plan.verdict = StartOutcome::SavePathUnusable;
    plan.problem = checked.problem;
    return plan;
  }
  // Looked at without keeping the lock: Start takes it for good, and says so if someone came between.
  if (RunJournal probe(checked.path); !probe.lock() && probe.heldElsewhere()) {
    plan.verdict = StartOutcome::SavePathBusy;
    plan.problem = savePathBusyMessage(checked.path, probe.holderProcess());
    return plan;
  }

  RunJournalState earlier = readRunJournal(checked.path);
  if (!earlier.present) return plan;
  plan.earlier = {.present = true,
                  .sameList = rows != nullptr ? earlier.sameItems(*rows) : earlier.source == source,
                  .finished = earlier.finished,
                  .copiedRows = earlier.copiedRows(),
                  .failedRows = earlier.failedRows(),
                  .totalRows = earlier.totalRows(),
                  .runFileDamaged = earlier.runFileDamaged};
  // Continue is honoured only over the same list; otherwise the plan stays Fresh with current
  // settings, though `earlier` is still filled for the front end to show.
  if (wanted != StartMode::Continue || !plan.earlier.sameList) return plan;
  // Rows the copy history left out are not failed: a completed run with none failed is gone on with.
  plan.kind = earlier.finished && plan.earlier.failedRows > 0 ? RunKind::RetryFailed : RunKind::Continue;
  plan.settings = earlierSettings(earlier, current);
  plan.settingsKept = true;
  if (rows == nullptr) plan.earlierRows = std::move(earlier.rows);
  return plan;
}

RunPlan startingOver(RunPlan plan, const Options& current) {
  plan.kind = RunKind::Fresh;
  plan.settings = current;
  plan.settingsKept = false;
  plan.earlierRows.clear();
  return plan;
}

}  // namespace mirabex

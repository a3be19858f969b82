#pragma once

#include <vector>

#include "itemlist/item_list.h"
#include "settings/options.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

struct RunJournalState;

enum class StartOutcome {
  Started,
  EmptyList,         // nothing to collect: nothing happens
  NoSavePath,        // "请检查保存的文件名是否正确！"
  AlreadyRunning,    // Start is not offered while a run is going on
  SavePathUnusable,  // the CSV could not be written there; the problem says why
  SavePathBusy,      // another run holds the save path; the problem names it and the process
};

// What the front end asks for: start over, or go on with an earlier run on the save path when it
// allows it.
enum class StartMode {
  Fresh,     // begins at row one; an earlier journal and its run's pictures are removed
  Continue,  // takes over the rows an earlier run with the same list copied, when there is one
};

// How a planned run begins.
enum class RunKind {
  Fresh,        // from row one
  Continue,     // an interrupted run over the same list: the rows it copied are kept
  RetryFailed,  // a run that completed with failed rows: only those are fetched again
};

// The journal an earlier run left on the save path, as far as a plan needs it.
struct EarlierRun {
  bool present = false;
  bool sameList = false;  // over the same items in the same order (or, unlisted, from the same source)
  bool finished = false;  // it completed; the rows it did not copy failed
  int copiedRows = 0;
  int failedRows = 0;  // rows that ended failed; with a history filter not every row left is one
  int totalRows = 0;
  bool runFileDamaged = false;  // its run.ini was damaged: the run was read from the journal's other files
};

// One decision of how a run starts, made before it does so that the front end can show it, ask
// about it, and hand it back to CollectionController::start unchanged.
struct RunPlan {
  StartOutcome verdict = StartOutcome::Started;  // Started: a run can begin; otherwise why not
  Text problem;                                  // GBK, naming the path, for SavePathUnusable and SavePathBusy
  Text savePath;                                 // as checked: ".csv" added to a file name without a dot
  Text source;                                   // where the list came from, kept with the journal
  EarlierRun earlier;
  RunKind kind = RunKind::Fresh;
  // Going on: the settings the earlier run started with, used for every row so that its rows and
  // the new ones agree. Fresh: the settings the run starts with.
  Options settings;
  bool settingsKept = false;
  std::vector<ItemRow> earlierRows;  // the earlier run's list, when the plan was made without one

  bool canStart() const { return verdict == StartOutcome::Started; }
  bool goesOn() const { return kind != RunKind::Fresh; }
};

// Decides how a run over `rows` into `savePath` starts. Without `rows` (a copy whose items are not
// gathered yet) an earlier run from the same `source` is gone on with over its own list. `current`
// are the settings as they stand; they are used unless the run goes on with an earlier one.
RunPlan planRun(const Text& savePath, const std::vector<ItemRow>* rows, StartMode wanted, const Options& current,
                const Text& source, const FileWriter& files = defaultFileWriter());
// The same plan, starting over with `current` settings (the user declined to go on).
RunPlan startingOver(RunPlan plan, const Options& current);

// The settings an earlier run started with, or, when its journal could not keep them whole, `loaded`
// in the earlier run's CSV layout.
Options earlierSettings(const RunJournalState& earlier, const Options& loaded);

}  // namespace mirabex

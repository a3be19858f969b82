#pragma once

#include <set>

#include "collect/run_journal_state.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// Every file and folder below `folder`, as GBK paths relative to it; folders end with "/".
std::set<Text> entriesBelow(const Text& folder);

// What a sweep of the picture folder leaves besides the files that were there before the run.
enum class SweepKeeps {
  NothingElse,         // starting over: every picture of the earlier run goes
  CopiedRowsPictures,  // going on: the pictures the journal's copied rows name stay
};
// Removes from `pictureFolder` everything but the files that were there before the journal's run and
// what `keeps` adds: only the journal tells the seller's files from the run's pictures. A folder goes
// only once empty.
void sweepPictureFolder(const Text& pictureFolder, const RunJournalState& journal, SweepKeeps keeps);

}  // namespace mirabex

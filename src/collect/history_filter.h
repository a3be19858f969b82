#pragma once

namespace mirabex {

// What a run does with the copy history besides recording what it wrote.
enum class HistoryFilter {
  None,         // every row is copied
  SkipCopied,   // items copied before are left out, without a request
  OnlyChanged,  // items are fetched, but rows are written only for new items and changed ones
};

// What the history made of a run's items; all 0 with no filter.
struct HistoryCounts {
  HistoryFilter filter = HistoryFilter::None;
  int skippedRows = 0;    // SkipCopied: copied before, left out
  int newRows = 0;        // rows written for items never copied before
  int changedRows = 0;    // rows written for items whose `modified` time or row changed
  int unchangedRows = 0;  // OnlyChanged: fetched, found as copied before, no row written
  // Nothing new or changed and nothing failed: no CSV is written, an earlier file at the path stays.
  bool nothingToWrite = false;
};

}  // namespace mirabex

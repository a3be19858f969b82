#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "collect/finished_row.h"
#include "itemlist/item_list.h"
#include "settings/options.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// What a journal on disk says about an earlier run on a save path.
struct RunJournalState {
  bool present = false;
  bool finished = false;  // the run completed; the rows not copied failed
  Text savePath;
  Text source;  // where the list came from: a list file or an address
  std::vector<ItemRow> rows;
  CsvLayout layout = CsvLayout::Assistant5;
  Options options;  // the settings the run started with; whole only when settingsKept
  bool settingsKept = false;
  std::map<int, FinishedRow> outcomes;  // the last outcome of each row that ended
  std::set<Text> existingFiles;         // in the picture folder before the run, below it
  std::size_t validLength = 0;          // bytes up to the end of the last whole record in the record file
  // run.ini was cut short or emptied; the rest was read from the journal's other files (the list,
  // the saved settings, the files there before, the records), and the source is unknown.
  bool runFileDamaged = false;

  int totalRows() const { return static_cast<int>(rows.size()); }
  int copiedRows() const;
  int failedRows() const;  // rows that ended without a CSV row, other than those left out
  // The rows are the same items in the same order.
  bool sameItems(const std::vector<ItemRow>& other) const;
};

// Reads tolerantly: a torn last record is dropped, a missing or unreadable journal is not present.
RunJournalState readRunJournal(const Text& savePath);

}  // namespace mirabex

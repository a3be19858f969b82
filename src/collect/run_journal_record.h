#pragma once

#include <cstddef>
#include <map>
#include <string_view>

#include "collect/finished_row.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// The journal's record file holds one record per finished row, and marks where a session of the
// run starts and where the run finished. Each record carries its length and a checksum, so that a
// reader tells a whole record from a torn or damaged one.

// One row's record.
Text journalRowRecord(const FinishedRow& row);
// The mark of a run starting or going on: it counts as unfinished again until it ends.
Text journalSessionRecord();
// The mark of a run that completed with failed rows.
Text journalFinishedRecord();

// What a record file says.
struct JournalRecords {
  std::map<int, FinishedRow> outcomes;  // the last outcome of each row that ended
  bool finished = false;                // the last mark is a finished one
  std::size_t validLength = 0;          // bytes up to the end of the last whole record
};
// A damaged record is passed over and reading goes on at the next whole one.
JournalRecords parseJournalRecords(std::string_view bytes);

}  // namespace mirabex

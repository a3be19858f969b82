#pragma once

#include <vector>

#include "toolkit/gbk_text.h"

namespace mirabex {

// How one row of a run ended: a worker hands it to the run, and the run's journal keeps it.
struct FinishedRow {
  int row = 0;  // 1-based
  Text itemId;
  Text csvRow;  // the row's CSV bytes; empty when it gave none
  Text reason;  // for a failed row, the log's words for it
  // The files its CSV row names: as a worker stored them, and in the journal below the picture
  // folder, where only a copied row names any.
  std::vector<Text> pictures;
  bool leftOut = false;  // neither copied nor failed: the copy history left it out

  bool copied() const { return !csvRow.empty(); }
};

}  // namespace mirabex

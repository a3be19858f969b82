#pragma once

#include <string>
#include <utility>
#include <vector>

#include "collect/finished_row.h"

namespace mirabex::testing {

// Row `row` of item "id<row>", copied with `csv` and naming `pictures`.
inline FinishedRow copiedRow(int row, Text csv, std::vector<Text> pictures = {}) {
  return {.row = row,
          .itemId = "id" + std::to_string(row),
          .csvRow = std::move(csv),
          .reason = {},
          .pictures = std::move(pictures)};
}

}  // namespace mirabex::testing

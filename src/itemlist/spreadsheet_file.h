#pragma once

#include <vector>

#include "itemlist/item_list.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

struct SpreadsheetWriteResult {
  bool written = false;
  Text reason;  // GBK text for the user when not written
};

// Writes the list as a workbook for a spreadsheet program: a header row "宝贝名称", "宝贝价格",
// "宝贝地址", then one row per item (title, price, address) from row 2, every cell text-formatted so
// that ids and prices are never turned into numbers. The workbook is written under a temporary name
// beside `path` and renamed over it only when complete: a failed write leaves the old file as it was.
// `path` is GBK; the content is an Office Open XML workbook whatever the name's extension.
SpreadsheetWriteResult writeSpreadsheetFile(const Text& path, const std::vector<ItemRow>& rows);

}  // namespace mirabex

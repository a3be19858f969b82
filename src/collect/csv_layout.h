#pragma once

#include <string_view>
#include <vector>

#include "collect/item_record.h"
#include "settings/options.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// Taobao Assistant import layouts: 4.x (one header line, 46 columns) and 5.x (three header
// lines, 44 columns).
inline constexpr CsvLayout kCsvLayout4 = CsvLayout::Assistant4;
inline constexpr CsvLayout kCsvLayout5 = CsvLayout::Assistant5;

// The header lines of the layout, each ending in CR LF (GBK).
Text csvHeader(CsvLayout layout);

// One data row ending in CR LF, with real double quotes (the file's final bytes).
// Empty when the title is empty: such an item gives no row.
// Values are written as the import tool expects; only where a value would break the
// row for a CSV reader (an unpaired quote, or a comma, quote or line break in a bare
// column) is it escaped, so every row reads as exactly 46 or 44 fields.
// `mallHost` is the mall item-page host of the 4.x link column (may carry a port).
Text csvRow(const ItemRecord& record, CsvLayout layout, std::string_view mallHost);

// The number of fields an RFC 4180 row of the layout has.
int csvFieldCount(CsvLayout layout);

// The record fields a row of csvRow() carries, read back through the same columns (a value
// csvRow() escaped reads back as the import tool reads it). property_alias keeps the ";" the
// 4.x row adds. Fields the layout does not hold stay empty.
ItemRecord csvRowRecord(std::string_view row, CsvLayout layout);
// The rows of a CSV body, each with its CR LF: a line break inside quotes does not end a row.
std::vector<std::string_view> csvBodyRows(std::string_view body);

}  // namespace mirabex

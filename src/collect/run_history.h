#pragma once

#include <atomic>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collect/history_filter.h"
#include "history/copy_history.h"
#include "settings/options.h"
#include "toolkit/clock.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

enum class AddressMode;

// How a run uses the copy history.
struct HistoryUse {
  Text path;  // the history file (GBK); empty: the run neither reads nor records a history
  HistoryFilter filter = HistoryFilter::None;
  Text source;  // what the run's rows are recorded as coming from (GBK); empty for the window's list
};

// What a run's rows are recorded as coming from: "店铺 <host>", "列表 <address>", "单品 <address>".
Text addressSource(AddressMode mode, const Text& address);

// The item a CSV row (as csvRow() writes it) is about, with the digest of what the row holds.
// The digest leaves out what changes from copy to copy of the same item: the picture column and
// the addresses in the description (remote before the pictures are fetched, local files named by
// the time after). So a row made before its pictures are fetched and the row written after them
// have the same digest. Nothing for a row that is not one of the layout's.
std::optional<CopiedItem> copiedItemOf(std::string_view csvRow, CsvLayout layout);
// Every row of a CSV body, in order.
std::vector<CopiedItem> copiedItemsOf(std::string_view csvBody, CsvLayout layout);

// The summary lines of a run that used a filter ("已复制过，跳过：N 个", "新宝贝 N，已变化 M，未变化 K"),
// without the time; none without a filter.
std::vector<Text> historyCountLines(const HistoryCounts& counts);

// One run's side of the copy history: what the history held of the run's items when it began
// (read once, before any worker starts), which rows it leaves out, and the record of the CSV
// written. Never in the way: a history that cannot be read or written gives a warning (once a
// run) and the run goes on as if it had none.
class RunHistory {
 public:
  RunHistory(HistoryUse use, const Clock& clock);

  HistoryFilter filter() const { return m_use.filter; }
  // Reads the history of `itemIds` (the list's rows in order) when a filter needs it. Returns the
  // warning to log, or empty text.
  Text prepare(const std::vector<Text>& itemIds);
  // SkipCopied: row `row` (1-based) is of an item copied before.
  bool skips(int row) const;
  // OnlyChanged: `rowBeforePictures` (the item's row made before its pictures are fetched) holds
  // the same `modified` time and digest as the item's last copy.
  bool unchanged(const Text& itemId, std::string_view rowBeforePictures, CsvLayout layout) const;
  // The counts of the rows written (`csvBody`), judged against the history as the run found it.
  HistoryCounts counts(std::string_view csvBody, CsvLayout layout, int skippedRows, int unchangedRows) const;
  // After the CSV is in place: every row of it, in one transaction. Returns the warning to log, or
  // empty text (also when the run has no history, or a warning was given already).
  Text record(std::string_view csvBody, CsvLayout layout, const Text& savePath);

 private:
  Text warnOnce(const HistoryFailure& failure);

  const HistoryUse m_use;
  const Clock& m_clock;
  std::unordered_map<Text, ItemCopy> m_before;  // set by prepare, read-only afterwards
  std::vector<bool> m_skips;                    // by row from 0
  std::atomic<bool> m_warned{false};
};

}  // namespace mirabex

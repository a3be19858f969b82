#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "toolkit/clock.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// How one list row ended, as the copy report shows it.
struct NotedRow {
  int row = 0;  // 1-based
  Text itemId;
  bool copied = false;
  Text reason;  // for a failed row, the log's words for it
};

// What a run keeps for its copy report while it goes: when it started, and how each row ended in
// the order of the CSV (the rows an earlier run on the same path copied first, in list order, then
// this run's rows as they ended, failed ones in their place). Not synchronised: the run notes a
// row under the lock under which it appends the row's CSV text, so the two orders agree.
class CopyReportNotes {
 public:
  // `copiedEarlier`, by row from 0: rows whose CSV rows an earlier run on the same path left.
  CopyReportNotes(const Clock& clock, const std::vector<bool>& copiedEarlier);

  void noteRow(int row, const Text& itemId, bool copied, const Text& reason);
  // The last row has ended: a report written later (rows saved elsewhere after a failed write)
  // still tells the run's own length, not the time the seller took to choose a place.
  void noteFinished(const Clock& clock);

  const std::vector<NotedRow>& rows() const { return m_rows; }
  std::chrono::steady_clock::time_point startedAt() const { return m_startedAt; }
  const DateTime& startedLocal() const { return m_startedLocal; }
  // Empty until noteFinished.
  std::optional<std::chrono::steady_clock::time_point> finishedAt() const { return m_finishedAt; }
  const DateTime& finishedLocal() const { return m_finishedLocal; }

 private:
  std::vector<NotedRow> m_rows;
  std::chrono::steady_clock::time_point m_startedAt;
  DateTime m_startedLocal;
  std::optional<std::chrono::steady_clock::time_point> m_finishedAt;
  DateTime m_finishedLocal;
};

}  // namespace mirabex

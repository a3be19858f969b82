/*
 * Keeps a run's copy-report notes: start and finish times on both clocks, and the rows in CSV
 * order, seeded with an earlier run's copied rows (no item id) before each noteRow call appends
 * one.
 */
#include "collect/copy_report_notes.h"

namespace mirabex {

CopyReportNotes::CopyReportNotes(const Clock& clock, const std::vector<bool>& copiedEarlier)
    : m_startedAt(std::chrono::steady_clock::now()), m_startedLocal(clock.localNow()) {
  for (std::size_t i = 0; i < copiedEarlier.size(); ++i) {
    if (copiedEarlier[i])
      m_rows.push_back({.row = static_cast<int>(i) + 1, .itemId = {}, .copied = true, .reason = {}});
  }
}

void CopyReportNotes::noteFinished(const Clock& clock) {
  m_finishedAt = std::chrono::steady_clock::now();
  m_finishedLocal = clock.localNow();
}

void CopyReportNotes::noteRow(int row, const Text& itemId, bool copied, const Text& reason) {
  // A copied row keeps no reason, whatever is passed.
  m_rows.push_back({.row = row, .itemId = itemId, .copied = copied, .reason = copied ? Text() : reason});
}

}  // namespace mirabex

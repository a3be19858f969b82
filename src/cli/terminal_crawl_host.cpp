/*
 * Receives probe and crawl events from worker threads and keeps the figures for the bar and for
 * the command's summary, all under one mutex. Log lines and page reads redraw the bar at once; the
 * row count, the probe result and the already-listed count are only stored, so the next redraw or
 * the caller's read picks them up.
 */
#include "cli/terminal_crawl_host.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace mirabex::cli {

TerminalCrawlHost::TerminalCrawlHost(std::ostream& err, bool progressBar) : m_line(err, progressBar) {}

void TerminalCrawlHost::appendLogLine(const Text& line) {
  std::lock_guard lock(m_mutex);
  m_line.writeLogLine(line);
  drawBarLocked();
  m_line.flush();
}

void TerminalCrawlHost::pageFetched(int, int) {}

// Stored only; the bar shows the new count at the next log line or page read.
void TerminalCrawlHost::rowAppended(int rowCount) {
  std::lock_guard lock(m_mutex);
  m_rowCount = rowCount;
}

void TerminalCrawlHost::pageRead(const CrawlProgress& progress) {
  std::lock_guard lock(m_mutex);
  // Pages finish out of order; the bar only moves forward.
  m_pagesRead = std::max(m_pagesRead, progress.pagesRead);
  m_pageTotal = progress.pageTotal;
  m_rowCount = progress.rowCount;
  drawBarLocked();
  m_line.flush();
}

void TerminalCrawlHost::crawlFinished() {}

void TerminalCrawlHost::probeFinished(ProbeResult result) {
  std::lock_guard lock(m_mutex);
  m_probeResult = result;
}

void TerminalCrawlHost::itemAlreadyListed(const Text&) {
  std::lock_guard lock(m_mutex);
  ++m_alreadyListed;
}

int TerminalCrawlHost::alreadyListed() const {
  std::lock_guard lock(m_mutex);
  return m_alreadyListed;
}

void TerminalCrawlHost::finishOutput() {
  std::lock_guard lock(m_mutex);
  m_line.clear();
  m_line.flush();
}

std::optional<ProbeResult> TerminalCrawlHost::probeResult() const {
  std::lock_guard lock(m_mutex);
  return m_probeResult;
}

void TerminalCrawlHost::drawBarLocked() {
  // Until a page total above zero is known nothing is drawn, since the total is the bar's divisor.
  if (!m_line.enabled() || m_pageTotal <= 0) return;
  char figures[96];
  std::snprintf(figures, sizeof figures, "] 页 %d/%d  宝贝 %d", m_pagesRead, m_pageTotal, m_rowCount);
  m_line.draw(m_pagesRead, m_pageTotal, figures);
}

}  // namespace mirabex::cli

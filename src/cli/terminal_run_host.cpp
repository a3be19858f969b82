/*
 * Turns collection events from worker threads into a terminal bar and keeps the run's end results
 * for the command to read. Every event and every getter takes m_mutex, and runStateChanged also
 * wakes waitForIdle through m_changed once the lock is released. The speed figure restarts when
 * the run goes from Idle to Running, and it is told of pauses and of waited-for hosts so that the
 * rate counts only working time.
 */
#include "cli/terminal_run_host.h"

#include <cstdio>
#include <string>
#include <utility>

#include "collect/run_messages.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::cli {

TerminalRunHost::TerminalRunHost(std::ostream& err, Options settings, bool progressBar, SteadyNow now)
    : m_settings(std::move(settings)), m_now(std::move(now)), m_line(err, progressBar) {
  m_speed.start(0, nowMs());
}

std::int64_t TerminalRunHost::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(m_now().time_since_epoch()).count();
}

void TerminalRunHost::appendLogLine(const Text& line) {
  std::lock_guard lock(m_mutex);
  m_line.writeLogLine(line);
  drawBarLocked();
  m_line.flush();
}

Options TerminalRunHost::settingsSnapshot() const { return m_settings; }

void TerminalRunHost::runStateChanged(RunState state) {
  {
    std::lock_guard lock(m_mutex);
    // The clock starts with the run, not with the plan and the questions before it.
    if (m_state == RunState::Idle && state == RunState::Running) {
      m_speed.start(0, nowMs());
      // A host that is already being waited for at the start keeps that waiting time out of the
      // rate from the first moment.
      m_speed.setWaiting(!m_waitingHosts.empty(), nowMs());
    }
    m_speed.setPaused(state == RunState::Paused, nowMs());
    m_state = state;
    // Set once any non-Idle state is seen, so waitForIdle does not return at once on the initial
    // Idle before the run has begun.
    if (state != RunState::Idle) m_startedRunning = true;
  }
  m_changed.notify_all();
}

void TerminalRunHost::progressChanged(const RunProgress& progress) {
  std::lock_guard lock(m_mutex);
  m_progress = progress;
  drawBarLocked();
  m_line.flush();
}

void TerminalRunHost::runFinished(const RunTotals& totals) {
  std::lock_guard lock(m_mutex);
  m_totals = totals;
}

void TerminalRunHost::csvWriteFailed(const CsvWriteFailure& failure) {
  std::lock_guard lock(m_mutex);
  m_csvFailure = failure;
}

void TerminalRunHost::copyReportWritten(const Text& path) {
  std::lock_guard lock(m_mutex);
  m_copyReportPath = path;
}

Text TerminalRunHost::copyReportPath() const {
  std::lock_guard lock(m_mutex);
  return m_copyReportPath;
}

void TerminalRunHost::hostWaiting(const Text& host, bool waiting) {
  std::lock_guard lock(m_mutex);
  if (waiting) {
    m_waitingHosts.insert(host);
  } else {
    m_waitingHosts.erase(host);
  }
  // The waiting time stays out of the rate while any host remains in the set.
  m_speed.setWaiting(!m_waitingHosts.empty(), nowMs());
  drawBarLocked();
  m_line.flush();
}

bool TerminalRunHost::waitForIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // Returns false on timeout; the predicate also covers a state change that was signalled before
  // the wait began.
  return m_changed.wait_for(lock, timeout, [this] { return m_startedRunning && m_state == RunState::Idle; });
}

void TerminalRunHost::refresh() {
  std::lock_guard lock(m_mutex);
  drawBarLocked();
  m_line.flush();
}

void TerminalRunHost::finishOutput() {
  std::lock_guard lock(m_mutex);
  m_line.clear();
  m_line.flush();
}

std::optional<RunTotals> TerminalRunHost::totals() const {
  std::lock_guard lock(m_mutex);
  return m_totals;
}

std::optional<CsvWriteFailure> TerminalRunHost::csvFailure() const {
  std::lock_guard lock(m_mutex);
  return m_csvFailure;
}

void TerminalRunHost::drawBarLocked() {
  // With no rows and no host to show, the old bar is erased rather than left stale.
  if (!m_line.enabled() || (m_progress.totalRows == 0 && m_waitingHosts.empty())) {
    m_line.clear();
    return;
  }
  const double seconds = m_speed.workingSeconds(nowMs());
  // Rows taken over from an earlier run are kept out of the rate: doneRows 40 with earlierRows 25
  // passes 15.
  const int rows = m_speed.rowsSinceStart(m_progress.doneRows - m_progress.earlierRows);
  // Zero seconds or zero rows give 0.0 instead of a division by zero.
  const double rate = seconds > 0 && rows > 0 ? rows / seconds : 0.0;
  char figures[160];
  std::snprintf(figures, sizeof figures, "] %d/%d  成功 %d  失败 %d  %.1f 个/秒", m_progress.doneRows,
                m_progress.totalRows, m_progress.succeededRows, m_progress.failedRows, rate);
  std::string line = figures;
  // The text for each waited-for host is converted from GBK and appended after the figures, in the
  // set's sorted order.
  for (const Text& host : m_waitingHosts) line += gbkToUtf8(hostWaitText({.firstHost = host}));
  m_line.draw(m_progress.doneRows, m_progress.totalRows, line);
}

}  // namespace mirabex::cli

#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>

#include "cli/terminal_progress_line.h"
#include "collect/collection_host.h"
#include "collect/run_speed.h"

namespace mirabex::cli {

// The command line's side of a collection run: log lines go to the error stream in
// UTF-8, and on a terminal a progress bar (items done, successes, failures, items per
// second, and the servers the run waits for) stays on the last line beneath them. The
// settings are the loaded options; nothing changes them while the run goes on.
class TerminalRunHost : public CollectionHost {
 public:
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
  // `now` is the clock of the items-per-second figure; tests pass their own.
  TerminalRunHost(
      std::ostream& err, Options settings, bool progressBar,
      SteadyNow now = [] { return std::chrono::steady_clock::now(); });

  void appendLogLine(const Text& line) override;
  Options settingsSnapshot() const override;
  void runStateChanged(RunState state) override;
  void progressChanged(const RunProgress& progress) override;
  void runFinished(const RunTotals& totals) override;
  void csvWriteFailed(const CsvWriteFailure& failure) override;
  void hostWaiting(const Text& host, bool waiting) override;
  void copyReportWritten(const Text& path) override;

  // Waits until the run is back in Idle or the time is up; true when it is Idle.
  bool waitForIdle(std::chrono::milliseconds timeout);
  // Redraws the bar (the rate changes with time even when nothing else does).
  void refresh();
  // Removes the bar before the command prints its results.
  void finishOutput();

  std::optional<RunTotals> totals() const;
  std::optional<CsvWriteFailure> csvFailure() const;
  Text copyReportPath() const;  // empty when no report was written

 private:
  void drawBarLocked();
  std::int64_t nowMs() const;

  const Options m_settings;
  const SteadyNow m_now;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  RunState m_state = RunState::Idle;
  bool m_startedRunning = false;
  TerminalProgressLine m_line;  // under m_mutex
  RunProgress m_progress;
  // Items per second count this run's rows over the time it worked: not the rows of an earlier run
  // it goes on with, nor the time it waited for a server.
  RunSpeed m_speed;
  std::optional<RunTotals> m_totals;
  std::optional<CsvWriteFailure> m_csvFailure;
  Text m_copyReportPath;
  std::set<Text> m_waitingHosts;  // shown after the figures while the run waits for them
};

}  // namespace mirabex::cli

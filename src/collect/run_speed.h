#pragma once

#include <cstdint>

namespace mirabex {

// The stretch of a run that speed and time left describe: the rows finished since this Start (a
// run that goes on with an earlier one counts only its own), over the time the run really worked.
// A pause or a wait for a host that does not answer stops the clock, so that neither the rows an
// earlier run copied nor an outage make the figures say something the run is not doing.
// Times are milliseconds of any steady clock.
class RunSpeed {
 public:
  // A run starts with `doneRows` already done (taken over from an earlier one).
  void start(int doneRows, std::int64_t nowMs);
  void setPaused(bool paused, std::int64_t nowMs);
  void setWaiting(bool waiting, std::int64_t nowMs);
  bool held() const { return m_paused || m_waiting; }

  // Rows finished in this stretch when `doneRows` are done in all.
  int rowsSinceStart(int doneRows) const { return doneRows - m_startRows; }
  double workingSeconds(std::int64_t nowMs) const;

 private:
  void holdChanged(bool wasHeld, std::int64_t nowMs);

  int m_startRows = 0;
  std::int64_t m_workedMs = 0;     // up to m_resumedAtMs
  std::int64_t m_resumedAtMs = 0;  // when the clock last started counting
  bool m_paused = false;
  bool m_waiting = false;
};

}  // namespace mirabex

/*
 * Measures only the time a run actually works. Each time the run becomes held, the stretch since
 * m_resumedAtMs is added to m_workedMs; on release m_resumedAtMs restarts. workingSeconds then
 * adds only the stretch still running.
 */
#include "collect/run_speed.h"

namespace mirabex {

void RunSpeed::start(int doneRows, std::int64_t nowMs) {
  *this = RunSpeed();
  m_startRows = doneRows;
  m_resumedAtMs = nowMs;
}

void RunSpeed::setPaused(bool paused, std::int64_t nowMs) {
  const bool wasHeld = held();
  m_paused = paused;
  holdChanged(wasHeld, nowMs);
}

void RunSpeed::setWaiting(bool waiting, std::int64_t nowMs) {
  const bool wasHeld = held();
  m_waiting = waiting;
  holdChanged(wasHeld, nowMs);
}

// Only a change between held and not held moves the clock, so pausing during a wait changes
// nothing.
void RunSpeed::holdChanged(bool wasHeld, std::int64_t nowMs) {
  if (wasHeld == held()) return;
  if (held()) {
    m_workedMs += nowMs - m_resumedAtMs;
  } else {
    m_resumedAtMs = nowMs;
  }
}

double RunSpeed::workingSeconds(std::int64_t nowMs) const {
  const std::int64_t worked = m_workedMs + (held() ? 0 : nowMs - m_resumedAtMs);
  return static_cast<double>(worked < 0 ? 0 : worked) / 1000.0;
}

}  // namespace mirabex

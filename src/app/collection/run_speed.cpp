/*
 * Keeps a run's working time, counting only while held() is false. start resets all state and
 * records the rows done so far. setPaused and setWaiting note held() before changing their flag,
 * so holdChanged either banks the stretch just worked or restarts the clock, and only when held()
 * actually flips.
 */
#include "app/collection/run_speed.h"

namespace mirabex::app {

void RunSpeed::start(int doneRows, qint64 nowMs) {
  *this = RunSpeed();
  m_startRows = doneRows;
  m_resumedAtMs = nowMs;
}

void RunSpeed::setPaused(bool paused, qint64 nowMs) {
  const bool wasHeld = held();
  m_paused = paused;
  holdChanged(wasHeld, nowMs);
}

void RunSpeed::setWaiting(bool waiting, qint64 nowMs) {
  const bool wasHeld = held();
  m_waiting = waiting;
  holdChanged(wasHeld, nowMs);
}

void RunSpeed::holdChanged(bool wasHeld, qint64 nowMs) {
  if (wasHeld == held()) return;
  if (held()) {
    m_workedMs += nowMs - m_resumedAtMs;
  } else {
    m_resumedAtMs = nowMs;
  }
}

double RunSpeed::workingSeconds(qint64 nowMs) const {
  const qint64 worked = m_workedMs + (held() ? 0 : nowMs - m_resumedAtMs);
  return static_cast<double>(worked < 0 ? 0 : worked) / 1000.0;
}

}  // namespace mirabex::app

#include "toolkit/host_health.h"

#include <algorithm>

namespace mirabex {

HostHealth& HostHealth::process() {
  // Never destroyed: a worker may still report while the program exits.
  static auto* const record = new HostHealth();
  return *record;
}

void HostHealth::goDown(Record& record, Clock::time_point since, const ProbeSchedule& schedule,
                        Clock::time_point now) {
  record.down = true;
  record.downSince = since;
  record.delay = schedule.firstDelay;
  record.nextProbe = now + record.delay;
  record.probing = false;
  record.noticeTaken = false;
  ++m_changes;
}

void HostHealth::endProbe(Record& record, HostOutcome outcome, const ProbeSchedule& schedule,
                          Clock::time_point now) {
  record.probing = false;
  record.prober = {};
  if (outcome == HostOutcome::Answered) {
    record.down = false;
    record.lastAnswer = now;
    record.cameBack = now;
  } else if (outcome != HostOutcome::Unknown) {
    record.delay = std::min<Clock::duration>(record.delay * 2, schedule.longestDelay);
    record.nextProbe = now + record.delay;
  }
  // An unsent probe leaves the one that is due to the next waiter.
  ++m_changes;
}

HostAdmission HostHealth::admit(const std::string& host, const ProbeSchedule&, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  const auto it = m_hosts.find(host);
  if (it == m_hosts.end() || !it->second.down) return HostAdmission::Go;
  Record& record = it->second;
  if (record.probing) {
    return record.prober == std::this_thread::get_id() ? HostAdmission::Held : HostAdmission::Skip;
  }
  // Nobody waits for the host (a crawl fails at once instead): the first request once a probe is
  // due goes out as that probe.
  if (now < record.nextProbe) return HostAdmission::Skip;
  record.probing = true;
  record.prober = std::this_thread::get_id();
  return HostAdmission::Probe;
}

bool HostHealth::report(const std::string& host, HostOutcome outcome, HostAdmission admission,
                        Clock::time_point started, const ProbeSchedule& schedule, Clock::time_point now) {
  bool changed = false;
  bool down = false;
  {
    std::lock_guard lock(m_mutex);
    Record& record = m_hosts[host];
    if (admission == HostAdmission::Probe && record.probing && record.prober == std::this_thread::get_id()) {
      endProbe(record, outcome, schedule, now);
      changed = true;
    } else if (outcome == HostOutcome::Answered) {
      record.lastAnswer = now;
      if (record.down) {
        record.down = false;
        record.cameBack = now;
        ++m_changes;
        changed = true;
      }
    } else if ((outcome == HostOutcome::TimedOut || outcome == HostOutcome::Refused) && !record.down) {
      // Others got answers while this request hung: the host is up, the address is at fault.
      const bool othersAnswered = record.lastAnswer > started + (now - started) / 2;
      // A request sent before the host came back belongs to the spell that ended: the workers held
      // up by one silence report it one after another, and that is still one spell, not five.
      const bool sentBeforeComeback = started < record.cameBack;
      if (!othersAnswered && !sentBeforeComeback) {
        goDown(record, started, schedule, now);
        changed = true;
      }
    }
    down = record.down;
  }
  if (changed) m_changed.notify_all();
  return down && outcome != HostOutcome::Answered && outcome != HostOutcome::Unknown;
}

void HostHealth::markDown(const std::string& host, const ProbeSchedule& schedule, Clock::time_point now,
                          Clock::time_point sentAt) {
  {
    std::lock_guard lock(m_mutex);
    Record& record = m_hosts[host];
    if (record.down || sentAt < record.cameBack) return;
    goDown(record, now, schedule, now);
  }
  m_changed.notify_all();
}

HostWait HostHealth::await(const std::string& host, const ProbeSchedule& schedule, const std::stop_token& stop) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (stop.stop_requested()) return HostWait::Stopped;
    const auto it = m_hosts.find(host);
    if (it == m_hosts.end() || !it->second.down) return HostWait::Answering;
    Record& record = it->second;
    const Clock::time_point now = Clock::now();
    const Clock::time_point giveUpAt = record.downSince + schedule.giveUpAfter;
    if (now >= giveUpAt) return HostWait::GaveUp;
    if (!record.probing && now >= record.nextProbe) {
      record.probing = true;
      record.prober = std::this_thread::get_id();
      return HostWait::Probe;
    }
    const Clock::time_point wakeAt = record.probing ? giveUpAt : std::min(giveUpAt, record.nextProbe);
    const std::uint64_t seen = m_changes;
    m_changed.wait_until(lock, stop, wakeAt, [&] { return m_changes != seen; });
  }
}

void HostHealth::probed(const std::string& host, HostOutcome outcome, const ProbeSchedule& schedule,
                        Clock::time_point now) {
  {
    std::lock_guard lock(m_mutex);
    const auto it = m_hosts.find(host);
    if (it == m_hosts.end() || !it->second.probing || it->second.prober != std::this_thread::get_id()) return;
    endProbe(it->second, outcome, schedule, now);
  }
  m_changed.notify_all();
}

bool HostHealth::down(const std::string& host) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_hosts.find(host);
  return it != m_hosts.end() && it->second.down;
}

bool HostHealth::takeSilenceNotice(const std::string& host) {
  std::lock_guard lock(m_mutex);
  const auto it = m_hosts.find(host);
  if (it == m_hosts.end() || !it->second.down || it->second.noticeTaken) return false;
  it->second.noticeTaken = true;
  return true;
}

}  // namespace mirabex

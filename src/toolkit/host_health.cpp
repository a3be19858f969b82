#include "toolkit/host_health.h"

#include <algorithm>

namespace mirabex {

HostHealth::HostHealth(int timeoutsBeforeCoolDown)
    : m_timeoutsBeforeCoolDown(std::max(1, timeoutsBeforeCoolDown)) {}

HostHealth& HostHealth::process() {
  // Never destroyed: a worker may still report while the program exits.
  static auto* const record = new HostHealth();
  return *record;
}

HostAdmission HostHealth::admit(const std::string& host, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  const auto it = m_hosts.find(host);
  if (it == m_hosts.end() || !it->second.silent) return HostAdmission::Go;
  Record& record = it->second;
  if (record.probing || now < record.coolUntil) return HostAdmission::Skip;
  record.probing = true;
  return HostAdmission::Probe;
}

void HostHealth::report(const std::string& host, HostOutcome outcome, Clock::duration coolDown,
                        Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  if (outcome == HostOutcome::Answered) {
    m_hosts.erase(host);
    return;
  }
  const auto it = m_hosts.find(host);
  if (outcome == HostOutcome::Unknown) {
    // A cancelled probe leaves the next request to probe.
    if (it != m_hosts.end()) it->second.probing = false;
    return;
  }
  Record& record = it != m_hosts.end() ? it->second : m_hosts[host];
  record.probing = false;
  ++record.consecutiveTimeouts;
  // A failed probe starts the next cool-down at once, whatever the count.
  if (record.silent || record.consecutiveTimeouts >= m_timeoutsBeforeCoolDown) {
    record.silent = true;
    record.coolUntil = std::max(record.coolUntil, now + coolDown);
  }
}

bool HostHealth::coolingDown(const std::string& host, Clock::time_point now) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_hosts.find(host);
  return it != m_hosts.end() && it->second.silent && now < it->second.coolUntil;
}

bool HostHealth::takeSilenceNotice(const std::string& host) {
  std::lock_guard lock(m_mutex);
  const auto it = m_hosts.find(host);
  if (it == m_hosts.end() || !it->second.silent || it->second.noticeTaken) return false;
  it->second.noticeTaken = true;
  return true;
}

}  // namespace mirabex

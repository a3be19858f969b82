#include "toolkit/host_visit.h"

#include <utility>

namespace mirabex::curl_detail {

HostOutcome outcomeOf(const TransferResult& result) {
  if (result.outcome == Outcome::Cancelled) return HostOutcome::Unknown;
  // A host that sends a body, however slowly, is answering: a trickle cut by the low-speed limit
  // fails that one transfer but must not get the host taken for a silent one.
  if (result.outcome == Outcome::Failed && result.code == CURLE_OPERATION_TIMEDOUT && !result.bodyArrived) {
    return HostOutcome::TimedOut;
  }
  // A closed port is a host that is down, not an address that is wrong.
  if (result.outcome == Outcome::Failed && result.code == CURLE_COULDNT_CONNECT) return HostOutcome::Refused;
  return HostOutcome::Answered;
}

ProbeSchedule probeScheduleOf(const HttpClientSettings& settings) {
  return {settings.coolDown, settings.longestProbeDelay, settings.giveUpAfter};
}

HostVisit::HostVisit(HostHealth& health, Text host, const ProbeSchedule& schedule)
    : m_health(health),
      m_host(std::move(host)),
      m_schedule(schedule),
      m_started(HostHealth::Clock::now()),
      m_admission(m_health.admit(m_host, m_schedule, m_started)) {}

HostVisit::~HostVisit() {
  if (!m_reported) report();
}

bool HostVisit::ended(const TransferResult& result, long status) {
  m_outcome = outcomeOf(result);
  // A server error is a host that answers without serving: it neither proves the host back nor
  // puts it down by itself (the caller does, knowing what it asked).
  if (m_outcome == HostOutcome::Answered && status >= 500) m_outcome = HostOutcome::Unserved;
  return report();
}

bool HostVisit::report() {
  m_reported = true;
  if (m_admission == HostAdmission::Skip) return true;
  if (m_admission == HostAdmission::Held)
    return m_outcome == HostOutcome::TimedOut || m_outcome == HostOutcome::Refused;
  return m_health.report(m_host, m_outcome, m_admission, m_started, m_schedule);
}

}  // namespace mirabex::curl_detail

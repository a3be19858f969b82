#pragma once

// The host record's side of one HttpClient request. For the client's own files only.

#include "toolkit/gbk_text.h"
#include "toolkit/host_health.h"
#include "toolkit/http_transfer.h"
#include "toolkit/http_types.h"

namespace mirabex::curl_detail {

// What a transfer's end says about its host.
HostOutcome outcomeOf(const TransferResult& result);
ProbeSchedule probeScheduleOf(const HttpClientSettings& settings);

// Admits one request to a host and makes sure its outcome is reported, whichever way the call ends.
// The request that holds the host's probe is reported by its holder instead.
class HostVisit {
 public:
  HostVisit(HostHealth& health, Text host, const ProbeSchedule& schedule);
  ~HostVisit();
  HostVisit(const HostVisit&) = delete;
  HostVisit& operator=(const HostVisit&) = delete;

  [[nodiscard]] bool admitted() const { return m_admission != HostAdmission::Skip; }
  // True when the host is down after this request: its failure was an outage.
  bool ended(const TransferResult& result, long status);

 private:
  bool report();

  HostHealth& m_health;
  Text m_host;
  ProbeSchedule m_schedule;
  HostHealth::Clock::time_point m_started;
  HostAdmission m_admission;
  HostOutcome m_outcome = HostOutcome::Unknown;  // a call that never sent says nothing
  bool m_reported = false;
};

}  // namespace mirabex::curl_detail

#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace mirabex {

// What the client learnt about a host from one exchange.
enum class HostOutcome {
  Answered,  // a response arrived, or the host refused or dropped the connection at once
  TimedOut,  // the exchange ran into its time limit: connecting, waiting for an answer or a stalled body
  Unknown,   // the caller cancelled; says nothing about the host
};

// Whether a request may go to a host now.
enum class HostAdmission {
  Go,     // the host is healthy
  Probe,  // the host's cool-down is over; this request finds out whether it answers again
  Skip,   // the host is cooling down (or another request is probing it): fail at once
};

// Hosts that stopped answering, shared by every thread of the process. A host that has timed out
// `timeoutsBeforeCoolDown` times in a row is skipped for `coolDown`, so that five workers do not
// each wait out the full time limit item after item; then one request probes it while the others
// are still skipped. Any answer makes the host healthy again. Keys are "host:port".
class HostHealth {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kTimeoutsBeforeCoolDown = 2;

  explicit HostHealth(int timeoutsBeforeCoolDown = kTimeoutsBeforeCoolDown);

  // The record the clients of this process share unless they are given one of their own.
  static HostHealth& process();

  HostAdmission admit(const std::string& host, Clock::time_point now = Clock::now());
  // Every admitted request reports its outcome, a probe included. `coolDown` is the reporting
  // client's, so that tests can keep it short.
  void report(const std::string& host, HostOutcome outcome, Clock::duration coolDown,
              Clock::time_point now = Clock::now());

  bool coolingDown(const std::string& host, Clock::time_point now = Clock::now()) const;
  // True once for each spell of silence of a host (from its first cool-down until it answers
  // again), so that a caller logs "not answering" once rather than for every skipped request.
  bool takeSilenceNotice(const std::string& host);

 private:
  struct Record {
    int consecutiveTimeouts = 0;
    Clock::time_point coolUntil{};
    bool silent = false;  // cooled down at least once since its last answer
    bool probing = false;
    bool noticeTaken = false;
  };

  int m_timeoutsBeforeCoolDown;
  mutable std::mutex m_mutex;  // guards m_hosts; never held across a transfer
  std::map<std::string, Record> m_hosts;
};

}  // namespace mirabex

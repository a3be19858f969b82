#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace mirabex {

// What the client learnt about a host from one exchange.
enum class HostOutcome {
  Answered,  // a response arrived, or the host accepted the connection and dropped it
  TimedOut,  // the exchange ran into its time limit: connecting, waiting for an answer or a stalled body
  Refused,   // nothing listens on the host's port
  Unknown,   // the caller cancelled; says nothing about the host
  Unserved,  // a server error: the host answers but does not serve; as a probe, a failed one
};

// Whether a request may go to a host now.
enum class HostAdmission {
  Go,     // the host is up
  Probe,  // the host is down and its next probe is due: this request is that probe
  Held,   // this thread holds the host's probe (see HostHealth::await); the holder reports it
  Skip,   // the host is down: fail at once, or wait for it with HostHealth::await
};

// What a wait for a down host came to.
enum class HostWait {
  Answering,  // the host answers again (or was never down)
  Probe,      // this caller's turn to probe: send one request, then call probed()
  Stopped,    // the caller's stop token fired
  GaveUp,     // the host has been down for the schedule's give-up time
};

// How a down host is waited out. The defaults are what the program runs with; tests shorten them.
struct ProbeSchedule {
  std::chrono::milliseconds firstDelay{5'000};     // from the host going down to its first probe
  std::chrono::milliseconds longestDelay{60'000};  // each failed probe doubles the delay up to this
  std::chrono::milliseconds giveUpAfter{600'000};  // down this long: waiting is pointless
};

// Hosts that stopped answering, shared by every thread of the process. A request that times out
// or is refused puts its host down, unless the host answered others during the later half of
// that request's wait (then the address itself is at fault). While a host is down, requests to it
// are not sent; whoever needs it waits (await) while one probe at a time, at growing delays,
// finds out whether it answers again. Keys are "host:port".
class HostHealth {
 public:
  using Clock = std::chrono::steady_clock;

  HostHealth() = default;

  // The record the clients of this process share unless they are given one of their own.
  static HostHealth& process();

  HostAdmission admit(const std::string& host, const ProbeSchedule& schedule = {},
                      Clock::time_point now = Clock::now());
  // Every request admitted with Go or Probe reports its outcome; `started` is when it was admitted.
  // True when the host is down after it: the failure was an outage rather than the address's own.
  bool report(const std::string& host, HostOutcome outcome, HostAdmission admission, Clock::time_point started,
              const ProbeSchedule& schedule = {}, Clock::time_point now = Clock::now());
  // The host answers but cannot serve (a gateway's "service unavailable", a server error): down like
  // a silent one. An answer to a request sent before the host last came back (`sentAt`) belongs to
  // the spell that ended and changes nothing.
  void markDown(const std::string& host, const ProbeSchedule& schedule = {}, Clock::time_point now = Clock::now(),
                Clock::time_point sentAt = Clock::time_point::max());

  // Blocks while `host` is down, until it answers again, this caller's turn to probe comes, `stop`
  // fires, or the host has been down for the give-up time.
  HostWait await(const std::string& host, const ProbeSchedule& schedule, const std::stop_token& stop);
  // The holder of a probe (await gave Probe) tells how it went; Unknown when it was never sent.
  void probed(const std::string& host, HostOutcome outcome, const ProbeSchedule& schedule,
              Clock::time_point now = Clock::now());

  bool down(const std::string& host) const;
  // True once for each spell of silence of a host (from going down until it answers again), so
  // that a caller logs "not answering" once rather than for every waiting request.
  bool takeSilenceNotice(const std::string& host);

 private:
  struct Record {
    bool down = false;
    Clock::time_point downSince{};
    Clock::time_point nextProbe{};
    Clock::duration delay{};
    Clock::time_point lastAnswer{};
    Clock::time_point cameBack{};  // when it last answered again after being down
    bool probing = false;
    std::thread::id prober;
    bool noticeTaken = false;
  };

  void goDown(Record& record, Clock::time_point since, const ProbeSchedule& schedule, Clock::time_point now);
  void endProbe(Record& record, HostOutcome outcome, const ProbeSchedule& schedule, Clock::time_point now);

  mutable std::mutex m_mutex;  // guards m_hosts and m_changes; never held across a transfer
  std::condition_variable_any m_changed;
  std::uint64_t m_changes = 0;
  std::map<std::string, Record> m_hosts;
};

}  // namespace mirabex

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace mirabex::testing {

// What the front does with a request that a rule matches.
struct FrontAnswer {
  enum class Kind { Hang, Reply } kind = Kind::Reply;
  int status = 200;
  std::string body;
  std::string contentType = "text/xml;charset=UTF-8";
};

// A proxy in front of a server of the tests (the sandbox): every request goes on to it unchanged,
// Host header included, unless a rule matches it; then the rule's answer is given instead, for
// the rule's time or number of requests. Hung requests are let go when the front stops.
class FaultFront {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FaultFront(std::string behindAddress);  // "127.0.0.1:port"
  ~FaultFront();
  FaultFront(const FaultFront&) = delete;
  FaultFront& operator=(const FaultFront&) = delete;

  std::string address() const;  // "127.0.0.1:port"

  // Requests whose target (path and query) contains `targetPart` and whose Host contains
  // `hostPart` (empty: any) get `answer`, for `lasting` from now (zero: for ever).
  void add(std::string hostPart, std::string targetPart, FrontAnswer answer,
           std::chrono::milliseconds lasting = std::chrono::milliseconds::zero());
  // Requests so far whose target contains `targetPart` (answered by a rule or passed on).
  int requests(const std::string& targetPart) const;

 private:
  struct Rule {
    std::string hostPart;
    std::string targetPart;
    FrontAnswer answer;
    Clock::time_point until;
  };

  std::unique_ptr<httplib::Server> m_server;
  std::string m_behindHost;
  int m_behindPort = 0;
  int m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_stopping;
  bool m_stopped = false;
  std::vector<Rule> m_rules;
  std::vector<std::string> m_targets;
};

}  // namespace mirabex::testing

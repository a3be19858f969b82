/*
 * Runs a local HTTP server on its own thread that passes each GET on to the server behind it or,
 * when a rule matches, answers in that server's place. The constructor binds, starts listening and
 * waits until the server runs. add() appends rules and requests() counts recorded targets, both
 * under the same mutex the request handler takes. Hung requests block on a condition variable that
 * only the destructor releases, so the destructor sets the stop flag and notifies before stopping
 * the server and joining its thread.
 */
#include "e2e/support/fault_front.h"

#include <httplib.h>

namespace mirabex::testing {

FaultFront::FaultFront(std::string behindAddress) : m_server(std::make_unique<httplib::Server>()) {
  const std::size_t colon = behindAddress.rfind(':');
  m_behindHost = behindAddress.substr(0, colon);
  m_behindPort = std::stoi(behindAddress.substr(colon + 1));
  // Hung requests each hold a thread; the run's workers and their picture downloads must not wait
  // behind them.
  m_server->new_task_queue = [] { return new httplib::ThreadPool(96); };
  m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::string target = request.target;
    const std::string host = request.get_header_value("Host");
    FrontAnswer answer;
    bool ruled = false;
    {
      std::lock_guard lock(m_mutex);
      m_targets.push_back(target);
      const Clock::time_point now = Clock::now();
      for (const Rule& rule : m_rules) {
        // A default time point marks a rule without end, and an expired rule is skipped but kept.
        // Rules are tried in the order they were added, and the first match wins.
        if (rule.until != Clock::time_point{} && now >= rule.until) continue;
        if (target.find(rule.targetPart) == std::string::npos) continue;
        if (!rule.hostPart.empty() && host.find(rule.hostPart) == std::string::npos) continue;
        answer = rule.answer;
        ruled = true;
        break;
      }
    }
    if (ruled && answer.kind == FrontAnswer::Kind::Hang) {
      std::unique_lock lock(m_mutex);
      m_stopping.wait(lock, [this] { return m_stopped; });
      response.status = 503;
      return;
    }
    if (ruled) {
      response.status = answer.status;
      response.set_content(answer.body, answer.contentType);
      return;
    }
    httplib::Client behind(m_behindHost, m_behindPort);
    behind.set_read_timeout(60, 0);
    const httplib::Headers headers{{"Host", host}, {"Connection", "close"}};
    const httplib::Result passed = behind.Get(target, headers);
    // A failed pass-on, such as no connection or no answer within the 60-second read timeout,
    // becomes a 502.
    if (!passed) {
      response.status = 502;
      return;
    }
    response.status = passed->status;
    response.set_content(passed->body, passed->get_header_value("Content-Type"));
  });
  // Binds to a free port chosen by the system, which address() then reports.
  m_port = m_server->bind_to_any_port("127.0.0.1");
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FaultFront::~FaultFront() {
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
  }
  m_stopping.notify_all();
  m_server->stop();
  m_thread.join();
}

std::string FaultFront::address() const { return "127.0.0.1:" + std::to_string(m_port); }

void FaultFront::add(std::string hostPart, std::string targetPart, FrontAnswer answer,
                     std::chrono::milliseconds lasting) {
  std::lock_guard lock(m_mutex);
  m_rules.push_back({std::move(hostPart), std::move(targetPart), std::move(answer),
                     lasting == std::chrono::milliseconds::zero() ? Clock::time_point{} : Clock::now() + lasting});
}

int FaultFront::requests(const std::string& targetPart) const {
  std::lock_guard lock(m_mutex);
  int count = 0;
  for (const std::string& target : m_targets) {
    if (target.find(targetPart) != std::string::npos) ++count;
  }
  return count;
}

}  // namespace mirabex::testing

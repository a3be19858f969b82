#pragma once

// What one request costs above the sandbox's latency on this machine with no work on either side:
// five threads each making requests one after another, as the workers and the crawlers do. On a
// virtual machine an idle processor takes a while to wake, which no client can avoid; the figure
// shows how much of a gap to a latency bound is the machine's.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/http_client.h"

namespace mirabex::bench {

// `urlOf(thread, i)` names request i of a thread; i = -1 is the warm-up that opens its connection.
inline double bareRequestOverheadMs(const std::string& connectTo, int latencyMs,
                                    const std::function<std::string(int thread, int i)>& urlOf) {
  constexpr int kThreads = 5;
  constexpr int kRequests = 40;
  const HttpClient http(HttpClientSettings{.connectTo = connectTo, .caFile = {}});
  std::vector<double> overhead(kThreads, 0.0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        http.fetch(urlOf(t, -1));
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kRequests; ++i) http.fetch(urlOf(t, i));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        overhead[static_cast<std::size_t>(t)] =
            std::chrono::duration<double, std::milli>(elapsed).count() / kRequests - latencyMs;
      });
    }
  }
  double sum = 0;
  for (const double each : overhead) sum += each;
  return sum / kThreads;
}

}  // namespace mirabex::bench

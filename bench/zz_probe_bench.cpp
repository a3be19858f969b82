/*
 * Measures how much time each download takes beyond the delay the sandbox server adds to every
 * reply. One client is shared by all threads. The run is done first with one thread and then with
 * five, each making 200 requests, and the mean excess per request is printed.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>
#include "sandbox/sandbox_server.h"
#include "toolkit/http_client.h"
using namespace mirabex;
int main() {
  // L comes from the environment and defaults to 20. atoi turns a value that is not a number into
  // 0.
  int L = std::getenv("L") ? std::atoi(std::getenv("L")) : 20;
  sandbox::SandboxServer server; server.start(0); server.setLatencyMs("*", L);
  const HttpClient http(HttpClientSettings{.connectTo = server.address(), .caFile = {}});
  const char* hosts[] = {"img01.taobaocdn.com","img02.taobaocdn.com","img03.taobaocdn.com","img04.taobaocdn.com"};
  for (int workers : {1, 5}) {
    std::vector<std::thread> ts; std::vector<double> over(workers);
    // w is captured by value because the loop changes it. Each thread writes only over[w], so no
    // lock is needed.
    for (int w = 0; w < workers; ++w) ts.emplace_back([&, w] {
      double total = 0; int n = 200;
      for (int i = 0; i < n; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = http.downloadFileChecked(std::string("http://") + hosts[i % 4] + "/bao/uploaded/i1/2000000" + std::to_string(w*1000+i) + "_1.jpg");
        // Only the excess over L is summed. For example, a 23.4 ms download with L at 20 adds 3.4.
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() - L;
      }
      over[w] = total / n;
    });
    for (auto& t : ts) t.join();
    double sum = 0; for (double o : over) sum += o;
    std::printf("L %d workers %d overhead per request %.3f ms\n", L, workers, sum / workers);
  }
}

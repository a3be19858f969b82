// A `mirabex-cli collect` run over N sandbox items with L ms of latency on every request and C ms
// more on the first request of every new connection (what opening a connection costs on a real
// network), against the bound of five workers each making an item's gateway call and then fetching
// its pictures side by side: every item takes at least the call and its slowest picture, so
// items/s <= 5 / (2 x L). The bound of requests made one after another, 5 / (requests per item x L),
// is shown beside it.
//
// The table also shows what a bare request costs above L on this machine and the ratio to the
// bound with that cost added to both requests, and the most connections and requests the sandbox
// held at once.
//
// With T = 1 the run is the one a seller makes today: the gateway and the key pool are bare hosts,
// reached over https, and the gateway gives every picture address over https; T = 0 names them all
// with http://.
//
// The sandbox runs in a child process, so that the CPU time and the peak memory measured
// here are the collection's own. Arguments: {N, L, C, T}. Run one row per process
// (--benchmark_filter) for a peak memory figure of that row alone.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bare_requests.h"
#include "cli/cli_app.h"
#include "cli/exit_codes.h"
#include "sandbox/catalogue.h"
#include "sandbox/sandbox_server.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;

// Where the child leaves its authority, for the runs' ca_file.
// Named once, in the parent before the fork: the child writes where the parent reads.
const fs::path& authorityFile() {
  static const fs::path path =
      fs::temp_directory_path() / ("mirabex-collect-bench-ca-" + std::to_string(getpid()) + ".pem");
  return path;
}

// The child's end: one command per line ("latency L", "connect C", "https 0|1", "clear", "counts"),
// one answer per line.
[[noreturn]] void serveSandbox(int commands, int answers, const fs::path& authority) {
  sandbox::SandboxServer server;
  FILE* in = fdopen(commands, "r");
  FILE* out = fdopen(answers, "w");
  std::ofstream(authority, std::ios::binary) << server.authorityPem();
  if (!server.start(0)) {
    std::fprintf(out, "0 0\n");
    std::fflush(out);
    _exit(1);
  }
  std::fprintf(out, "%d %d\n", server.port(), server.httpsPort());
  std::fflush(out);
  char line[128];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    int latency = 0;
    int connect = 0;
    int https = 0;
    if (std::sscanf(line, "https %d", &https) == 1) {
      server.setPictureAddressesOverHttps(https != 0);
      std::fprintf(out, "ok\n");
    } else if (std::sscanf(line, "latency %d", &latency) == 1) {
      server.setLatencyMs("*", latency);
      std::fprintf(out, "ok\n");
    } else if (std::sscanf(line, "connect %d", &connect) == 1) {
      server.setConnectMs(connect);
      std::fprintf(out, "ok\n");
    } else if (std::string(line) == "clear\n") {
      server.clearRequests();
      std::fprintf(out, "ok\n");
    } else {
      std::fprintf(out, "%zu %d %d %d %d %d\n", server.requests().size(), server.servedCount("keypool"),
                   server.connectionsOpened(), server.connectionsOpened("keypool"), server.mostConnectionsAtOnce(),
                   server.mostRequestsAtOnce());
    }
    std::fflush(out);
  }
  server.stop();
  _exit(0);
}

class SandboxProcess {
 public:
  void start() {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
    authorityFile();
    m_pid = fork();
    if (m_pid == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      serveSandbox(toChild[0], fromChild[1], authorityFile());
    }
    close(toChild[0]);
    close(fromChild[1]);
    m_commands = fdopen(toChild[1], "w");
    m_answers = fdopen(fromChild[0], "r");
    std::istringstream ports(answer());
    ports >> m_port >> m_httpsPort;
    if (m_port == 0) throw std::runtime_error("the sandbox could not listen on loopback");
  }

  ~SandboxProcess() {
    if (m_commands != nullptr) std::fclose(m_commands);
    if (m_answers != nullptr) std::fclose(m_answers);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }

  std::string ask(const std::string& command) {
    std::fprintf(m_commands, "%s\n", command.c_str());
    std::fflush(m_commands);
    return answer();
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::string httpsAddress() const { return "127.0.0.1:" + std::to_string(m_httpsPort); }

 private:
  std::string answer() {
    char line[128] = {};
    if (std::fgets(line, sizeof line, m_answers) == nullptr) throw std::runtime_error("the sandbox went away");
    return line;
  }

  pid_t m_pid = -1;
  FILE* m_commands = nullptr;
  FILE* m_answers = nullptr;
  int m_port = 0;
  int m_httpsPort = 0;
};

SandboxProcess& sandboxProcess() {
  static SandboxProcess process;
  return process;
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_CollectRun(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const int latency = static_cast<int>(state.range(1));
  const int connect = static_cast<int>(state.range(2));
  const bool overTls = state.range(3) != 0;
  SandboxProcess& sandbox = sandboxProcess();

  const fs::path dir = fs::temp_directory_path() / ("mirabex-collect-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "options");
  const std::string hosts =
      overTls ? "[hosts]\r\nkey_pool=config.sandbox.test\r\n"
              : "[hosts]\r\ngateway=http://gw.api.taobao.com\r\nkey_pool=http://config.sandbox.test\r\n";
  writeFile(dir / "options" / "network.ini", hosts + "[route]\r\nconnect_to=" + sandbox.address() +
                                                 "\r\nhttps_connect_to=" + sandbox.httpsAddress() +
                                                 "\r\nca_file=" + authorityFile().string() + "\r\n");
  // What a seller usually runs with: description pictures on, retry then delete, 5.x.
  writeFile(
      dir / "options" / "options.ini",
      utf8ToGbk("[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\n[PR_INFO]\r\np_type=真\r\nn_type=假\r\n"
                "price=120\r\nprice_num=2\r\nnum=100\r\n[SAVE]\r\ntype=5\r\n"));
  std::string list;
  for (int i = 1; i <= items; ++i) {
    const std::string id = sandbox::Catalogue::generatedItemId(i);
    list += "item" + std::to_string(i) + "||" + id + "||||http://item.taobao.com/item.htm?id=" + id + "\r\n";
  }
  writeFile(dir / "items.txt", list);
  const std::vector<std::string> arguments = {"collect",
                                              "--list",
                                              (dir / "items.txt").string(),
                                              "--save",
                                              (dir / "out" / "items.csv").string(),
                                              "--options",
                                              (dir / "options").string()};
  fs::create_directories(dir / "out");

  sandbox.ask("latency " + std::to_string(latency));
  sandbox.ask("connect " + std::to_string(connect));
  sandbox.ask(std::string("https ") + (overTls ? "1" : "0"));
  double seconds = 0;
  double cpu = 0;
  for (auto _ : state) {
    sandbox.ask("clear");
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandContext context{.out = out, .err = err, .runDirectory = utf8ToGbk(dir.string())};
    const double cpuBefore = cpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    const int status = cli::CliApp().run(arguments, context);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    cpu = cpuSeconds() - cpuBefore;
    state.SetIterationTime(seconds);
    if (status != cli::kExitOk) {
      state.SkipWithError(("collect exited with " + std::to_string(status)).c_str());
      break;
    }
  }
  std::istringstream counts(sandbox.ask("counts"));
  const double floorMs =
      latency > 0 ? bench::bareRequestOverheadMs(sandbox.address(), latency,
                                                 [](int thread, int i) {
                                                   return "http://img0" + std::to_string(thread % 4 + 1) +
                                                          ".taobaocdn.com/bao/uploaded/i1/" +
                                                          std::to_string(thread * 1000 + i) + "_1.jpg";
                                                 })
                  : 0.0;
  int requests = 0;
  int keyPoolRequests = 0;
  int connections = 0;
  int keyPoolConnections = 0;
  int mostConnections = 0;
  int mostRequests = 0;
  counts >> requests >> keyPoolRequests >> connections >> keyPoolConnections >> mostConnections >> mostRequests;
  // The key pool is loaded once per run, before the workers start.
  const double perItem = static_cast<double>(requests - keyPoolRequests) / items;
  const double itemsPerSecond = items / seconds;
  // The gateway call, then the slowest of the item's pictures fetched side by side.
  constexpr double kRoundTripsPerItem = 2.0;
  const double bound = latency > 0 ? 5.0 / (kRoundTripsPerItem * latency / 1000.0) : 0.0;
  const double oneAfterAnotherBound = latency > 0 ? 5.0 / (perItem * latency / 1000.0) : 0.0;
  state.counters["N"] = items;
  state.counters["L_ms"] = latency;
  state.counters["C_ms"] = connect;
  state.counters["TLS"] = overTls ? 1 : 0;
  state.counters["requests_per_item"] = perItem;
  state.counters["connections_per_item"] = static_cast<double>(connections - keyPoolConnections) / items;
  state.counters["items_per_s"] = itemsPerSecond;
  state.counters["bound_items_per_s"] = bound;
  state.counters["ratio"] = bound > 0 ? itemsPerSecond / bound : 0.0;
  state.counters["one_after_another_bound"] = oneAfterAnotherBound;
  state.counters["sandbox_most_connections"] = mostConnections;
  state.counters["sandbox_most_requests"] = mostRequests;
  // The same bound with both round trips costing L plus what a bare request costs above L here.
  const double machineBound = latency > 0 ? 5.0 / (kRoundTripsPerItem * (latency + floorMs) / 1000.0) : 0.0;
  state.counters["bare_request_over_L_ms"] = floorMs;
  state.counters["ratio_to_machine_bound"] = machineBound > 0 ? itemsPerSecond / machineBound : 0.0;
  state.counters["cpu_ms_per_item"] = cpu * 1000.0 / items;
  state.counters["peak_MB"] = peakMegabytes();
  fs::remove_all(dir);
}

// The 300-item row counts the connections a short run opens; the last row has no latency: its
// figures are the CPU per item and the peak memory of a large run.
BENCHMARK(BM_CollectRun)
    ->ArgsProduct({{1000}, {20, 50}, {0, 40}, {0}})
    ->Args({300, 20, 40, 0})
    ->Args({300, 20, 40, 1})
    ->Args({1000, 20, 40, 1})
    ->Args({10000, 0, 0, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace mirabex

int main(int argc, char** argv) {
  // The sandbox's process is forked before this one starts any thread.
  mirabex::sandboxProcess().start();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  mirabex::fs::remove(mirabex::authorityFile(), ignored);
  return 0;
}

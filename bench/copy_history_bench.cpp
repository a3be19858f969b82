// The copy history at the size of years of weekly copies: 1,000,000 rows (100 runs of 10,000 items,
// every item copied 10 times). Looking up one item, looking up a 490-item shop at once as a run does,
// and recording a 10,000-row run (its CSV read, digested and written in one transaction).
// Run: copy_history_bench (RelWithDebInfo or Release build); the history is built once, in /tmp.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "collect/csv_layout.h"
#include "collect/run_history.h"
#include "history/copy_history.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 100;
constexpr int kRowsPerRun = 10000;
constexpr int kDistinctItems = 100000;

std::string itemId(int n) { return std::to_string(30000000000LL + n); }

const fs::path& historyFolder() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("mirabex-history-bench-" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

Text historyPath() { return (historyFolder() / "history.db").string(); }

// Built once per process: 100 runs of 10,000 rows over 100,000 items.
void buildHistory() {
  static const bool built = [] {
    CopyHistory history;
    if (!history.open(historyPath())) return false;
    for (int run = 0; run < kRuns; ++run) {
      std::vector<CopiedItem> items;
      items.reserve(kRowsPerRun);
      for (int row = 0; row < kRowsPerRun; ++row) {
        const int n = (run % 10) * kRowsPerRun + row + 1;
        items.push_back({itemId(n), "2013-04-25 07:42:46", std::string(32, static_cast<char>('a' + run % 6))});
      }
      if (!history.record(utf8ToGbk("店铺 shop") + std::to_string(run % 7) + ".taobao.com",
                          "/home/seller/out/week" + std::to_string(run) + ".csv", 1700000000 + run * 604800,
                          items)) {
        return false;
      }
    }
    return true;
  }();
  if (!built) std::abort();
}

// A row of the size the sandbox's generated items give (about 600 bytes, a picture column and a
// description with a local picture).
ItemRecord benchItem(int n) {
  ItemRecord r;
  r.num_iid = itemId(n);
  r.title = utf8ToGbk("沙盒宝贝") + std::to_string(n) + utf8ToGbk("号 韩版修身雪纺连衣裙");
  r.cid = "50010850";
  r.seller_cids = ",300000001,";
  r.location_state = utf8ToGbk("浙江");
  r.location_city = utf8ToGbk("杭州");
  r.price = "128.00";
  r.num = "30";
  r.valid_thru = "7";
  r.list_time = "2013-04-20 10:12:30";
  r.modified = "2013-04-25 07:42:46";
  r.props = "20000:3001;1627207:28320";
  r.skuProps = "128.00:5::1627207:28320;20509:28314;128.00:7::1627207:28341;20509:28314;";
  r.desc =
      utf8ToGbk(
          "<p>韩版修身雪纺连衣裙，实物拍摄,&nbsp;放心购买。</p><p><img src=\"file:///home/seller/out/week51/") +
      r.title + "/0123456789abcdef0123456789abcdef.jpg\" /></p>";
  r.picture = "0123456789abcdef0123456789abcdef:1:0:|;fedcba9876543210fedcba9876543210:2:0:|;";
  return r;
}

void BM_LookupOneItem(benchmark::State& state) {
  buildHistory();
  CopyHistory history;
  if (!history.open(historyPath(), CopyHistory::Access::ReadOnly)) {
    state.SkipWithError("cannot open the history");
    return;
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> items(1, kDistinctItems * 2);  // half of them never copied
  for (auto _ : state) {
    benchmark::DoNotOptimize(history.lastCopy(itemId(items(random))));
  }
}
BENCHMARK(BM_LookupOneItem)->Unit(benchmark::kMicrosecond);

// What a run with a filter reads before it starts: the whole list at once.
void BM_LookupShop(benchmark::State& state) {
  buildHistory();
  CopyHistory history;
  if (!history.open(historyPath(), CopyHistory::Access::ReadOnly)) {
    state.SkipWithError("cannot open the history");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  std::vector<Text> ids;
  for (int n = 0; n < count; ++n) ids.push_back(itemId(1 + (n * 97) % (kDistinctItems * 2)));
  for (auto _ : state) benchmark::DoNotOptimize(history.lastCopies(ids));
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LookupShop)->Arg(490)->Unit(benchmark::kMillisecond);

// The one call a run makes once its CSV is in place: the body read row by row, each row digested,
// all of them written in one transaction, into the 1,000,000-row history.
void BM_RecordRun(benchmark::State& state) {
  buildHistory();
  const int rows = static_cast<int>(state.range(0));
  Text body;
  for (int n = 1; n <= rows; ++n) body += csvRow(benchItem(kDistinctItems + n), kCsvLayout5, "detail.tmall.com");
  RunHistory history({.path = historyPath(), .filter = HistoryFilter::None, .source = "bench"}, systemClock());
  for (auto _ : state) {
    const Text warning = history.record(body, kCsvLayout5, "/home/seller/out/bench.csv");
    if (!warning.empty()) state.SkipWithError("the record failed");
  }
  state.counters["csv_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_RecordRun)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace mirabex

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  std::filesystem::remove_all(mirabex::historyFolder(), error);
  return 0;
}

// The copy report of a run of N rows: rendered and written (replaced whole and synced, as a run
// writes it) from CSV rows like the sandbox's items give (a 30-character title, a description of
// about 1.5 KB with five local pictures, three combinations, three main pictures whose files are read
// for their size and type, one row in 50 failed). Shows the time, the page's size and the most heap
// the writing held above what the rows themselves take. Arguments: {N}.

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "collect/copy_report.h"
#include "collect/csv_layout.h"
#include "collect/item_record.h"
#include "toolkit/gbk_codec.h"

namespace {

// Bytes the process holds right now, counted by each block's usable size rather than the size
// asked for, so a 10-byte request can count as 24; g_peak is the highest value g_heap has reached
// since it was last reset.
std::atomic<std::size_t> g_heap{0};
std::atomic<std::size_t> g_peak{0};

// Allocates with malloc and counts the block. A zero-size request asks for 1 byte so new still
// gets a pointer of its own, and failure throws as operator new must.
void* counted(std::size_t size) {
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  // fetch_add returns the total before this block, so the block's size is added once more to get
  // the total after it.
  const std::size_t now = g_heap.fetch_add(malloc_usable_size(pointer)) + malloc_usable_size(pointer);
  std::size_t peak = g_peak.load();
  // Raises the peak only while this total is above it; a failed compare_exchange_weak reloads
  // peak, so a higher figure from another thread ends the loop.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return pointer;
}

// Deleting null does nothing; otherwise subtracts the same usable size counted() added, so every
// pair leaves g_heap where it was.
void uncounted(void* pointer) {
  if (pointer == nullptr) return;
  g_heap.fetch_sub(malloc_usable_size(pointer));
  std::free(pointer);
}

}  // namespace

// Every global new and delete in the process passes through the counters, the report code's and
// the libraries' alike; the sized deletes ignore the size and subtract the usable size, as the
// unsized ones do.
void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* pointer) noexcept { uncounted(pointer); }
void operator delete[](void* pointer) noexcept { uncounted(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { uncounted(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { uncounted(pointer); }

namespace mirabex {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path folder;
  CopyReportRun run;
  std::vector<Text> csvRows;
  std::vector<CopyReportRow> rows;
};

// Every 50th row fails: with 490 rows that is 9 failed and 481 copied, the figures given to
// totals.
Fixture makeFixture(int count) {
  Fixture f;
  f.folder = fs::temp_directory_path() / ("mirabex-report-bench-" + std::to_string(count));
  fs::remove_all(f.folder);
  fs::create_directories(f.folder / "items");
  f.run.csvPath = (f.folder / "items.csv").string();
  f.run.pictureFolder = (f.folder / "items").string();
  f.run.mallHost = "detail.tmall.com";
  f.run.totals = {count, count - count / 50, count / 50, 0};

  // Written as each main picture's file: 2004 bytes.
  const std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(2000, 'j');
  const Text title = utf8ToGbk("景德镇手工陶瓷茶具套装青花瓷整套功夫茶杯茶壶礼盒装家用");
  Text desc = utf8ToGbk("<p>景德镇手工茶具，釉色温润，实物拍摄，放心购买。</p>");
  while (desc.size() < 1200) desc += utf8ToGbk("<p>手工拉坯，高温烧制，每一件都略有不同。</p>");
  f.csvRows.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    const std::string id = std::to_string(30000000000LL + i);
    // A failed row gets a reason and no CSV row; a copied row gets its CSV row in the pass below.
    f.rows.push_back({.row = i,
                      .itemId = id,
                      .listTitle = title,
                      .itemUrl = "http://item.taobao.com/item.htm?id=" + id,
                      .copied = i % 50 != 0,
                      .csvRow = {},
                      .reason = i % 50 != 0 ? Text() : utf8ToGbk("获取失败：宝贝不存在")});
    // Failed rows write no picture files and add nothing to csvRows.
    if (i % 50 == 0) continue;
    ItemRecord record;
    record.num_iid = id;
    record.title = title;
    record.price = "98.00";
    record.num = "120";
    record.props = "20000:3275069;1627207:28341;20509:28315;";
    record.property_alias = "1627207:28341:" + utf8ToGbk("青花") + ";";
    record.skuProps = "98.00:40::1627207:28341;98.00:40::1627207:28340;98.00:40::1627207:3232483;";
    record.desc = desc;
    for (int p = 0; p < 5; ++p) {
      record.desc +=
          "<IMG src=\"file://" + (f.folder / "items").string() + "/t" + id + "/" + std::to_string(p) + ".jpg\">";
    }
    // Three main picture files are written to disk and named in the picture column.
    for (int p = 0; p < 3; ++p) {
      const std::string name = "M" + id + "P" + std::to_string(p);
      std::ofstream(f.folder / "items" / (name + ".tbi"), std::ios::binary) << jpeg;
      record.picture += name + ":1:" + std::to_string(p) + ":|;";
    }
    f.csvRows.push_back(csvRow(record, CsvLayout::Assistant5, f.run.mallHost));
  }
  // csvRows holds only the copied rows, in row order, so next advances only on copied rows to keep
  // the two lists in step.
  std::size_t next = 0;
  for (CopyReportRow& row : f.rows) {
    if (row.copied) row.csvRow = f.csvRows[next++];
  }
  return f;
}

void BM_CopyReport(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Fixture f = makeFixture(count);
  std::size_t peakAbove = 0;
  for (auto _ : state) {
    // The peak is reset to the current total before each write, so peakAbove counts only what the
    // write held beyond the fixture already in memory; the last iteration's figure is the one
    // shown.
    const std::size_t before = g_heap.load();
    g_peak = before;
    const Text path = writeCopyReport(f.run, f.rows);
    peakAbove = g_peak.load() - before;
    if (path.empty()) state.SkipWithError("the report could not be written");
  }
  // The page is read from items.html in the fixture folder, where the CSV path also points.
  state.counters["page_MB"] = static_cast<double>(fs::file_size(f.folder / "items.html")) / (1024.0 * 1024.0);
  state.counters["heap_above_rows_MB"] = static_cast<double>(peakAbove) / (1024.0 * 1024.0);
  fs::remove_all(f.folder);
}

BENCHMARK(BM_CopyReport)->Arg(490)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace mirabex

BENCHMARK_MAIN();

// The collection page under load: five threads append 100,000 rows to the item list and five threads
// send 500,000 log lines while the GUI thread keeps a 10 ms timer. Prints the longest gap between
// ticks (how long the window could not respond) and the peak memory.
//
//   QT_QPA_PLATFORM=offscreen ./window_bench

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge/app_context.h"
#include "app/collection/collection_page.h"
#include "app/collection/item_list_model.h"
#include "app/collection/operation_log_view.h"
#include "collect/engine_context.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/operation_log.h"

using namespace mirabex;

namespace {

// Work is split evenly among the threads: 20,000 rows and 100,000 log lines per thread of each
// kind.
constexpr int kThreads = 5;
constexpr int kRows = 100000;
constexpr int kLogLines = 500000;

// Processor time the GUI thread itself has used: a long gap with little of it means the thread was
// waiting for a processor or a lock, not working.
double guiThreadCpuMs() {
  // Called only from the GUI thread, in the tick handler and in main, so the clock it reads is
  // that thread's.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// ru_maxrss is the peak so far in kilobytes, not the current size, so the figure taken once the
// window is shown is the peak up to then.
long peakRssKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to the offscreen platform so the bench runs without a display; a value already set in
  // the environment is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);

  const std::filesystem::path runDir =
      std::filesystem::temp_directory_path() / ("mirabex-window-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runDir);
  EngineContext engine(defaultOptionsFolder(runDir.string()));
  LiveOptions settings(engine.options());
  ItemList list;
  app::AppContext context{.runDirectory = runDir.string(), .engine = engine, .settings = settings, .list = list};
  app::CollectionPage page(context, nullptr);
  page.resize(702, 466);
  page.show();
  const long rssBefore = peakRssKilobytes();

  QElapsedTimer total;
  total.start();
  QElapsedTimer sinceTick;
  // Shared with the tick handler, which runs on the GUI thread, as main does, so none of it needs
  // a lock.
  qint64 longestGap = 0;
  double cpuInLongestGap = 0;
  int ticks = 0;
  int gapsOver50 = 0;
  double cpuAtTick = guiThreadCpuMs();
  QTimer ticker;
  ticker.setInterval(10);
  ticker.setTimerType(Qt::PreciseTimer);
  // Each tick measures the time since the last one; the first only starts the clock. With ticks at
  // 0 and 73 ms, the 73 ms gap counts as over 50 and, if longest, keeps the GUI thread's processor
  // time between them.
  QObject::connect(&ticker, &QTimer::timeout, &application, [&] {
    const double cpu = guiThreadCpuMs();
    if (sinceTick.isValid()) {
      const qint64 gap = sinceTick.elapsed();
      if (gap > 50) ++gapsOver50;
      if (gap > longestGap) {
        longestGap = gap;
        cpuInLongestGap = cpu - cpuAtTick;
      }
    }
    cpuAtTick = cpu;
    sinceTick.restart();
    ++ticks;
  });
  ticker.start();

  // One count per sender thread, ten in all; each thread lowers it when its loop ends.
  std::atomic<int> running{2 * kThreads};
  std::vector<std::jthread> senders;
  const Text title = utf8ToGbk("沙盒宝贝 纯棉圆领短袖T恤 ");
  for (int thread = 0; thread < kThreads; ++thread) {
    senders.emplace_back([&, thread] {
      for (int row = 0; row < kRows / kThreads; ++row) {
        // Ids never repeat across threads: thread t takes 30000000001 + t × 20000 through 19,999
        // above that.
        const std::string id = std::to_string(30000000001LL + thread * (kRows / kThreads) + row);
        list.append({title + id, "130.39", "http://item.taobao.com/item.htm?id=" + id, id});
      }
      --running;
    });
    senders.emplace_back([&, thread] {
      // One timestamp per thread, shared by all of its lines.
      const DateTime now = systemClock().localNow();
      for (int line = 0; line < kLogLines / kThreads; ++line) {
        page.operationLog().appendLogLine(
            operationLogLine(now, utf8ToGbk("线程：" + std::to_string(thread + 1) + "  开始下载 第：" +
                                            std::to_string(line) + "/100000 个宝贝:沙盒宝贝")));
      }
      --running;
    });
  }

  // Until every sender is done and everything has reached the window.
  QTimer done;
  // Quits only once every sender has finished and the model shows all 100,000 rows, since rows can
  // be appended before they reach the view.
  QObject::connect(&done, &QTimer::timeout, &application, [&] {
    if (running == 0 && page.listModel().rowCount() == kRows) application.quit();
  });
  done.start(50);
  application.exec();
  // Joins the jthreads, which have all finished by the time the loop quits.
  senders.clear();
  // Lines still waiting for the log view are taken in before its count is read.
  page.operationLog().drainPending();

  std::printf("rows in the view:        %d\n", page.listModel().rowCount());
  std::printf("lines kept in the log:   %d (of %d sent; %lld pushed out before they were shown)\n",
              page.operationLog().document()->blockCount(), kLogLines, page.operationLog().skippedLines());
  std::printf("elapsed:                 %.2f s\n", total.elapsed() / 1000.0);
  std::printf("timer ticks:             %d\n", ticks);
  std::printf("longest GUI stall:       %lld ms (goal: under 50 ms), GUI thread busy %.1f ms of it\n",
              static_cast<long long>(longestGap), cpuInLongestGap);
  std::printf("stalls over 50 ms:       %d\n", gapsOver50);
  rusage gui{};
  // Read on the GUI thread: involuntary switches count as preemptions, voluntary ones as waits.
  getrusage(RUSAGE_THREAD, &gui);
  std::printf("GUI thread:              %.0f ms of processor, preempted %ld times, waited %ld times\n",
              guiThreadCpuMs(), gui.ru_nivcsw, gui.ru_nvcsw);
  double load[1] = {0};
  if (getloadavg(load, 1) == 1)
    std::printf("machine load average:    %.1f on %ld processors\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("peak RSS:                %.1f MB (window built: %.1f MB; goal: under 300 MB)\n",
              peakRssKilobytes() / 1024.0, rssBefore / 1024.0);
  std::error_code ignored;
  std::filesystem::remove_all(runDir, ignored);
  return 0;
}

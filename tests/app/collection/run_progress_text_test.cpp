// The status bar's line for a run: speed and time left over this start's rows and working time.

#include <QTest>

#include <vector>

#include "app/collection/run_progress_text.h"
#include "collect/run_speed.h"

using namespace mirabex;
using namespace mirabex::app;

namespace {

// What happens to a run, at a time in milliseconds.
struct RunEvent {
  // Pause and Resume are replayed through setPaused, WaitBegins and WaitEnds through setWaiting.
  enum Kind { Pause, Resume, WaitBegins, WaitEnds } kind;
  qint64 atMs;
};

}  // namespace

// Registering the vector as a metatype lets it serve as a QTest data column.
Q_DECLARE_METATYPE(std::vector<RunEvent>)

class RunProgressTextTest : public QObject {
  Q_OBJECT

 private slots:
  void runProgress_data();
  void runProgress();
  void runSpeed_data();
  void runSpeed();
  void heldRunLines_data();
  void heldRunLines();
};

void RunProgressTextTest::runProgress_data() {
  QTest::addColumn<int>("done");
  QTest::addColumn<int>("total");
  QTest::addColumn<int>("failed");
  QTest::addColumn<int>("sinceStart");
  QTest::addColumn<double>("seconds");
  QTest::addColumn<QString>("expected");
  // With no rows done since this start, the line carries no speed or time left, and it shows none
  // even after 3 s.
  QTest::newRow("fresh run, nothing done yet") << 0 << 100 << 0 << 0 << 3.0 << "已完成 0/100  成功 0  失败 0";
  // 12 rows in 5 s gives 2.4 per second; the remaining 88 take about 36.7 s, shown as 0:37.
  QTest::newRow("fresh run") << 12 << 100 << 1 << 12 << 5.0
                             << "已完成 12/100  成功 11  失败 1  2.4 个/秒  剩余 0:37";
  // 402 rows came from the earlier run: they were not done at this speed.
  QTest::newRow("after continue, nothing new yet")
      << 402 << 490 << 0 << 0 << 1.0 << "已完成 402/490  成功 402  失败 0";
  // Speed comes from the 10 rows of this start, not the 412 done: 10 / 0.1 = 100.0 per second, and
  // the 78 left take 0.78 s, shown as 0:01.
  QTest::newRow("after continue") << 412 << 490 << 0 << 10 << 0.1
                                  << "已完成 412/490  成功 412  失败 0  100.0 个/秒  剩余 0:01";
  QTest::newRow("more than an hour left")
      << 10 << 10010 << 0 << 10 << 10.0 << "已完成 10/10010  成功 10  失败 0  1.0 个/秒  剩余 2:46:40";
  // When done equals total, the time-left part is left out.
  QTest::newRow("finished") << 5 << 5 << 0 << 5 << 2.0 << "已完成 5/5  成功 5  失败 0  2.5 个/秒";
}

void RunProgressTextTest::runProgress() {
  QFETCH(int, done);
  QFETCH(int, total);
  QFETCH(int, failed);
  QFETCH(int, sinceStart);
  QFETCH(double, seconds);
  QFETCH(QString, expected);
  const RunProgress progress{
      .totalRows = total, .doneRows = done, .succeededRows = done - failed, .failedRows = failed};
  QCOMPARE(runProgressText(progress, sinceStart, seconds), expected);
}

void RunProgressTextTest::runSpeed_data() {
  QTest::addColumn<int>("doneAtStart");
  QTest::addColumn<std::vector<RunEvent>>("events");
  QTest::addColumn<qint64>("nowMs");
  QTest::addColumn<double>("workingSeconds");
  using E = RunEvent;
  QTest::newRow("fresh run") << 0 << std::vector<RunEvent>{} << qint64{4000} << 4.0;
  QTest::newRow("continued run counts from its own start")
      << 402 << std::vector<RunEvent>{} << qint64{2000} << 2.0;
  QTest::newRow("a pause is not working time")
      << 0 << std::vector<RunEvent>{{E::Pause, 1000}, {E::Resume, 31000}} << qint64{33000} << 3.0;
  QTest::newRow("a 60 s outage is not working time")
      << 0 << std::vector<RunEvent>{{E::WaitBegins, 2000}, {E::WaitEnds, 62000}} << qint64{64000} << 4.0;
  QTest::newRow("while waiting the clock stands")
      << 0 << std::vector<RunEvent>{{E::WaitBegins, 2000}} << qint64{50000} << 2.0;
  QTest::newRow("paused during an outage, resumed after it")
      << 0
      << std::vector<RunEvent>{{E::WaitBegins, 1000}, {E::Pause, 5000}, {E::WaitEnds, 9000}, {E::Resume, 20000}}
      << qint64{21000} << 2.0;
}

void RunProgressTextTest::runSpeed() {
  QFETCH(int, doneAtStart);
  QFETCH(std::vector<RunEvent>, events);
  QFETCH(qint64, nowMs);
  QFETCH(double, workingSeconds);
  RunSpeed speed;
  // The run starts at 0 ms, so every event time and nowMs are measured from the start.
  speed.start(doneAtStart, 0);
  for (const RunEvent& event : events) {
    switch (event.kind) {
      case RunEvent::Pause:
      case RunEvent::Resume:
        speed.setPaused(event.kind == RunEvent::Pause, event.atMs);
        break;
      case RunEvent::WaitBegins:
      case RunEvent::WaitEnds:
        speed.setWaiting(event.kind == RunEvent::WaitBegins, event.atMs);
        break;
    }
  }
  QCOMPARE(speed.workingSeconds(nowMs), workingSeconds);
  // rowsSinceStart subtracts the rows done at start: 402 + 7 gives 7, whatever the events.
  QCOMPARE(speed.rowsSinceStart(doneAtStart + 7), 7);
}

// A run that does not move shows its figures and why, never a speed that only goes stale.
void RunProgressTextTest::heldRunLines_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("expected");
  const RunProgress progress{.totalRows = 490, .doneRows = 402, .succeededRows = 400, .failedRows = 2};
  // Held lines show only the figures and the reason; a pause puts 已暂停 in front.
  QTest::newRow("paused") << pausedRunText(progress) << "已暂停  已完成 402/490  成功 400  失败 2";
  QTest::newRow("waiting on a host")
      << waitingRunText(progress, {QStringLiteral("img03.taobaocdn.com:80")})
      << "已完成 402/490  成功 400  失败 2  服务器 img03.taobaocdn.com:80 没有响应，等待恢复…";
  QTest::newRow("waiting on two hosts")
      << waitingRunText(progress,
                        {QStringLiteral("img03.taobaocdn.com:80"), QStringLiteral("gw.api.taobao.com:80")})
      << "已完成 402/490  成功 400  失败 2  服务器 img03.taobaocdn.com:80 等 2 个没有响应，等待恢复…";
  QTest::newRow("a server stayed down")
      << interruptedRunText(progress) << "已中断  已完成 402/490  成功 400  失败 2  服务器一直没有响应，可以稍后继续";
  QTest::newRow("CSV not written") << csvNotWrittenText(QStringLiteral("/home/s/out/items-1700000000.csv"))
                                   << "CSV文件没有写入，采集结果已临时保存到：/home/s/out/items-1700000000.csv";
  QTest::newRow("CSV not written, no copy either")
      << csvNotWrittenText(QString()) << "CSV文件没有写入，采集结果没有保存";
}

void RunProgressTextTest::heldRunLines() {
  QFETCH(QString, line);
  QFETCH(QString, expected);
  QCOMPARE(line, expected);
}

QTEST_MAIN(RunProgressTextTest)
#include "run_progress_text_test.moc"

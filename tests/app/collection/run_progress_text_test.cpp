// The status bar's line for a run: speed and time left.

#include <QTest>

#include "app/collection/run_progress_text.h"

using namespace mirabex;
using namespace mirabex::app;

class RunProgressTextTest : public QObject {
  Q_OBJECT

 private slots:
  void runProgress_data();
  void runProgress();
};

void RunProgressTextTest::runProgress_data() {
  QTest::addColumn<int>("done");
  QTest::addColumn<int>("total");
  QTest::addColumn<int>("failed");
  QTest::addColumn<double>("seconds");
  QTest::addColumn<QString>("expected");
  QTest::newRow("nothing done yet") << 0 << 100 << 0 << 3.0 << "已完成 0/100  成功 0  失败 0";
  QTest::newRow("speed and time left") << 12 << 100 << 1 << 5.0
                                       << "已完成 12/100  成功 11  失败 1  2.4 个/秒  剩余 0:37";
  QTest::newRow("more than an hour left")
      << 10 << 10010 << 0 << 10.0 << "已完成 10/10010  成功 10  失败 0  1.0 个/秒  剩余 2:46:40";
  QTest::newRow("finished") << 5 << 5 << 0 << 2.0 << "已完成 5/5  成功 5  失败 0  2.5 个/秒";
}

void RunProgressTextTest::runProgress() {
  QFETCH(int, done);
  QFETCH(int, total);
  QFETCH(int, failed);
  QFETCH(double, seconds);
  QFETCH(QString, expected);
  const RunProgress progress{
      .totalRows = total, .doneRows = done, .succeededRows = done - failed, .failedRows = failed};
  QCOMPARE(runProgressText(progress, seconds), expected);
}

QTEST_MAIN(RunProgressTextTest)
#include "run_progress_text_test.moc"

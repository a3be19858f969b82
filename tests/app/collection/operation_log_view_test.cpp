// The operation log taking lines from several threads at once.

#include <unistd.h>

#include <QDir>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/collection/operation_log_view.h"
#include "toolkit/gbk_codec.h"

using namespace mirabex;
using namespace mirabex::app;
namespace fs = std::filesystem;

class OperationLogViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void linesFromFiveThreadsKeepTheirOrder_data();
  void linesFromFiveThreadsKeepTheirOrder();
  void followsTheEndUnlessScrolledUp();
  void aWideLineWrapsAndTheEndIsFollowed();
  void aScrolledUpViewHoldsItsText_data();
  void aScrolledUpViewHoldsItsText();

 private:
  // A per-process temporary folder that holds the threaded test's log file; init clears it first
  // and cleanup removes it.
  fs::path m_folder;
};

void OperationLogViewTest::init() {
  m_folder = fs::temp_directory_path() / ("mirabex-log-" + std::to_string(::getpid()));
  fs::remove_all(m_folder);
}

void OperationLogViewTest::cleanup() { fs::remove_all(m_folder); }

void OperationLogViewTest::linesFromFiveThreadsKeepTheirOrder_data() {
  QTest::addColumn<int>("linesEach");
  QTest::newRow("fewer than the box keeps") << 1000;
  // With five threads the totals are 5000 and 30000 lines; in the second case the box drops its
  // oldest lines while the file must still get every one.
  QTest::newRow("more than the box keeps") << 6000;
}

// Every line reaches the file, each thread's lines in the order it sent them; the box keeps the latest.
void OperationLogViewTest::linesFromFiveThreadsKeepTheirOrder() {
  QFETCH(int, linesEach);
  constexpr int kThreads = 5;
  const fs::path file = m_folder / "logs" / "run.log";
  // init has just removed the folder, yet the test expects every line in the file, so the view
  // must create logs/ itself.
  OperationLogView view(file.string(), nullptr);
  {
    // The jthreads join when this block ends, so all the sending is over before anything is
    // counted.
    std::vector<std::jthread> senders;
    for (int thread = 1; thread <= kThreads; ++thread) {
      senders.emplace_back([&view, thread, linesEach] {
        for (int line = 0; line < linesEach; ++line) {
          // Each line carries its thread and sequence number, GBK-encoded and ended with CRLF,
          // which is what the order check below parses.
          view.appendLogLine(utf8ToGbk("线程" + std::to_string(thread) + " 行" + std::to_string(line) + "\r\n"));
        }
      });
    }
  }
  const int total = kThreads * linesEach;
  // Lines reach the document through the event loop, hence QTRY; the count is capped at
  // kMaximumLines.
  QTRY_COMPARE(view.document()->blockCount(), std::min(total, OperationLogView::kMaximumLines));

  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const QStringList fileLines =
      QString::fromStdString(gbkToUtf8(bytes)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  QCOMPARE(fileLines.size(), total);
  const QStringList boxLines = view.toPlainText().split(QLatin1Char('\n'));
  // The box's newest line must be the file's newest, so both end on the same last arrival.
  QCOMPARE(boxLines.constLast(), fileLines.constLast());

  for (const QStringList& lines : {fileLines, boxLines}) {
    std::vector<int> next(kThreads + 1, -1);
    for (const QString& line : lines) {
      // mid(2) drops the two characters 线程, leaving "<thread> 行<n>", which is split into thread
      // and number.
      const QStringList parts = line.mid(2).split(QStringLiteral(" 行"));
      const int thread = parts.at(0).toInt();
      const int number = parts.at(1).toInt();
      QVERIFY2(number > next[static_cast<std::size_t>(thread)], qPrintable(line));
      next[static_cast<std::size_t>(thread)] = number;
    }
  }
}

void OperationLogViewTest::followsTheEndUnlessScrolledUp() {
  OperationLogView view(Text(), nullptr);
  view.resize(300, 100);
  view.show();
  // 200 lines are far more than a 100-pixel-high box shows, so a scroll range exists, and once
  // they land the bar must sit at its maximum.
  for (int line = 0; line < 200; ++line) view.appendLogLine("line\r\n");
  QTRY_COMPARE(view.document()->blockCount(), 200);
  QScrollBar* bar = view.verticalScrollBar();
  QCOMPARE(bar->value(), bar->maximum());

  // Scrolled up to 10, the bar must stay there while 50 more lines arrive.
  bar->setValue(10);
  for (int line = 0; line < 50; ++line) view.appendLogLine("more\r\n");
  QTRY_COMPARE(view.document()->blockCount(), 250);
  QCOMPARE(bar->value(), 10);
}

// A line wider than the box wraps: no horizontal bar, every word of it in the box, and the newest
// line still the one in sight.
void OperationLogViewTest::aWideLineWrapsAndTheEndIsFollowed() {
  OperationLogView view(Text(), nullptr);
  view.resize(300, 100);
  view.show();
  // The window has to be exposed first so that the layout has its real width to wrap against.
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  for (int line = 0; line < 20; ++line) {
    view.appendLogLine("line " + std::to_string(line) + "\r\n");
    QTest::qWait(5);
  }
  const std::string hint = utf8ToGbk(
      "已停止采集，已完成的宝贝记录在：/home/seller/Documents/Mirabex/csv1700000000.journal"
      "  再次点击“开始采集”可以继续");
  view.appendLogLine(hint + "\r\n");
  for (int line = 0; line < 20; ++line) {
    view.appendLogLine("after " + std::to_string(line) + "\r\n");
    QTest::qWait(5);
  }
  view.appendLogLine(utf8ToGbk("成功： 12 失败：0\r\n"));
  // 20 + 1 + 20 + 1 = 42 blocks, and the wide hint is block 20.
  QTRY_COMPARE(view.document()->blockCount(), 42);
  QTest::qWait(50);
  QScrollBar* bar = view.verticalScrollBar();
  QVERIFY(!view.horizontalScrollBar()->isVisible());
  // More than one layout line in block 20 is what proves the hint wrapped, rather than widening
  // the document.
  QVERIFY(view.document()->findBlockByNumber(20).layout()->lineCount() > 1);
  QCOMPARE(bar->value(), bar->maximum());
  const QString shots = QStringLiteral(MIRABEX_SCREENSHOT_DIR);
  QDir().mkpath(shots);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  // Here the bar counts layout lines, so block 18's first line number brings the wrapped hint into
  // the screenshot.
  bar->setValue(view.document()->findBlockByNumber(18).firstLineNumber());
  QVERIFY(view.grab().save(shots + QStringLiteral("/operation_log_wrapped_line.png")));
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  view.appendLogLine("followed\r\n");
  QTRY_COMPARE(view.document()->blockCount(), 43);
  // The short wait lets any pending scroll adjustment run before the bar is checked to still be at
  // the end.
  QTest::qWait(20);
  QCOMPARE(bar->value(), bar->maximum());
}

void OperationLogViewTest::aScrolledUpViewHoldsItsText_data() {
  QTest::addColumn<int>("before");
  QTest::addColumn<int>("arriving");
  QTest::newRow("box not full") << 5000 << 500;
  QTest::newRow("box full: the oldest lines go") << OperationLogView::kMaximumLines << 500;
  // Starting 100 short of the cap, 400 arrivals overflow it by 300 while the reader is scrolled
  // up.
  QTest::newRow("box fills up meanwhile") << OperationLogView::kMaximumLines - 100 << 400;
}

// A seller scrolled up among the lines reads on undisturbed while lines arrive, also when the box is
// full and each new line pushes the oldest out; back at the bottom the box follows again.
void OperationLogViewTest::aScrolledUpViewHoldsItsText() {
  QFETCH(int, before);
  QFETCH(int, arriving);
  OperationLogView view(Text(), nullptr);
  view.resize(400, 150);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  for (int line = 0; line < before; ++line) view.appendLogLine("line " + std::to_string(line) + "\r\n");
  QTRY_COMPARE(view.document()->blockCount(), before);
  QScrollBar* bar = view.verticalScrollBar();
  QTRY_COMPARE(bar->value(), bar->maximum());

  // Up to a line well inside what stays.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  bar->setValue(view.document()->findBlockByNumber(before - 1000).firstLineNumber());
  // The block under a point near the top-left of the viewport is the line the reader sees first.
  const auto topText = [&view] { return view.cursorForPosition(QPoint(4, 4)).block().text(); };
  const QString held = topText();
  QCOMPARE(held, QStringLiteral("line %1").arg(before - 1000));

  for (int line = 0; line < arriving; ++line) {
    view.appendLogLine("new " + std::to_string(line) + "\r\n");
    // A brief wait every 50 lines lets arrivals interleave with event processing instead of
    // landing in one batch.
    if (line % 50 == 0) QTest::qWait(2);
  }
  // The whole text ending in the last new line shows every arrival has been applied.
  QTRY_COMPARE(view.toPlainText().endsWith(QStringLiteral("new %1").arg(arriving - 1)), true);
  QCOMPARE(view.document()->blockCount(), std::min(before + arriving, OperationLogView::kMaximumLines));
  // The same top line after the oldest lines are dropped means the view moved its scroll value to
  // make up for the removed lines.
  QCOMPARE(topText(), held);

  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  view.appendLogLine("followed\r\n");
  QTRY_VERIFY(view.toPlainText().endsWith(QStringLiteral("followed")));
  QTest::qWait(20);
  QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(OperationLogViewTest)
#include "operation_log_view_test.moc"

// The completion window's offer of the copy report: one button, the figures left as they are, and
// the report opened through the system's handler of file addresses.

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QDesktopServices>
#include <QDir>

#include "app/collection/completion_window.h"

using namespace mirabex;
using namespace mirabex::app;

class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls << url; }
};

class CompletionWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void offerOpensTheReportAndMovesNothing();
};

void CompletionWindowTest::offerOpensTheReportAndMovesNothing() {
  // The labels' text and geometry and the window size are taken before any offer, so the test can
  // show that offering the report moves, resizes and relabels nothing.
  CompletionWindow window(RunTotals{490, 489, 1, 2}, nullptr);
  QList<QPair<QString, QRect>> labels;
  for (const QLabel* label : window.findChildren<QLabel*>()) labels << qMakePair(label->text(), label->geometry());
  const QSize size = window.size();
  QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("打开报告按钮")));

  window.offerReport(QStringLiteral("/home/卖家/out/items.html"));
  // The offer is made twice on purpose: the second call must not add a second button, and the
  // check below counts exactly one.
  window.offerReport(QStringLiteral("/home/卖家/out/items.html"));
  QCOMPARE(window.findChildren<QPushButton*>().size(), 1);
  auto* button = window.findChild<QPushButton*>(QStringLiteral("打开报告按钮"));
  QVERIFY(button);
  QCOMPARE(button->text(), QStringLiteral("打开报告"));
  // The button has to fit inside the window's existing rect, because the size check that follows
  // forbids the window from growing to make room for it.
  QVERIFY(window.rect().contains(button->geometry()));
  QCOMPARE(window.size(), size);
  QList<QPair<QString, QRect>> after;
  for (const QLabel* label : window.findChildren<QLabel*>()) after << qMakePair(label->text(), label->geometry());
  QCOMPARE(after, labels);
  QDir().mkpath(QStringLiteral(MIRABEX_SCREENSHOT_DIR));
  QVERIFY(window.grab().save(QStringLiteral(MIRABEX_SCREENSHOT_DIR "/completion_window_report.png")));

  OpenedUrls opened;
  // The button opens the report through QDesktopServices, which hands any file-scheme URL to
  // opened.open by slot name, so nothing is really launched.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
  button->click();
  // The handler is removed straight after the click, so the function-local recorder is not left
  // registered once it goes out of scope.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  // Exactly one URL must arrive, built with QUrl::fromLocalFile from the same non-ASCII path that
  // was offered.
  QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/卖家/out/items.html"))});
}

QTEST_MAIN(CompletionWindowTest)
#include "completion_window_test.moc"

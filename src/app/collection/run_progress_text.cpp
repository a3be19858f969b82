/*
 * Builds the Chinese status bar texts for a collection run and a crawl from the run's counters.
 * Every run text except the finished and CSV ones starts from the done, total, succeeded and
 * failed figures that doneText writes. The paused, stopped, interrupted and waiting texts add only
 * a prefix or a suffix. runProgressText also adds a rate and a time left, and the host wait text
 * comes from the core GBK routine and is converted back.
 */
#include "app/collection/run_progress_text.h"

#include <cmath>

#include "app/bridge/gbk_qstring.h"
#include "collect/run_messages.h"

namespace mirabex::app {
namespace {

// Rounds to whole seconds and writes m:ss, or h:mm:ss from one hour up; 3725.4 s rounds to 3725,
// which gives hours 1 and "2:05", padded to "02:05", so "1:02:05".
QString durationText(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  const long long hours = whole / 3600;
  const QString minutesSeconds =
      QStringLiteral("%1:%2").arg((whole / 60) % 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
  return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(minutesSeconds.rightJustified(5, QLatin1Char('0')))
                   : minutesSeconds;
}

QString doneText(const RunProgress& progress) {
  return QStringLiteral("已完成 %1/%2  成功 %3  失败 %4")
      .arg(progress.doneRows)
      .arg(progress.totalRows)
      .arg(progress.succeededRows)
      .arg(progress.failedRows);
}

}  // namespace

QString runProgressText(const RunProgress& progress, int rowsSinceStart, double workingSeconds) {
  QString text = doneText(progress);
  // Unless both figures are positive the rate would divide by zero or mean nothing, so only the
  // counts are shown.
  if (rowsSinceStart <= 0 || workingSeconds <= 0) return text;
  const double rate = rowsSinceStart / workingSeconds;
  text += QStringLiteral("  %1 个/秒").arg(rate, 0, 'f', 1);
  const int left = progress.totalRows - progress.doneRows;
  // The time left is the remaining rows over the rate: 88 rows at 2.4 per second is about 36.7 s,
  // which rounds to "0:37".
  if (left > 0) text += QStringLiteral("  剩余 %1").arg(durationText(left / rate));
  return text;
}

QString waitingRunText(const RunProgress& progress, const QStringList& hosts) {
  return doneText(progress) + hostWaitText(hosts);
}

QString crawlProgressText(int pagesRead, int pageTotal, int rowCount) {
  return QStringLiteral("已读取 %1/%2 页  宝贝 %3").arg(pagesRead).arg(pageTotal).arg(rowCount);
}

QString hostWaitText(const QStringList& hosts) {
  if (hosts.isEmpty()) return {};
  return fromGbk(
      mirabex::hostWaitText({.firstHost = toGbk(hosts.constFirst()), .count = static_cast<int>(hosts.size())}));
}

QString pausedRunText(const RunProgress& progress) { return QStringLiteral("已暂停  ") + doneText(progress); }

QString stoppedRunText(const RunProgress& progress) { return QStringLiteral("已停止  ") + doneText(progress); }

QString interruptedRunText(const RunProgress& progress) {
  return QStringLiteral("已中断  ") + doneText(progress) + QStringLiteral("  服务器一直没有响应，可以稍后继续");
}

QString finishedRunText(const RunTotals& totals) {
  QString text = QStringLiteral("采集完成  总数 %1  成功 %2  失败 %3")
                     .arg(totals.totalRows)
                     .arg(totals.succeededRows)
                     .arg(totals.failedRows);
  if (totals.failedPictures > 0) text += QStringLiteral("  图片下载失败：%1 张").arg(totals.failedPictures);
  return text;
}

QString csvNotWrittenText(const QString& rescuePath) {
  return rescuePath.isEmpty() ? QStringLiteral("CSV文件没有写入，采集结果没有保存")
                              : QStringLiteral("CSV文件没有写入，采集结果已临时保存到：%1").arg(rescuePath);
}

QString listCountText(int rowCount) { return QStringLiteral("宝贝数：%1").arg(rowCount); }

}  // namespace mirabex::app

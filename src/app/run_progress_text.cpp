/*
 * Formats the status texts of a run. runProgressText gives counts, then speed and time left once
 * rows are done; crawlProgressText gives pages read; hostWaitText gives one waiting notice per
 * host that stopped answering.
 */
#include "app/run_progress_text.h"

#include <cmath>

namespace mirabex::app {
namespace {

QString durationText(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  const long long hours = whole / 3600;
  const QString minutesSeconds =
      QStringLiteral("%1:%2").arg((whole / 60) % 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
  // Time is rounded to whole seconds first. 125 s gives "2:05"; 3725 s gives 1 hour and "2:05",
  // padded to "02:05", so the result is "1:02:05".
  return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(minutesSeconds.rightJustified(5, QLatin1Char('0')))
                   : minutesSeconds;
}

}  // namespace

QString runProgressText(const RunProgress& progress, double elapsedSeconds) {
  QString text = QStringLiteral("已完成 %1/%2  成功 %3  失败 %4")
                     .arg(progress.doneRows)
                     .arg(progress.totalRows)
                     .arg(progress.succeededRows)
                     .arg(progress.failedRows);
  // With nothing done yet or no elapsed time there is no rate, which also keeps the division below
  // from dividing by zero.
  if (progress.doneRows <= 0 || elapsedSeconds <= 0) return text;
  const double rate = progress.doneRows / elapsedSeconds;
  text += QStringLiteral("  %1 个/秒").arg(rate, 0, 'f', 1);
  const int left = progress.totalRows - progress.doneRows;
  // Time left assumes the current rate. For example, 30 rows in 12 s is 2.5 per second, and 70
  // rows left take 28 s, shown as "0:28".
  if (left > 0) text += QStringLiteral("  剩余 %1").arg(durationText(left / rate));
  return text;
}

QString crawlProgressText(int pagesRead, int pageTotal, int rowCount) {
  return QStringLiteral("已读取 %1/%2 页  宝贝 %3").arg(pagesRead).arg(pageTotal).arg(rowCount);
}

QString hostWaitText(const QStringList& hosts) {
  QString text;
  // An empty list gives an empty string. Each entry begins with two spaces, so the text can be
  // appended straight after another status text.
  for (const QString& host : hosts) text += QStringLiteral("  服务器 %1 没有响应，等待恢复…").arg(host);
  return text;
}

}  // namespace mirabex::app

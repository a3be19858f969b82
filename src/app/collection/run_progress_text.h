#pragma once

#include <QString>
#include <QStringList>

#include "collect/collection_host.h"
#include "itemlist/crawl_host.h"

namespace mirabex::app {

// The status bar's line for a run: "已完成 12/100  成功 11  失败 1  2.4 个/秒  剩余 0:36". Speed and time
// left come from the rows finished since this Start over the working time since then (see RunSpeed),
// and are shown once both are above nothing.
QString runProgressText(const RunProgress& progress, int rowsSinceStart, double workingSeconds);
// A run that waits for servers to answer again: the figures and the wait, without a speed that only
// goes stale meanwhile.
QString waitingRunText(const RunProgress& progress, const QStringList& hosts);
// "  服务器 gw.example.com:80 没有响应，等待恢复…", or for several "  服务器 gw.example.com:80 等 2 个没有响应，
// 等待恢复…"; empty when it waits for none.
QString hostWaitText(const QStringList& hosts);
// The status bar's line for a crawl: "已读取 3/25 页  宝贝 120".
QString crawlProgressText(int pagesRead, int pageTotal, int rowCount);
// A paused run: no speed and no time left, which would only go stale while nothing moves.
QString pausedRunText(const RunProgress& progress);
// A run ended by "停止": where it stood.
QString stoppedRunText(const RunProgress& progress);
// A run that ended because a server stayed down: where it stood; "开始采集" goes on from there.
QString interruptedRunText(const RunProgress& progress);
// A completed run: its totals, as the completion window has them.
QString finishedRunText(const RunTotals& totals);
// A completed run whose CSV could not be written: says so first, then where the rows went instead
// (`rescuePath`, empty when nowhere).
QString csvNotWrittenText(const QString& rescuePath);
// Nothing under way: how many rows the list holds.
QString listCountText(int rowCount);

}  // namespace mirabex::app

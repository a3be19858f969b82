#include "app/bridge/gui_crawl_host.h"

namespace mirabex::app {

GuiCrawlHost::GuiCrawlHost(OperationLogSink& log, QObject* parent) : QObject(parent), m_log(log) {}

void GuiCrawlHost::appendLogLine(const Text& line) { m_log.appendLogLine(line); }

// The list model follows the rows itself; the counter waits for the end of a page.
void GuiCrawlHost::pageFetched(int, int) {}
void GuiCrawlHost::rowAppended(int) {}

void GuiCrawlHost::pageRead(const CrawlProgress& progress) {
  QMetaObject::invokeMethod(
      this, [this, progress] { emit pageDone(progress); }, Qt::QueuedConnection);
}

void GuiCrawlHost::crawlFinished() {
  QMetaObject::invokeMethod(
      this, [this] { emit crawlDone(); }, Qt::QueuedConnection);
}

void GuiCrawlHost::probeFinished(ProbeResult result) {
  QMetaObject::invokeMethod(
      this, [this, result] { emit probeDone(result); }, Qt::QueuedConnection);
}

}  // namespace mirabex::app

#pragma once

#include <QObject>

#include "itemlist/crawl_host.h"

namespace mirabex::app {

// The probe's and crawl's host in the window: notices from probe and crawler threads come back as
// queued signals on the GUI thread; log lines go straight to the log's thread-safe sink.
class GuiCrawlHost : public QObject, public CrawlHost {
  Q_OBJECT

 public:
  GuiCrawlHost(OperationLogSink& log, QObject* parent);

  void appendLogLine(const Text& line) override;
  void pageFetched(int threadNumber, int page) override;
  void rowAppended(int rowCount) override;
  void pageRead(const CrawlProgress& progress) override;
  void crawlFinished() override;
  void probeFinished(ProbeResult result) override;

 signals:
  void pageDone(const mirabex::CrawlProgress& progress);
  void crawlDone();
  void probeDone(mirabex::ProbeResult result);

 private:
  OperationLogSink& m_log;
};

}  // namespace mirabex::app

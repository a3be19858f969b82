#pragma once

#include <mutex>
#include <optional>
#include <ostream>

#include "cli/terminal_progress_line.h"
#include "itemlist/crawl_host.h"

namespace mirabex::cli {

// The command line's side of a probe and its crawl: log lines go to the error stream in UTF-8,
// and on a terminal a bar of the pages read stays on the last line beneath them.
class TerminalCrawlHost : public CrawlHost {
 public:
  TerminalCrawlHost(std::ostream& err, bool progressBar);

  void appendLogLine(const Text& line) override;
  void pageFetched(int threadNumber, int page) override;
  void rowAppended(int rowCount) override;
  void pageRead(const CrawlProgress& progress) override;
  void crawlFinished() override;
  void probeFinished(ProbeResult result) override;
  void itemAlreadyListed(const Text& itemId) override;

  // Removes the bar before the command prints its results.
  void finishOutput();
  std::optional<ProbeResult> probeResult() const;
  // Items found but not appended because the list held their ids already.
  int alreadyListed() const;

 private:
  void drawBarLocked();

  mutable std::mutex m_mutex;
  TerminalProgressLine m_line;  // under m_mutex
  int m_pagesRead = 0;
  int m_pageTotal = 0;
  int m_rowCount = 0;
  int m_alreadyListed = 0;
  std::optional<ProbeResult> m_probeResult;
};

}  // namespace mirabex::cli

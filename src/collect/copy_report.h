#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "collect/collection_host.h"
#include "settings/options.h"
#include "toolkit/clock.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

// The run as a whole, as the top of its copy report shows it. Texts are GBK.
struct CopyReportRun {
  Text csvPath;
  Text pictureFolder;  // the run's outputFolder, beside the CSV
  CsvLayout layout = CsvLayout::Assistant5;
  Options settings;  // for the price and stock rules in force
  RunTotals totals;
  std::chrono::milliseconds duration{0};
  DateTime startedAt;
  DateTime finishedAt;
  Text mallHost;  // links an item whose list row names no web address
};

// One card: a list row, copied (with its CSV row) or failed (with the log's reason).
struct CopyReportRow {
  int row = 0;  // 1-based list row
  Text itemId;
  Text listTitle;
  Text itemUrl;
  bool copied = false;
  std::string_view csvRow;  // the row's CSV text, one line of the run's layout; empty when failed
  Text reason;
};

// "items.csv" -> "items.html", beside it; a CSV path already ending in ".html" gets ".html" added.
Text copyReportPath(const Text& csvPath);

// The whole page, UTF-8: self-contained, readable without script, pictures by relative links into
// the picture folder. Reads the main pictures' files for their size and type.
std::string renderCopyReport(const CopyReportRun& run, const std::vector<CopyReportRow>& rows);

// Renders and writes the page at copyReportPath(run.csvPath) in one step (replaced whole, like the
// CSV). The path written, or empty when it could not be.
Text writeCopyReport(const CopyReportRun& run, const std::vector<CopyReportRow>& rows,
                     const FileWriter& files = defaultFileWriter());

}  // namespace mirabex

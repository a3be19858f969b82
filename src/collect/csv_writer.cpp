#include "collect/csv_writer.h"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "collect/run_messages.h"
#include "toolkit/write_failure.h"

namespace mirabex {
namespace {

// Why a write failed, as far as the file system can tell afterwards; the writer
// itself only says yes or no.
Text failureReason(const Text& path) { return csvWriteFailureReason(whyFileCannotBeWritten(path).kind); }

}  // namespace

CsvWriteResult writeCsvFile(const Text& path, std::string_view header, std::string_view body,
                            const FileWriter& fileWriter) {
  CsvWriteResult result;
  result.path = path;
  if (path.empty()) {
    result.reason = savePathEmptyReason();
    return result;
  }
  Text content;
  content.reserve(header.size() + body.size());
  content += header;
  content += body;
  result.written = fileWriter.writeWholeFile(path, content);
  if (!result.written) result.reason = failureReason(path);
  return result;
}

int sweepCsvTemporaries(const Text& folder) {
  namespace fs = std::filesystem;
  constexpr std::string_view kEnding = ".mirabex-tmp";
  std::error_code error;
  fs::directory_iterator entries(fileSystemPath(folder.empty() ? Text(".") : folder), error);
  if (error) return 0;
  int removed = 0;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= kEnding.size() + 1 || name.front() != '.' || !name.ends_with(kEnding)) continue;
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos || dash < 2) continue;
    const std::string process = name.substr(1, dash - 1);
    if (process.find_first_not_of("0123456789") != std::string::npos) continue;
    // A temporary of a program that still runs is a write under way.
    const long pid = std::stol(process);
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    if (fs::remove(entry.path(), error)) ++removed;
  }
  return removed;
}

}  // namespace mirabex

/*
 * Appends batches of log lines to a file that is opened on first use in binary append mode. One
 * failed open stops all later writes, and each batch is joined into a single write and flushed.
 */
#include "app/collection/operation_log_file.h"

#include <filesystem>
#include <system_error>

#include "toolkit/file_system.h"

namespace mirabex::app {

void OperationLogFile::append(const std::deque<Text>& lines) {
  if (lines.empty() || m_path.empty() || m_failed) return;
  if (!m_file) {
    const std::filesystem::path path = fileSystemPath(m_path);
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    m_file.reset(std::fopen(path.c_str(), "ab"));
    if (!m_file) {
      m_failed = true;
      return;
    }
  }
  Text bytes;
  for (const Text& line : lines) bytes += line;
  std::fwrite(bytes.data(), 1, bytes.size(), m_file.get());
  std::fflush(m_file.get());
}

}  // namespace mirabex::app

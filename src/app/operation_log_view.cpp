#include "app/operation_log_view.h"

#include <QScrollBar>

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/gbk_qstring.h"
#include "toolkit/file_system.h"

namespace mirabex::app {

OperationLogView::OperationLogView(Text logFilePath, QWidget* parent)
    : QPlainTextEdit(parent), m_logFilePath(std::move(logFilePath)) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setMaximumBlockCount(kMaximumLines);
}

OperationLogView::~OperationLogView() {
  if (m_logFile != nullptr) std::fclose(m_logFile);
}

void OperationLogView::appendLogLine(const Text& line) {
  QString text = fromGbk(line);
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  bool wasEmpty = false;
  {
    std::lock_guard lock(m_pendingMutex);
    wasEmpty = m_pendingLines.isEmpty();
    m_pendingLines.append(std::move(text));
    m_pendingBytes += line;
  }
  if (wasEmpty) QMetaObject::invokeMethod(this, &OperationLogView::drainPending, Qt::QueuedConnection);
}

void OperationLogView::drainPending() {
  QStringList lines;
  Text bytes;
  {
    std::lock_guard lock(m_pendingMutex);
    lines.swap(m_pendingLines);
    bytes.swap(m_pendingBytes);
  }
  if (lines.isEmpty()) return;
  // Older lines than the box keeps would be dropped by it straight away.
  if (lines.size() > kMaximumLines) lines.erase(lines.begin(), lines.end() - kMaximumLines);

  QScrollBar* bar = verticalScrollBar();
  const bool followEnd = bar->value() == bar->maximum();
  const int keptValue = bar->value();
  appendPlainText(lines.join(QLatin1Char('\n')));
  // The user scrolled up to read: leave the view where it was.
  bar->setValue(followEnd ? bar->maximum() : keptValue);
  writeToFile(bytes);
}

void OperationLogView::writeToFile(const Text& bytes) {
  if (m_logFilePath.empty() || m_logFileFailed) return;
  if (m_logFile == nullptr) {
    const std::filesystem::path path = fileSystemPath(m_logFilePath);
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    m_logFile = std::fopen(path.c_str(), "ab");
    // A log file that cannot be made must not cost the box its lines; it is simply not kept.
    if (m_logFile == nullptr) {
      m_logFileFailed = true;
      return;
    }
  }
  std::fwrite(bytes.data(), 1, bytes.size(), m_logFile);
  std::fflush(m_logFile);
}

}  // namespace mirabex::app

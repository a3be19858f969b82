#include "app/collection/operation_log_view.h"

#include <QScrollBar>
#include <QTimer>

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/bridge/gbk_qstring.h"
#include "toolkit/file_system.h"

namespace mirabex::app {

OperationLogView::OperationLogView(Text logFilePath, QWidget* parent)
    : QPlainTextEdit(parent), m_logFilePath(std::move(logFilePath)) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setMaximumBlockCount(kMaximumLines);
  // Unwrapped lines are much cheaper to lay out when thousands arrive at once.
  setLineWrapMode(QPlainTextEdit::NoWrap);
  QScrollBar* bar = verticalScrollBar();
  // Only moves that the box did not make itself (the seller's wheel, drag, keys) change whether it follows.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (!m_movingItself) m_followEnd = value >= bar->maximum();
  });
  // The bar's own actions (wheel, drag, arrows) can reach the view without a value change signal.
  connect(bar, &QScrollBar::actionTriggered, this,
          [this, bar] { m_followEnd = bar->sliderPosition() >= bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this] {
    if (m_followEnd) showEnd();
  });
}

void OperationLogView::showEnd() {
  QScrollBar* bar = verticalScrollBar();
  // Also called while an append is moving the view: leave the flag as that append set it.
  const bool wasMoving = std::exchange(m_movingItself, true);
  bar->setValue(bar->maximum());
  m_movingItself = wasMoving;
}

OperationLogView::~OperationLogView() {
  if (m_logFile != nullptr) std::fclose(m_logFile);
}

void OperationLogView::appendLogLine(const Text& line) {
  QString text = fromGbk(line);
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  bool postDrain = false;
  {
    std::lock_guard lock(m_pendingMutex);
    m_pendingLines.append(std::move(text));
    // The box would push the oldest out anyway; waiting lines stay within what it can show.
    if (m_pendingLines.size() > kMaximumLines) {
      m_pendingLines.removeFirst();
      ++m_droppedLines;
    }
    m_pendingFileLines.push_back(line);
    postDrain = !std::exchange(m_drainPosted, true);
  }
  if (postDrain) QMetaObject::invokeMethod(this, &OperationLogView::drainQueued, Qt::QueuedConnection);
}

void OperationLogView::drainPending() {
  while (drainSome(kMaximumLines, true)) {
  }
}

// What is left waits for a timer rather than a posted event, so that input and painting take turns.
void OperationLogView::drainQueued() {
  if (drainSome(kLinesPerDrain, false)) QTimer::singleShot(kDrainPause, this, &OperationLogView::drainQueued);
}

bool OperationLogView::drainSome(qsizetype lineBudget, bool waitForLock) {
  QStringList lines;
  std::deque<Text> fileLines;
  long long dropped = 0;
  bool more = false;
  {
    // A queued drain never waits for threads busy logging: it tries again shortly.
    std::unique_lock lock(m_pendingMutex, std::defer_lock);
    if (waitForLock) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return true;
    }
    if (m_pendingLines.size() <= lineBudget) {
      lines.swap(m_pendingLines);
    } else {
      lines = m_pendingLines.first(lineBudget);
      m_pendingLines.remove(0, lineBudget);
      more = true;
    }
    fileLines.swap(m_pendingFileLines);
    dropped = std::exchange(m_droppedLines, 0);
    m_drainPosted = more;
  }
  writeToFile(fileLines);
  if (dropped > 0) {
    // Waiting lines filled the box's whole capacity: every line shown so far is older than all of
    // them and would be pushed out, so drop them at once instead of line by line.
    m_skippedLines += dropped;
    clear();
  }
  if (lines.isEmpty()) return more;

  QScrollBar* bar = verticalScrollBar();
  const int keptValue = bar->value();
  m_movingItself = true;
  appendPlainText(lines.join(QLatin1Char('\n')));
  // The user scrolled up to read: leave the view where it was.
  bar->setValue(m_followEnd ? bar->maximum() : keptValue);
  m_movingItself = false;
  return more;
}

void OperationLogView::writeToFile(const std::deque<Text>& lines) {
  if (lines.empty()) return;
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
  Text bytes;
  for (const Text& line : lines) bytes += line;
  std::fwrite(bytes.data(), 1, bytes.size(), m_logFile);
  std::fflush(m_logFile);
}

}  // namespace mirabex::app

#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>

#include "app/bridge/gui_batch_queue.h"
#include "app/collection/operation_log_file.h"
#include "toolkit/gbk_text.h"
#include "toolkit/operation_log.h"

namespace mirabex::app {

// "编辑框2": the operation log. Whole lines arrive from any thread; they gather in a pending list and
// enter the box in one append per drain. A drain shows a bounded number of lines and leaves the rest to
// the next, so a flood never holds the GUI thread for long; lines that the box would drop at once are
// not shown at all. The whole log also goes to a file, appended in the drain.
class OperationLogView : public QPlainTextEdit, public OperationLogSink {
  Q_OBJECT

 public:
  static constexpr int kMaximumLines = 20000;
  static constexpr int kLinesPerDrain = 100;
  static constexpr std::chrono::milliseconds kDrainPause{1};

  // `logFilePath` (GBK) is created with its folder at the first line; empty keeps no file.
  OperationLogView(Text logFilePath, QWidget* parent);

  // One whole line, GBK, usually ending in "\r\n". Any thread.
  void appendLogLine(const Text& line) override;
  // Appends at once whatever waits (GUI thread).
  void drainPending();
  // Lines never shown because newer ones pushed them out before their turn (GUI thread).
  long long skippedLines() const { return m_skippedLines; }

  const Text& logFilePath() const { return m_logFile.path(); }

 private:
  struct PendingLines {
    QStringList shown;      // at most kMaximumLines, the newest
    std::deque<Text> file;  // every line, for the file
    long long dropped = 0;
  };

  // Shows waiting lines (up to kLinesPerDrain when `queued`) and writes everything waiting to the
  // file; true when lines are left.
  bool drainSome(bool queued);
  // Puts the newest line in sight without taking it for the seller's own scrolling.
  void showEnd();

  OperationLogFile m_logFile;  // GUI thread only
  GuiBatchQueue<PendingLines> m_pending;
  long long m_skippedLines = 0;  // GUI thread only
  // The seller has not scrolled up: the box keeps the newest line in sight, also when the
  // horizontal bar comes or goes and so changes the vertical range after the lines are in.
  bool m_followEnd = true;  // GUI thread only
  bool m_movingItself = false;
};

}  // namespace mirabex::app

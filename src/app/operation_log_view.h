#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <mutex>

#include "toolkit/gbk_text.h"
#include "toolkit/operation_log.h"

namespace mirabex::app {

// "编辑框2": the operation log. Whole lines arrive from any thread; they gather in a pending list and
// enter the box in one append per drain, so a flood of lines costs the GUI thread one call per batch.
// The box keeps only the latest lines; the whole log also goes to a file, appended in the drain.
class OperationLogView : public QPlainTextEdit, public OperationLogSink {
  Q_OBJECT

 public:
  static constexpr int kMaximumLines = 20000;

  // `logFilePath` (GBK) is created with its folder at the first line; empty keeps no file.
  OperationLogView(Text logFilePath, QWidget* parent);
  ~OperationLogView() override;

  // One whole line, GBK, usually ending in "\r\n". Any thread.
  void appendLogLine(const Text& line) override;
  // Appends at once whatever waits (GUI thread).
  void drainPending();

  const Text& logFilePath() const { return m_logFilePath; }

 private:
  void writeToFile(const Text& bytes);

  Text m_logFilePath;
  std::FILE* m_logFile = nullptr;  // GUI thread only
  bool m_logFileFailed = false;

  std::mutex m_pendingMutex;  // held only to move lines in or out
  QStringList m_pendingLines;
  Text m_pendingBytes;
};

}  // namespace mirabex::app

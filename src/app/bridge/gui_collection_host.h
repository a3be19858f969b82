#pragma once

#include <QObject>

#include "collect/collection_host.h"
#include "settings/live_options.h"

namespace mirabex::app {

// The collection run's host in the window: every notice comes from a worker thread (or from Start on
// the GUI thread) and is re-emitted as a signal on the GUI thread, queued, so no worker ever waits for
// the window. Log lines go straight to the log's own thread-safe sink.
class GuiCollectionHost : public QObject, public CollectionHost {
  Q_OBJECT

 public:
  GuiCollectionHost(OperationLogSink& log, const LiveOptions& settings, QObject* parent);

  void appendLogLine(const Text& line) override;
  Options settingsSnapshot() const override;
  void runStateChanged(RunState state) override;
  void progressChanged(const RunProgress& progress) override;
  void runFinished(const RunTotals& totals) override;
  void csvWriteFailed(const CsvWriteFailure& failure) override;
  void hostWaiting(const Text& host, bool waiting) override;
  void copyReportWritten(const Text& path) override;

 signals:
  void stateChanged(mirabex::RunState state);
  void progressed(const mirabex::RunProgress& progress);
  void finished(const mirabex::RunTotals& totals);
  void csvNotWritten(const mirabex::CsvWriteFailure& failure);
  void hostWaitChanged(const QString& host, bool waiting);
  void copyReportReady(const QString& path);

 private:
  OperationLogSink& m_log;
  const LiveOptions& m_settings;
};

}  // namespace mirabex::app

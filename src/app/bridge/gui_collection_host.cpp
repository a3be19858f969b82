/*
 * Relays collection-run notices to the GUI thread. Each notice method posts a queued lambda to
 * this QObject that emits the matching signal, so the calling worker returns without waiting for
 * any slot. Log lines and settings snapshots skip the queue and go straight to the referenced sink
 * and live options.
 */
#include "app/bridge/gui_collection_host.h"

#include "app/bridge/gbk_qstring.h"

namespace mirabex::app {

GuiCollectionHost::GuiCollectionHost(OperationLogSink& log, const LiveOptions& settings, QObject* parent)
    : QObject(parent), m_log(log), m_settings(settings) {}

void GuiCollectionHost::appendLogLine(const Text& line) { m_log.appendLogLine(line); }

// Returns the options as a value taken at call time, so changes made afterwards do not reach a run
// already holding it.
Options GuiCollectionHost::settingsSnapshot() const { return m_settings.snapshot(); }

// The lambdas run on this object's (the GUI) thread; a notice still queued when the host is destroyed
// is dropped with it.
void GuiCollectionHost::runStateChanged(RunState state) {
  QMetaObject::invokeMethod(
      this, [this, state] { emit stateChanged(state); }, Qt::QueuedConnection);
}

void GuiCollectionHost::progressChanged(const RunProgress& progress) {
  QMetaObject::invokeMethod(
      this, [this, progress] { emit progressed(progress); }, Qt::QueuedConnection);
}

void GuiCollectionHost::runFinished(const RunTotals& totals) {
  QMetaObject::invokeMethod(
      this, [this, totals] { emit finished(totals); }, Qt::QueuedConnection);
}

void GuiCollectionHost::csvWriteFailed(const CsvWriteFailure& failure) {
  QMetaObject::invokeMethod(
      this, [this, failure] { emit csvNotWritten(failure); }, Qt::QueuedConnection);
}

void GuiCollectionHost::hostWaiting(const Text& host, bool waiting) {
  // "host:port" is plain ASCII.
  QMetaObject::invokeMethod(
      this, [this, name = QString::fromLatin1(host), waiting] { emit hostWaitChanged(name, waiting); },
      Qt::QueuedConnection);
}

void GuiCollectionHost::copyReportWritten(const Text& path) {
  // The GBK path becomes a QString here, on the calling thread, so the queued lambda carries the
  // converted text.
  QMetaObject::invokeMethod(
      this, [this, report = fromGbk(path)] { emit copyReportReady(report); }, Qt::QueuedConnection);
}

}  // namespace mirabex::app

#include "app/collection/collection_session.h"

#include <utility>

#include "app/bridge/app_context.h"
#include "app/bridge/gui_collection_host.h"
#include "app/bridge/gui_crawl_host.h"
#include "app/bridge/run_in_background.h"
#include "collect/collection_controller.h"
#include "collect/run_journal.h"
#include "itemlist/address_probe.h"

namespace mirabex::app {

CollectionSession::CollectionSession(AppContext& context, OperationLogSink& log, QObject* parent)
    : QObject(parent),
      m_context(context),
      m_runHost(new GuiCollectionHost(log, context.settings, this)),
      m_crawlHost(new GuiCrawlHost(log, this)) {}

CollectionSession::~CollectionSession() = default;

CollectionController& CollectionSession::controller() {
  if (!m_controller) {
    m_controller = std::make_unique<CollectionController>(
        m_context.engine.collectionServices(m_context.list, *m_runHost, m_context.clock));
  }
  return *m_controller;
}

AddressProbe& CollectionSession::probe() {
  if (!m_probe) {
    m_probe = std::make_unique<AddressProbe>(
        m_context.engine.addressProbeServices(m_context.list, *m_crawlHost, m_context.clock));
  }
  return *m_probe;
}

bool CollectionSession::saveRowsTo(const Text& savePath) {
  std::shared_ptr<CollectionRun> run = controller().run();
  if (!run) return false;
  // The run stays alive with the thread: a new run may replace it in the controller meanwhile.
  m_rowsWrite = runInBackground(
      this,
      [run = std::move(run), savePath](std::stop_token) {
        CsvWriteResult result = run->saveRowsElsewhere(savePath);
        // Every row is now in a CSV: the journal that kept them for another try goes, as after a run
        // whose CSV was written in place, so that the save path is not offered for going on. One with
        // failed rows stays, for retrying them.
        if (result.written && run->failedRows() == 0) {
          RunJournal journal(run->savePath());
          if (journal.lock()) journal.remove();
        }
        return result;
      },
      [this](const CsvWriteResult& result) { emit rowsSaved(result); });
  return true;
}

void CollectionSession::stopAll() {
  if (m_controller) m_controller->stop();
  // Destroying the probe stops its crawl and joins every thread of it; the controller's destructor
  // joins the workers, which leave at their next step.
  m_probe.reset();
  m_controller.reset();
  // A write elsewhere logs through the hosts: it ends before the log can go.
  m_rowsWrite.request_stop();
  if (m_rowsWrite.joinable()) m_rowsWrite.join();
}

}  // namespace mirabex::app

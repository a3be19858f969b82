#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <thread>

#include "collect/csv_writer.h"
#include "toolkit/gbk_text.h"
#include "toolkit/operation_log.h"

namespace mirabex {
class AddressProbe;
class CollectionController;
}  // namespace mirabex

namespace mirabex::app {

struct AppContext;
class GuiCollectionHost;
class GuiCrawlHost;

// The engine side of the collection page: the run controller and the address probe, built from the
// engine's services as the command line builds them, and the hosts through which they report. Writing a
// finished run's rows to another place runs on a thread of its own, so the window stays responsive
// however slow the disk.
class CollectionSession : public QObject {
  Q_OBJECT

 public:
  CollectionSession(AppContext& context, OperationLogSink& log, QObject* parent);
  ~CollectionSession() override;

  // Both made on first use.
  CollectionController& controller();
  AddressProbe& probe();
  GuiCollectionHost& runHost() const { return *m_runHost; }
  GuiCrawlHost& crawlHost() const { return *m_crawlHost; }

  // Writes the last run's rows to `savePath` (GBK); `rowsSaved` tells how it went. False, and nothing
  // reported, when there is no run to write.
  bool saveRowsTo(const Text& savePath);
  // The program ends: stop any run and crawl at once (their transfers are cancelled).
  void stopAll();

 signals:
  void rowsSaved(const mirabex::CsvWriteResult& result);

 private:
  AppContext& m_context;
  GuiCollectionHost* m_runHost;
  GuiCrawlHost* m_crawlHost;
  // Declared last, destroyed first: their threads are stopped and joined while everything they
  // report to still exists.
  std::unique_ptr<CollectionController> m_controller;
  std::unique_ptr<AddressProbe> m_probe;
  std::jthread m_rowsWrite;
};

}  // namespace mirabex::app

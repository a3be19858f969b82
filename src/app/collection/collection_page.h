#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "collect/collection_host.h"
#include "collect/collection_run.h"
#include "itemlist/address_mode.h"
#include "itemlist/crawl_host.h"
#include "toolkit/gbk_text.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTabWidget;

namespace mirabex {
class AddressProbe;
class CollectionController;
enum class StartMode;
}  // namespace mirabex

namespace mirabex::app {

struct AppContext;
class AddressBox;
class CollectionSession;
class CompletionWindow;
class ItemListModel;
class ListOperations;
class OperationLogView;

// The "采集" page: address box and "添加到列表", the item list and its buttons, the run buttons,
// the save path and its browse button, and the operation log.
class CollectionPage : public QWidget {
  Q_OBJECT

 public:
  CollectionPage(AppContext& context, QWidget* parent);
  ~CollectionPage() override;

  // The toolbar chose address mode `mode`: sets the address label and, only when `mode` differs
  // from the current one, the address box's placeholder.
  void applyAddressMode(AddressMode mode);
  // None before the toolbar's first choice.
  std::optional<AddressMode> addressMode() const { return m_addressMode; }
  // Start-up's default save path.
  void setSavePath(const QString& path);
  // The folder and base name of the save path as last set or browsed; an empty base name when the
  // file name has no ".".
  const SavePathParts& savePathParts() const { return m_savePathParts; }
  // The program ends: stop any run and crawl at once (their transfers are cancelled).
  void stopAll();

  ItemListModel& listModel() const { return *m_model; }
  OperationLogView& operationLog() const { return *m_log; }
  ListOperations& listOperations() const { return *m_listOperations; }
  // The controller of the runs; made on first use.
  CollectionController& controller();

 signals:
  // Run and crawl progress for the window's status bar ("状态条1").
  void statusText(const QString& text);

 private:
  void buildLayout();
  void connectControls();

  void addToList();
  void browseSavePath();
  // Asks, when the save path holds the journal of an earlier run over the same list, whether to go
  // on with it (or retry its failed rows) or start over.
  StartMode askHowToStart(const Text& savePath);
  void startRun();
  void pauseOrContinue();
  void stopRun();
  void showRunState(RunState state);
  void showRunProgress(const RunProgress& progress);
  void showHostWait(const QString& host, bool waiting);
  void showCompletion(const RunTotals& totals);
  // A completed run's CSV could not be written: keep asking for another place until it is written
  // or the user gives up, so no collected row is lost to a bad path. The session writes each place
  // off the GUI thread and answers in rowsSavedElsewhere.
  void saveRowsElsewhere(const CsvWriteFailure& failure);
  void askForAnotherPlace(const CsvWriteFailure& last);
  void rowsSavedElsewhere(const CsvWriteResult& result);
  void showCrawlProgress(const CrawlProgress& progress);
  void showStatus(const QString& text);
  // The list changed: outside a run the status bar shows its new size.
  void showListCount();
  // Seconds the current run has been running, its paused stretches left out.
  double runSeconds() const;

  AppContext& m_context;
  std::optional<AddressMode> m_addressMode;
  SavePathParts m_savePathParts;
  QLabel* m_addressLabel = nullptr;
  AddressBox* m_addressBox = nullptr;
  QPushButton* m_addButton = nullptr;
  QTableView* m_listView = nullptr;
  ItemListModel* m_model = nullptr;
  QLabel* m_countLabel = nullptr;
  QPushButton* m_deleteButton = nullptr;
  QPushButton* m_clearButton = nullptr;
  QPushButton* m_importButton = nullptr;
  QPushButton* m_exportButton = nullptr;
  QPushButton* m_startButton = nullptr;
  QPushButton* m_pauseButton = nullptr;
  QPushButton* m_stopButton = nullptr;
  QPushButton* m_sampleButton = nullptr;
  QLineEdit* m_savePathBox = nullptr;
  QPushButton* m_browseButton = nullptr;
  QTabWidget* m_logTabs = nullptr;
  OperationLogView* m_log = nullptr;
  ListOperations* m_listOperations = nullptr;
  CollectionSession* m_session = nullptr;
  Text m_rescuePath;  // of the run whose rows are being saved elsewhere
  // The last run's window; a new run's totals replace it rather than pile up at the same spot.
  QPointer<CompletionWindow> m_completion;
  QString m_copyReport;  // of the current run, once written

  RunState m_runState = RunState::Idle;  // as the run last told the page
  RunProgress m_lastProgress;
  QElapsedTimer m_runClock;
  QStringList m_waitingHosts;  // servers the run waits for, shown after the figures
  QElapsedTimer m_pauseClock;  // valid while paused
  qint64 m_pausedMs = 0;       // of the current run, the pause under way not included
  int m_pagesRead = 0;         // of the current crawl; pages finish out of order
  int m_pageTotal = 0;
  int m_crawlRows = -1;  // the list's size at the crawl's last page; -1 once something else changed it
  bool m_crawling = false;
};

}  // namespace mirabex::app

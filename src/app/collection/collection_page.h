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
#include "collect/run_speed.h"
#include "collect/save_path.h"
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
struct RunPlan;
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
  // Shows the list's size on the status bar when nothing is under way (the first line at start).
  void refreshStatus() { showListCount(); }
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
  // The plan would go on with an earlier run over the same list (or retry its failed rows): asks
  // whether to, rather than start over.
  bool askToGoOn(const RunPlan& plan);
  void startRun();
  void pauseOrContinue();
  void stopRun();
  void showRunState(RunState state);
  void showRunProgress(const RunProgress& progress);
  void showHostWait(const QString& host, bool waiting);
  // The run completed and is writing its CSV: the totals wait for how that ends.
  void runCompleted(const RunTotals& totals);
  void showCompletion(const RunTotals& totals);
  // "\n图片保存在：<folder>" for the last run's pictures; empty when it stored none.
  QString picturesFolderLine();
  // File dialogs open in the folder of the save path as the box shows it.
  void followSavePathFolder();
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
  // The run's line for the status bar as it stands: paused, waiting for a host, or running.
  QString runText() const;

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
  std::optional<RunTotals> m_completedTotals;  // of a completed run until its CSV is in place
  bool m_csvFailed = false;                    // its CSV could not be written at the save path
  bool m_stopped = false;                      // the current run was stopped by the button
  // The last run's window; a new run's totals replace it rather than pile up at the same spot.
  QPointer<CompletionWindow> m_completion;
  QString m_copyReport;  // of the current run, once written

  RunState m_runState = RunState::Idle;  // as the run last told the page
  RunProgress m_lastProgress;
  QElapsedTimer m_steadyClock;  // started with the page: the time base of m_speed
  RunSpeed m_speed;
  QStringList m_waitingHosts;  // servers the run waits for, shown after the figures
  int m_pagesRead = 0;         // of the current crawl; pages finish out of order
  int m_pageTotal = 0;
  int m_crawlRows = -1;  // the list's size at the crawl's last page; -1 once something else changed it
  bool m_crawling = false;
};

}  // namespace mirabex::app

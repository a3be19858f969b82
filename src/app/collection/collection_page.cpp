#include "app/collection/collection_page.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "app/bridge/app_context.h"
#include "app/bridge/gbk_qstring.h"
#include "app/bridge/gui_collection_host.h"
#include "app/bridge/gui_crawl_host.h"
#include "app/collection/address_box.h"
#include "app/collection/collection_session.h"
#include "app/collection/completion_window.h"
#include "app/collection/item_list_model.h"
#include "app/collection/list_operations.h"
#include "app/collection/operation_log_view.h"
#include "app/collection/run_progress_text.h"
#include "app/collection/save_path_parts.h"
#include "app/seams/file_dialog.h"
#include "app/seams/message_box.h"
#include "collect/collection_controller.h"
#include "collect/last_run.h"
#include "collect/run_journal.h"
#include "collect/run_plan.h"
#include "itemlist/address_probe.h"
#include "toolkit/clock.h"
#include "toolkit/file_system.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/operation_log.h"

namespace mirabex::app {
namespace {

const QString& cjkFallbackFamily() {
  static const QString family = QStringLiteral("WenQuanYi Micro Hei");
  return family;
}

QString csvFilter() { return QStringLiteral("逗号分隔符文件(*.csv)"); }
QString csvSuffix() { return QStringLiteral(".csv"); }
QString pauseCaption() { return QStringLiteral("暂停"); }
QString continueCaption() { return QStringLiteral("继续"); }

// logs/<date>-<time>.log under the run directory: one file per session of the window.
Text logFilePathFor(const Text& runDirectory, const Clock& clock) {
  const DateTime now = clock.localNow();
  char name[40];
  std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d.log", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  return joinPath(joinPath(runDirectory, "logs"), name);
}

template <typename Widget>
Widget* placed(Widget* widget, const QString& name, int x, int y, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(x, y, width, height);
  return widget;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption, int x, int y, int width,
                    int height) {
  return placed(new QPushButton(caption, parent), name, x, y, width, height);
}

}  // namespace

CollectionPage::CollectionPage(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
  // Chinese texts must show whatever fonts the desktop offers.
  QFont pageFont = font();
  pageFont.setFamilies({pageFont.family(), cjkFallbackFamily()});
  setFont(pageFont);
  m_steadyClock.start();
  buildLayout();
  connectControls();
  showRunState(RunState::Idle);
}

CollectionPage::~CollectionPage() { stopAll(); }

void CollectionPage::buildLayout() {
  auto* addressFrame = placed(new QFrame(this), QStringLiteral("图片框2"), 7, 2, 116, 30);
  m_addressLabel =
      placed(new QLabel(QStringLiteral("商品地址："), addressFrame), QStringLiteral("透明标签1"), 21, 2, 72, 24);
  m_addressBox = placed(new AddressBox(m_addressMode, this), QStringLiteral("编辑框1"), 122, 2, 448, 30);
  m_addressBox->setText(QStringLiteral("请输入宝贝地址"));
  m_addButton = button(this, QStringLiteral("添加到列表"), QStringLiteral("添加到列表"), 577, 2, 76, 30);

  auto* listFrame = placed(new QFrame(this), QStringLiteral("图片框1"), 7, 37, 687, 248);
  m_listView = placed(new QTableView(listFrame), QStringLiteral("超级列表框1"), -1, -1, 564, 248);
  m_model = new ItemListModel(m_context.list, m_listView);
  m_listView->setModel(m_model);
  QFont listFont(QStringLiteral("宋体"));
  listFont.setFamilies({QStringLiteral("宋体"), cjkFallbackFamily()});
  listFont.setPixelSize(14);
  m_listView->setFont(listFont);
  m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_listView->setWordWrap(false);
  m_listView->setShowGrid(false);
  // A report list has no row headers; fixed row heights keep a 100,000-row list cheap to lay out.
  m_listView->verticalHeader()->hide();
  m_listView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_listView->verticalHeader()->setDefaultSectionSize(20);
  m_listView->horizontalHeader()->setHighlightSections(false);
  const int widths[kItemColumnCount] = {500, 100, 50, 100};
  for (int column = 0; column < kItemColumnCount; ++column) m_listView->setColumnWidth(column, widths[column]);

  placed(new QLabel(QStringLiteral("宝贝数："), listFrame), QStringLiteral("透明标签2"), 580, -2, 44, 24);
  m_countLabel = placed(new QLabel(QStringLiteral("0"), listFrame), QStringLiteral("透明标签4"), 633, -2, 44, 24);
  m_deleteButton = button(listFrame, QStringLiteral("按钮6"), QStringLiteral("删除"), 590, 20, 72, 24);
  m_clearButton = button(listFrame, QStringLiteral("按钮7"), QStringLiteral("清空"), 590, 47, 72, 24);
  m_importButton = button(listFrame, QStringLiteral("添加到列表1"), QStringLiteral("导入"), 590, 74, 72, 24);
  m_exportButton = button(listFrame, QStringLiteral("按钮8"), QStringLiteral("导出列表"), 590, 102, 72, 24);
  m_startButton = button(listFrame, QStringLiteral("开始"), QStringLiteral("开始采集"), 579, 139, 91, 30);
  m_pauseButton = button(listFrame, QStringLiteral("暂停按钮"), pauseCaption(), 579, 175, 91, 30);
  m_stopButton = button(listFrame, QStringLiteral("停止按钮"), QStringLiteral("停止"), 579, 211, 91, 30);
  button(listFrame, QStringLiteral("pms"), QString(), 571, 39, 16, 48);
  m_sampleButton = button(listFrame, QStringLiteral("按钮9"), QString(), 666, 7, 32, 112);
  // It has no caption: the tip is the only way to learn what it does before pressing it.
  m_sampleButton->setToolTip(QStringLiteral("填入示例店铺地址"));
  // An installed copy names no sample shop: a button that fills nothing is not offered.
  m_sampleButton->setVisible(!m_context.engine.endpoints().sampleShop.empty());

  auto* saveFrame = placed(new QFrame(this), QStringLiteral("画板1"), 7, 290, 116, 30);
  placed(new QLabel(QStringLiteral("保存路径："), saveFrame), QStringLiteral("透明标签5"), 21, 2, 72, 24);
  m_savePathBox = placed(new QLineEdit(this), QStringLiteral("编辑框3"), 122, 290, 449, 30);
  m_browseButton = button(this, QStringLiteral("添加到列表2"), QStringLiteral("浏览"), 578, 290, 76, 30);

  m_logTabs = placed(new QTabWidget(this), QStringLiteral("选择夹1"), 7, 326, 688, 136);
  m_log = new OperationLogView(logFilePathFor(m_context.runDirectory, m_context.clock), m_logTabs);
  m_log->setObjectName(QStringLiteral("编辑框2"));
  m_logTabs->addTab(m_log, QStringLiteral("操作记录"));

  m_listOperations = new ListOperations(m_context.list, m_context.runDirectory, *m_model, m_listView, this);
  m_listOperations->setLog(m_log, m_context.clock);
  connect(m_listOperations, &ListOperations::countChanged, m_countLabel,
          [label = m_countLabel](int count) { label->setText(QString::number(count)); });
  m_session = new CollectionSession(m_context, *m_log, this);
}

void CollectionPage::connectControls() {
  connect(m_addButton, &QPushButton::clicked, this, &CollectionPage::addToList);
  // Enter in the box is the button's press, and like it waits while a probe is under way.
  connect(m_addressBox, &QLineEdit::returnPressed, this, [this] {
    if (m_addButton->isEnabled()) addToList();
  });
  connect(m_sampleButton, &QPushButton::clicked, this,
          [this] { m_addressBox->setText(fromGbk(m_context.engine.endpoints().sampleShop)); });
  connect(m_deleteButton, &QPushButton::clicked, m_listOperations, &ListOperations::deleteSelected);
  connect(m_clearButton, &QPushButton::clicked, m_listOperations, &ListOperations::clearList);
  connect(m_importButton, &QPushButton::clicked, m_listOperations, &ListOperations::importList);
  connect(m_exportButton, &QPushButton::clicked, m_listOperations, &ListOperations::exportList);
  connect(m_startButton, &QPushButton::clicked, this, &CollectionPage::startRun);
  connect(m_pauseButton, &QPushButton::clicked, this, &CollectionPage::pauseOrContinue);
  connect(m_stopButton, &QPushButton::clicked, this, &CollectionPage::stopRun);
  connect(m_browseButton, &QPushButton::clicked, this, &CollectionPage::browseSavePath);
  connect(m_savePathBox, &QLineEdit::textChanged, this, &CollectionPage::followSavePathFolder);

  const GuiCollectionHost* runHost = &m_session->runHost();
  const GuiCrawlHost* crawlHost = &m_session->crawlHost();
  connect(runHost, &GuiCollectionHost::stateChanged, this, &CollectionPage::showRunState);
  connect(runHost, &GuiCollectionHost::progressed, this, &CollectionPage::showRunProgress);
  connect(runHost, &GuiCollectionHost::finished, this, &CollectionPage::runCompleted);
  connect(runHost, &GuiCollectionHost::csvNotWritten, this, &CollectionPage::saveRowsElsewhere);
  connect(runHost, &GuiCollectionHost::hostWaitChanged, this, &CollectionPage::showHostWait);
  connect(runHost, &GuiCollectionHost::copyReportReady, this, [this](const QString& path) {
    m_copyReport = path;
    if (m_completion) m_completion->offerReport(path);
  });
  connect(m_session, &CollectionSession::rowsSaved, this, &CollectionPage::rowsSavedElsewhere);
  connect(crawlHost, &GuiCrawlHost::pageDone, this, &CollectionPage::showCrawlProgress);
  connect(crawlHost, &GuiCrawlHost::probeDone, this, [this](ProbeResult result) {
    m_addButton->setEnabled(true);
    if (result == ProbeResult::CrawlStarted) m_crawling = true;
  });
  connect(crawlHost, &GuiCrawlHost::crawlDone, this, [this] { m_crawling = false; });

  connect(m_model, &QAbstractItemModel::rowsInserted, this, &CollectionPage::showListCount);
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CollectionPage::showListCount);
  connect(m_model, &QAbstractItemModel::modelReset, this, &CollectionPage::showListCount);
}

void CollectionPage::applyAddressMode(AddressMode mode) {
  m_addressLabel->setText(addressLabelFor(mode));
  if (mode != m_addressMode) m_addressBox->setText(addressPlaceholderFor(mode));
  m_addressMode = mode;
}

void CollectionPage::setSavePath(const QString& path) {
  m_savePathBox->setText(path);
  m_savePathParts = browsedSavePathParts(path);
}

void CollectionPage::followSavePathFolder() {
  const QString path = m_savePathBox->text().trimmed();
  FileDialog::setStartFolder(path.isEmpty() ? QString() : QFileInfo(path).absolutePath());
}

void CollectionPage::stopAll() { m_session->stopAll(); }

CollectionController& CollectionPage::controller() { return m_session->controller(); }

void CollectionPage::addToList() {
  const Text address = toGbk(m_addressBox->text());
  // Before the toolbar's first choice the probe is given no mode, which it reports itself.
  const AddOutcome outcome = m_addressMode ? m_session->probe().AddToList(address, *m_addressMode)
                                           : m_session->probe().AddToList(address, Text());
  if (outcome != AddOutcome::ProbeStarted) return;
  // The probe fetches off the GUI thread; one press at a time.
  m_addButton->setEnabled(false);
  m_pagesRead = 0;
}

void CollectionPage::browseSavePath() {
  const QString chosen = FileDialog::saveFileName(this, csvFilter(), csvSuffix());
  if (chosen.isEmpty()) return;
  m_savePathBox->setText(savePathWithExtension(chosen));
  m_savePathParts = browsedSavePathParts(m_savePathBox->text());
  if (m_savePathParts.baseName.empty()) {
    MessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请检查文件名是否正确！"));
    m_savePathBox->clear();
  }
}

bool CollectionPage::askToGoOn(const RunPlan& plan) {
  const QString text =
      plan.kind == RunKind::RetryFailed
          ? QStringLiteral("上次有 %1 个宝贝采集失败，是否只重试失败的宝贝？").arg(plan.earlier.failedRows)
          : QStringLiteral("上次采集没有完成（已完成 %1/%2），是否继续？")
                .arg(plan.earlier.copiedRows)
                .arg(plan.earlier.totalRows);
  return MessageBox::question(this, QStringLiteral("提示"), text);
}

void CollectionPage::startRun() {
  const Text savePath = toGbk(m_savePathBox->text());
  // Only the same list on the same path can go on, with the settings its first part used, so that
  // one CSV never mixes two layouts or price rules; the settings page is left as it is.
  RunPlan plan = controller().plan(savePath, StartMode::Continue);
  if (plan.canStart() && plan.goesOn() && !askToGoOn(plan)) {
    plan = startingOver(std::move(plan), m_context.settings.snapshot());
  }
  if (plan.goesOn() && plan.earlier.runFileDamaged) {
    m_log->appendLogLine(
        operationLogLine(m_context.clock.localNow(),
                         utf8ToGbk("上次采集记录中的run.ini已损坏，按记录中保存的宝贝列表和采集结果继续")));
  }
  if (plan.goesOn() && plan.settingsKept) {
    m_log->appendLogLine(operationLogLine(
        m_context.clock.localNow(), utf8ToGbk("按上次采集开始时的设置继续，设置页的改动从下次新的采集起生效")));
  }
  switch (controller().start(plan)) {
    case StartOutcome::Started:
      // The run may have completed the name (".csv" added): show the path the CSV will really take.
      if (const std::shared_ptr<CollectionRun> run = controller().run()) {
        m_savePathBox->setText(fromGbk(run->savePath()));
        rememberLastRun(m_context.runDirectory, run->savePath());
        m_lastProgress = {.totalRows = run->totalRows(),
                          .doneRows = run->earlierCopiedRows(),
                          .succeededRows = run->earlierCopiedRows()};
        m_speed.start(m_lastProgress.doneRows, m_steadyClock.elapsed());
      }
      m_copyReport.clear();
      m_waitingHosts.clear();
      m_crawlRows = -1;
      m_completedTotals.reset();
      m_csvFailed = false;
      m_stopped = false;
      // A new run begins running, whatever the caption the last one was left with.
      m_pauseButton->setText(pauseCaption());
      delete m_completion.data();
      showRunState(RunState::Running);
      showRunProgress(m_lastProgress);
      break;
    case StartOutcome::SavePathBusy:
      MessageBox::warning(
          this, QStringLiteral("提示"),
          fromGbk(controller().startProblem()) + QStringLiteral("\n请等它结束，或换一个保存路径。"));
      break;
    case StartOutcome::NoSavePath:
      MessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请检查保存的文件名是否正确！"));
      break;
    case StartOutcome::SavePathUnusable:
      MessageBox::warning(
          this, QStringLiteral("提示"),
          fromGbk(controller().startProblem()) + QStringLiteral("\n请换一个保存路径后再开始采集。"));
      break;
    case StartOutcome::EmptyList:
    case StartOutcome::AlreadyRunning:
      break;
  }
}

// The caption, not the run's state, decides: after a Stop from Paused it still reads "继续", and the
// first click of the next run resumes (there is nothing to resume) and puts "暂停" back.
void CollectionPage::pauseOrContinue() {
  if (m_pauseButton->text() == pauseCaption()) {
    controller().pause();
    m_pauseButton->setText(continueCaption());
  } else {
    controller().resume();
    m_pauseButton->setText(pauseCaption());
  }
}

void CollectionPage::stopRun() {
  const bool wasRunning = m_runState != RunState::Idle;
  controller().stop();
  m_completedTotals.reset();
  m_stopped = wasRunning;
  showRunState(RunState::Idle);
  // The rows finished so far are in the run's journal: say where, and how to go on from them.
  if (const std::shared_ptr<CollectionRun> run = controller().run(); run && wasRunning) {
    static const Text kStopped = utf8ToGbk("已停止采集，已完成的宝贝记录在：");
    static const Text kHowToGoOn = utf8ToGbk("  再次点击“开始采集”可以继续");
    m_log->appendLogLine(
        operationLogLine(m_context.clock.localNow(), kStopped + runJournalFolder(run->savePath()) + kHowToGoOn));
  }
}

void CollectionPage::showRunState(RunState state) {
  // Notices the run queued before a Stop arrive after it; a stopped run only ends.
  if (m_stopped && state != RunState::Idle) return;
  const RunState previous = std::exchange(m_runState, state);
  const bool idle = state == RunState::Idle;
  m_startButton->setEnabled(idle);
  m_pauseButton->setEnabled(!idle);
  m_stopButton->setEnabled(!idle);
  if (idle) {
    // A completed run whose CSV is in place; one whose CSV could not be written waits for its rows
    // to be saved elsewhere, and a stopped one shows nothing.
    if (m_completedTotals && !m_csvFailed) showCompletion(*std::exchange(m_completedTotals, std::nullopt));
    if (m_stopped) showStatus(stoppedRunText(m_lastProgress));
    // Ended without completing or a Stop: a server stayed down. Its wait is over, and so is the run.
    const std::shared_ptr<CollectionRun> run = controller().run();
    if (previous != RunState::Idle && !m_stopped && run && run->interrupted()) {
      showStatus(interruptedRunText(m_lastProgress));
    }
    m_waitingHosts.clear();
    return;
  }
  m_speed.setPaused(state == RunState::Paused, m_steadyClock.elapsed());
  showStatus(runText());
}

QString CollectionPage::runText() const {
  if (m_runState == RunState::Paused) return pausedRunText(m_lastProgress);
  if (!m_waitingHosts.isEmpty()) return waitingRunText(m_lastProgress, m_waitingHosts);
  return runProgressText(m_lastProgress, m_speed.rowsSinceStart(m_lastProgress.doneRows),
                         m_speed.workingSeconds(m_steadyClock.elapsed()));
}

void CollectionPage::showRunProgress(const RunProgress& progress) {
  m_lastProgress = progress;
  // Rows already under way may still end after a pause; they change the counts, not the state.
  if (m_runState != RunState::Idle) showStatus(runText());
}

void CollectionPage::showHostWait(const QString& host, bool waiting) {
  m_waitingHosts.removeAll(host);
  if (waiting) m_waitingHosts.append(host);
  m_speed.setWaiting(!m_waitingHosts.isEmpty(), m_steadyClock.elapsed());
  showRunProgress(m_lastProgress);
}

void CollectionPage::runCompleted(const RunTotals& totals) {
  // The CSV is written after the totals are known: the window waits to hear how that went.
  m_completedTotals = totals;
  m_csvFailed = false;
}

void CollectionPage::showCompletion(const RunTotals& totals) {
  delete m_completion.data();
  m_completion = new CompletionWindow(totals, this);
  if (!m_copyReport.isEmpty()) m_completion->offerReport(m_copyReport);
  m_completion->show();
  showStatus(finishedRunText(totals));
}

void CollectionPage::saveRowsElsewhere(const CsvWriteFailure& failure) {
  if (!controller().run()) return;
  m_csvFailed = true;
  m_rescuePath = failure.rescuePath;
  showStatus(csvNotWrittenText(fromGbk(failure.rescuePath)));
  askForAnotherPlace(failure);
}

QString CollectionPage::picturesFolderLine() {
  const std::shared_ptr<CollectionRun> run = controller().run();
  if (!run || !folderExists(run->outputFolder())) return {};
  return QStringLiteral("\n图片保存在：%1").arg(fromGbk(run->outputFolder()));
}

void CollectionPage::askForAnotherPlace(const CsvWriteFailure& last) {
  const QString rescued = last.rescuePath.empty()
                              ? QString()
                              : QStringLiteral("\n采集结果已临时保存到：%1").arg(fromGbk(last.rescuePath));
  MessageBox::warning(this, QStringLiteral("提示"),
                      QStringLiteral("采集结果无法保存到：%1\n原因：%2%3\n请另选一个保存位置。")
                          .arg(fromGbk(last.path), fromGbk(last.reason), rescued));
  const QString path = FileDialog::saveFileName(this, csvFilter(), csvSuffix());
  if (path.isEmpty()) {
    MessageBox::warning(
        this, QStringLiteral("提示"),
        (last.rescuePath.empty() ? QStringLiteral("采集结果没有保存。")
                                 : QStringLiteral("采集结果保存在：%1").arg(fromGbk(last.rescuePath))) +
            picturesFolderLine());
    return;
  }
  m_session->saveRowsTo(toGbk(savePathWithExtension(path)));
}

void CollectionPage::rowsSavedElsewhere(const CsvWriteResult& result) {
  if (result.written) {
    // The rows are where the seller chose: the temporary copy would only be a second, stray CSV.
    static const Text kSaved = utf8ToGbk("采集结果已经保存到：");
    static const Text kCopyRemoved = utf8ToGbk("  临时保存的文件已删除：");
    Text line = kSaved + result.path;
    if (!m_rescuePath.empty() && m_rescuePath != result.path && QFile::remove(fromGbk(m_rescuePath))) {
      line += kCopyRemoved + m_rescuePath;
    }
    m_log->appendLogLine(operationLogLine(m_context.clock.localNow(), line));
    m_rescuePath.clear();
    m_csvFailed = false;
    if (m_completedTotals) showCompletion(*std::exchange(m_completedTotals, std::nullopt));
    showStatus(QStringLiteral("采集结果已经保存到：%1").arg(fromGbk(result.path)));
    MessageBox::information(
        this, QStringLiteral("信息："),
        QStringLiteral("采集结果已经保存到：%1").arg(fromGbk(result.path)) + picturesFolderLine());
    return;
  }
  askForAnotherPlace({result.path, result.reason, m_rescuePath});
}

void CollectionPage::showCrawlProgress(const CrawlProgress& progress) {
  m_countLabel->setText(QString::number(progress.rowCount));
  m_pagesRead = std::max(m_pagesRead, progress.pagesRead);
  m_pageTotal = progress.pageTotal;
  m_crawlRows = progress.rowCount;
  if (m_runState == RunState::Idle) showStatus(crawlProgressText(m_pagesRead, m_pageTotal, progress.rowCount));
}

void CollectionPage::showListCount() {
  // A run's own line says more while it goes; rows added meanwhile are not part of it.
  if (m_runState != RunState::Idle) return;
  const int rows = m_model->rowCount();
  // The crawl's line stays while the list is as the crawl left it; any other change replaces it.
  if (m_crawling || rows == m_crawlRows) {
    showStatus(crawlProgressText(m_pagesRead, m_pageTotal, rows));
  } else {
    m_crawlRows = -1;
    showStatus(listCountText(rows));
  }
}

void CollectionPage::showStatus(const QString& text) { emit statusText(text); }

}  // namespace mirabex::app

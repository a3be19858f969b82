// The "采集" page driven like a user would, against the sandbox in-process.

#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/bridge/app_context.h"
#include "app/bridge/gbk_qstring.h"
#include "app/collection/collection_page.h"
#include "app/collection/completion_window.h"
#include "app/collection/item_list_model.h"
#include "app/seams/file_dialog.h"
#include "app/seams/message_box.h"
#include "collect/collection_controller.h"
#include "collect/item_transforms.h"
#include "collect/run_journal.h"
#include "history/copy_history.h"
#include "itemlist/address_mode.h"
#include "sandbox/catalogue.h"
#include "sandbox/sandbox_server.h"
#include "toolkit/gbk_codec.h"

using namespace mirabex;
using namespace mirabex::app;
namespace fs = std::filesystem;

namespace {

// One sandbox server serves every test function in this process. It is built and started on first
// use, and the function-local static means it is started only once. If start fails, the process
// aborts, because every test routes its traffic to this server's address.
sandbox::SandboxServer& sandboxServer() {
  static const std::unique_ptr<sandbox::SandboxServer> server = [] {
    auto started = std::make_unique<sandbox::SandboxServer>();
    if (!started->start(0)) std::abort();
    return started;
  }();
  return *server;
}

// Binary mode writes the bytes unchanged, so the "\r\n" line ends of network.ini and the list
// files reach disk as given. The temporary stream is flushed and closed at the end of the
// statement.
void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
// Returns the whole file as raw bytes. If the file cannot be opened, the stream fails, the
// iterator starts at its end and the result is an empty string.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// What a run of the window needs, over a run directory whose network.ini routes everything to the sandbox.
struct Fixture {
  // Members are built in declaration order, not in the order of the initializer list. settings
  // reads engine's options and context is given the other three members, so engine, settings and
  // list must stay declared above context.
  explicit Fixture(const fs::path& runDir)
      : engine(defaultOptionsFolder(runDir.string())),
        settings(engine.options()),
        context{.runDirectory = runDir.string(), .engine = engine, .settings = settings, .list = list} {}
  EngineContext engine;
  LiveOptions settings;
  ItemList list;
  AppContext context;
};

// The same index always gives the same row, so tests call this again to get the values they
// compare against. Example: the title is the GBK bytes of "宝贝" followed by the catalogue id, the
// price is "1.00", and the address and id both carry that id.
ItemRow generatedRow(int index) {
  const std::string id = sandbox::Catalogue::generatedItemId(index);
  return {utf8ToGbk("宝贝") + id, "1.00", "http://item.taobao.com/item.htm?id=" + id, id};
}

}  // namespace

// QtTest runs each private slot as one test, calling init before it and cleanup after it.
// openedUrl is a public slot because QDesktopServices reaches the handler by its slot name.
class CollectionPageTest : public QObject {
  Q_OBJECT

 public slots:
  // Stand-ins for the system's "open": what the page asked to open.
  void openedUrl(const QUrl& url) { m_opened.append(url); }

 private slots:
  // Message boxes are recorded, so a test reads them from MessageBox::shown() instead of a dialog
  // blocking the run. file and http URLs that the page opens are routed to openedUrl, so nothing
  // reaches the desktop.
  void initTestCase();
  // The handlers are removed so nothing calls into this object after the tests are done.
  void cleanupTestCase();
  void init();
  void cleanup();

  void wholeShopJob();
  void pauseThenContinueLosesNothing();
  void stopAndTheCaptionAfterAStopFromPaused();
  void continueIsOfferedAndTakenAfterAStop();
  void aContinuedRunKeepsTheSettingsOfItsFirstPart();
  void aDamagedJournalIsSaidWhenTheRunGoesOn();
  void countLabelAndStatusFollowTheList_data();
  void countLabelAndStatusFollowTheList();
  void startRefusesWithoutSavePath();
  void startRefusesAFolderAsSavePath();
  void unwritableCsvIsSavedElsewhere_data();
  void unwritableCsvIsSavedElsewhere();
  void exportThenImport();
  void completionWindowCountsFailedPictures();
  void listFilesThatCannotBeUsedAreNamed();
  void deleteRemovesExactlyTheSelectedRows_data();
  void deleteRemovesExactlyTheSelectedRows();
  void menuEntriesAndCopy();
  void spreadsheetIsWrittenAndOpened();
  void addressBoxRules_data();
  void addressBoxRules();
  void applyAddressMode_data();
  void applyAddressMode();
  void browseSavePath_data();
  void browseSavePath();
  void sampleShopButton();
  void enterInTheAddressBoxAdds();
  void cutCellsShowTheirTextAsTooltip();
  void aNewRunReplacesTheCompletionWindow();

 private:
  template <typename T = QWidget>
  T* control(const char* name) const {
    T* found = m_page->findChild<T*>(QString::fromUtf8(name));
    if (found == nullptr) qFatal("no control %s", name);
    return found;
  }
  void click(const char* name) const { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
  void fillList(int rows);
  QList<CompletionWindow*> completionWindows() const { return m_page->findChildren<CompletionWindow*>(); }
  QAction* menuEntry(const char* text) const;
  void saveScreenshot(QWidget* widget, const QString& name) const;

  fs::path m_runDir;
  std::unique_ptr<Fixture> m_fixture;
  std::unique_ptr<QWidget> m_window;  // the page with a status bar under it
  CollectionPage* m_page = nullptr;
  QStatusBar* m_statusBar = nullptr;
  QList<QUrl> m_opened;
};

void CollectionPageTest::initTestCase() {
  MessageBox::setRecording(true);
  QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openedUrl");
  QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openedUrl");
}

void CollectionPageTest::cleanupTestCase() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// Faults and latency set by the previous test are cleared first. The folder name joins the process
// id and a running count; for example pid 4242 on its third test gives "mirabex-page-4242-3".
// remove_all clears anything a previous process with the same pid left behind. network.ini sends
// every listed host to the sandbox through connect_to.
void CollectionPageTest::init() {
  sandboxServer().clearFaults();
  static int sequence = 0;
  m_runDir = fs::temp_directory_path() /
             ("mirabex-page-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence));
  fs::remove_all(m_runDir);
  fs::create_directories(m_runDir / "options");
  writeBytes(m_runDir / "options" / "network.ini",
             "[hosts]\r\ngateway=http://gw.api.taobao.com\r\nkey_pool=http://config.sandbox.test\r\n"
             "sample_shop=http://shop1002.taobao.com/"
             "\r\n[route]\r\nconnect_to=" +
                 sandboxServer().address() + "\r\n");
  m_fixture = std::make_unique<Fixture>(m_runDir);
  // A failed check inside init fails the test function, so no test runs without its key pool.
  QVERIFY(m_fixture->engine.loadKeyPool());

  // The page sits in a plain window with a status bar below it. The page's statusText signal fills
  // the bar, so tests read the status as a user would see it. The fixed 702x466 size keeps the
  // screenshots the same size from run to run.
  m_window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(m_window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  m_page = new CollectionPage(m_fixture->context, m_window.get());
  m_page->setFixedSize(702, 466);
  m_statusBar = new QStatusBar(m_window.get());
  layout->addWidget(m_page);
  layout->addWidget(m_statusBar);
  connect(m_page, &CollectionPage::statusText, m_statusBar,
          [this](const QString& text) { m_statusBar->showMessage(text); });
  // The "out" folder does not exist yet. The tests check that items.csv and the "items" folder
  // appear there after a run.
  m_page->setSavePath(q(m_runDir / "out" / "items.csv"));
  m_window->show();

  // The counts of shown boxes and opened URLs are cleared last, so each test counts only what it
  // causes itself.
  MessageBox::clearShown();
  m_opened.clear();
}

// File names left in the queue are dropped, so they cannot answer the next test's dialog. Runs are
// stopped before the window is destroyed, and the window goes before the fixture because the page
// was built over the fixture's context. The error_code form of remove_all stops a leftover file
// from throwing during cleanup.
void CollectionPageTest::cleanup() {
  FileDialog::clearNextFileNames();
  m_page->stopAll();
  m_window.reset();
  m_fixture.reset();
  sandboxServer().clearFaults();
  std::error_code ignored;
  fs::remove_all(m_runDir, ignored);
}

// Rows 1 to rows are added straight to the list. The page's model is only waited for (QTRY), not
// assumed to be up to date at once.
void CollectionPageTest::fillList(int rows) {
  std::vector<ItemRow> items;
  for (int index = 1; index <= rows; ++index) items.push_back(generatedRow(index));
  m_fixture->list.appendRows(items);
  QTRY_COMPARE(m_page->listModel().rowCount(), rows);
}

// The match is on the exact caption. qFatal ends the process, so a caption that is not in the menu
// never returns a null action.
QAction* CollectionPageTest::menuEntry(const char* text) const {
  for (QAction* action : control<QMenu>("列表菜单")->actions()) {
    if (action->text() == QString::fromUtf8(text)) return action;
  }
  qFatal("no menu entry %s", text);
}

// Screenshots go to a folder two levels above the test binary. grab() renders the widget off
// screen, and a failed save fails the test.
void CollectionPageTest::saveScreenshot(QWidget* widget, const QString& name) const {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots");
  QDir().mkpath(folder);
  QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name));
}

// 60 ms per gateway call keeps the crawl and the run slow enough to observe. The shop address
// gives 12 rows, and the status shows the crawl's own page-and-count line.
void CollectionPageTest::wholeShopJob() {
  sandboxServer().setLatencyMs("gateway", 60);  // long enough to see the run under way
  m_page->applyAddressMode(AddressMode::Shop);
  QCOMPARE(control<QLabel>("透明标签1")->text(), QStringLiteral("店铺地址："));
  control<QLineEdit>("编辑框1")->setText(QStringLiteral("http://shop1002.taobao.com/"));
  click("添加到列表");

  QTRY_COMPARE_WITH_TIMEOUT(m_page->listModel().rowCount(), 12, 20000);
  QTRY_COMPARE(control<QLabel>("透明标签4")->text(), QStringLiteral("12"));
  QTRY_VERIFY(control<QPushButton>("添加到列表")->isEnabled());
  QCOMPARE(m_statusBar->currentMessage(), QStringLiteral("已读取 1/1 页  宝贝 12"));
  // Once the list changes by hand, the crawl's line gives way to the list's own count.
  auto* view = control<QTableView>("超级列表框1");
  // Only row 11, the last one, is selected. Clicking 按钮6 then turns the status into the list's
  // count, 11. Adding a row straight to the list shows that the count follows the list and not
  // only the buttons.
  view->selectionModel()->select(m_page->listModel().index(11, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  click("按钮6");
  QTRY_COMPARE(m_statusBar->currentMessage(), QStringLiteral("宝贝数：11"));
  m_fixture->list.appendRows({generatedRow(1)});
  QTRY_COMPARE(m_statusBar->currentMessage(), QStringLiteral("宝贝数：12"));

  // Pause is disabled until a run exists. Once Start is clicked, the checks are immediate
  // (QVERIFY, not QTRY), because the buttons must switch in the click itself.
  QVERIFY(!control<QPushButton>("暂停按钮")->isEnabled());
  click("开始");
  QVERIFY(!control<QPushButton>("开始")->isEnabled());
  QVERIFY(control<QPushButton>("暂停按钮")->isEnabled());
  QVERIFY(control<QPushButton>("停止按钮")->isEnabled());
  QTRY_VERIFY(m_statusBar->currentMessage().startsWith(QStringLiteral("已完成 ")));
  saveScreenshot(m_window.get(), QStringLiteral("collection_page_run.png"));

  // The window's size, title and four labels are checked in the order findChildren returns them.
  // For 12 rows: total 12, succeeded 12, failed 0.
  QTRY_COMPARE_WITH_TIMEOUT(completionWindows().size(), 1, 60000);
  CompletionWindow* window = completionWindows().constFirst();
  QCOMPARE(window->windowTitle(), QStringLiteral("复制完成！"));
  QCOMPARE(window->size(), QSize(212, 148));
  QStringList texts;
  for (const QLabel* label : window->findChildren<QLabel*>()) texts << label->text();
  QCOMPARE(texts, QStringList({QStringLiteral("复制已经完成："), QStringLiteral("下载总数： 12"),
                               QStringLiteral("成功下载： 12"), QStringLiteral("下载失败： 0")}));
  saveScreenshot(window, QStringLiteral("completion_window.png"));

  // When the run ends, Start is enabled again and Stop is not. The CSV and a non-empty pictures
  // folder exist, the log reports 12 succeeded, and no message box was raised.
  QTRY_VERIFY(control<QPushButton>("开始")->isEnabled());
  QVERIFY(!control<QPushButton>("停止按钮")->isEnabled());
  QTRY_VERIFY(fs::exists(m_runDir / "out" / "items.csv"));
  QVERIFY(fs::is_directory(m_runDir / "out" / "items"));
  QVERIFY(!fs::is_empty(m_runDir / "out" / "items"));
  QVERIFY(control<QPlainTextEdit>("编辑框2")->toPlainText().contains(QStringLiteral("成功： 12")));
  QVERIFY(MessageBox::shown().isEmpty());
  QCOMPARE(m_statusBar->currentMessage(), QStringLiteral("采集完成  总数 12  成功 12  失败 0"));
  saveScreenshot(m_window.get(), QStringLiteral("collection_page_finished.png"));

  // 按钮7 empties the list, and the status drops to a count of 0.
  click("按钮7");
  QTRY_COMPARE(m_statusBar->currentMessage(), QStringLiteral("宝贝数：0"));
  saveScreenshot(m_window.get(), QStringLiteral("collection_page_cleared.png"));
}

// 150 ms per call over 30 rows leaves time to pause in the middle. The wait for "个/秒" makes sure a
// speed has been shown before the pause, so the test can check that the paused line drops it.
void CollectionPageTest::pauseThenContinueLosesNothing() {
  sandboxServer().setLatencyMs("gateway", 150);
  fillList(30);
  click("开始");
  QTRY_VERIFY(m_page->controller().run() && m_page->controller().run()->doneRows() >= 1);

  QTRY_VERIFY(m_statusBar->currentMessage().contains(QStringLiteral("个/秒")));
  click("暂停按钮");
  QCOMPARE(control<QPushButton>("暂停按钮")->text(), QStringLiteral("继续"));
  QCOMPARE(m_page->controller().state(), RunState::Paused);
  // Rows already under way may end; after that nothing moves.
  QTest::qWait(800);
  const int held = m_page->controller().run()->doneRows();
  QTest::qWait(500);
  QCOMPARE(m_page->controller().run()->doneRows(), held);
  QVERIFY(held < 30);
  // Paused: the counts as they stand, no speed and no time left that nothing backs.
  QCOMPARE(m_statusBar->currentMessage(), QStringLiteral("已暂停  已完成 %1/30  成功 %1  失败 0").arg(held));
  saveScreenshot(m_window.get(), QStringLiteral("collection_page_paused.png"));

  // After resuming, claimedRows == 30 and succeededRows == 30 show that every row was taken
  // exactly once, with none lost or repeated across the pause.
  click("暂停按钮");
  QCOMPARE(control<QPushButton>("暂停按钮")->text(), QStringLiteral("暂停"));
  QTRY_COMPARE_WITH_TIMEOUT(completionWindows().size(), 1, 60000);
  const std::shared_ptr<CollectionRun> run = m_page->controller().run();
  QCOMPARE(run->claimedRows(), 30);
  QCOMPARE(run->succeededRows(), 30);
  QTRY_VERIFY(fs::exists(m_runDir / "out" / "items.csv"));
  QCOMPARE(m_statusBar->currentMessage(), QStringLiteral("采集完成  总数 30  成功 30  失败 0"));
}

// Stop is pressed while the run is paused. The buttons change at once, but the pause button keeps
// the caption "继续". No CSV and no completion window appear, even 500 ms later.
void CollectionPageTest::stopAndTheCaptionAfterAStopFromPaused() {
  sandboxServer().setLatencyMs("gateway", 150);
  fillList(30);
  click("开始");
  QTRY_VERIFY(m_page->controller().run() && m_page->controller().run()->doneRows() >= 1);
  click("暂停按钮");
  click("停止按钮");
  QVERIFY(control<QPushButton>("开始")->isEnabled());
  QVERIFY(!control<QPushButton>("暂停按钮")->isEnabled());
  QVERIFY(!control<QPushButton>("停止按钮")->isEnabled());
  QCOMPARE(control<QPushButton>("暂停按钮")->text(), QStringLiteral("继续"));
  QVERIFY2(m_statusBar->currentMessage().startsWith(QStringLiteral("已停止  已完成 ")),
           qPrintable(m_statusBar->currentMessage()));
  QTest::qWait(500);
  QVERIFY(!fs::exists(m_runDir / "out" / "items.csv"));
  QVERIFY(completionWindows().isEmpty());

  // A new run starts running, so its button reads "暂停" and the first click pauses it.
  MessageBox::setNextAnswer(false);  // start over rather than go on
  click("开始");
  QVERIFY(control<QPushButton>("暂停按钮")->isEnabled());
  QCOMPARE(control<QPushButton>("暂停按钮")->text(), QStringLiteral("暂停"));
  click("暂停按钮");
  QCOMPARE(control<QPushButton>("暂停按钮")->text(), QStringLiteral("继续"));
  QTRY_COMPARE(m_page->controller().state(), RunState::Paused);
  click("停止按钮");
  QTRY_VERIFY(control<QPushButton>("开始")->isEnabled());
}

// A stopped run is taken up where it stopped: the rows it finished are not fetched again and the CSV
// holds every row.
void CollectionPageTest::continueIsOfferedAndTakenAfterAStop() {
  // The journal is keyed by the GBK form of the save path. Waiting for at least 3 copied rows,
  // then 300 ms more, lets the last worker's rows reach the journal before the count is read.
  sandboxServer().setLatencyMs("gateway", 150);
  fillList(30);
  click("开始");
  QTRY_VERIFY(m_page->controller().run() && m_page->controller().run()->doneRows() >= 3);
  click("停止按钮");
  const Text savePath = toGbk(q(m_runDir / "out" / "items.csv"));
  // The journal is written when the stopped run's last worker has left.
  QTRY_VERIFY(readRunJournal(savePath).copiedRows() >= 3);
  QTest::qWait(300);
  const int copied = readRunJournal(savePath).copiedRows();
  QVERIFY(copied < 30);
  QVERIFY(
      control<QPlainTextEdit>("编辑框2")->toPlainText().contains(QStringLiteral("再次点击“开始采集”可以继续")));

  // Requests are cleared, so servedCount counts only the continued part. For example, 7 copied
  // rows mean 23 gateway calls. The single question names the copied count out of 30.
  sandboxServer().clearFaults();
  sandboxServer().clearRequests();
  MessageBox::clearShown();
  MessageBox::setNextAnswer(true);
  click("开始");
  QCOMPARE(MessageBox::shown().size(), 1);
  QCOMPARE(MessageBox::shown().constFirst().text,
           QStringLiteral("上次采集没有完成（已完成 %1/30），是否继续？").arg(copied));
  QTRY_COMPARE_WITH_TIMEOUT(completionWindows().size(), 1, 60000);
  QCOMPARE(sandboxServer().servedCount("gateway"), 30 - copied);
  QVERIFY(control<QPlainTextEdit>("编辑框2")->toPlainText().contains(
      QStringLiteral("继续上次未完成的采集：已完成 %1/30").arg(copied)));
  // After a finished continued run, the CSV exists and the items.journal folder beside it is
  // removed.
  QTRY_VERIFY(fs::exists(m_runDir / "out" / "items.csv"));
  QTRY_VERIFY(!fs::exists(m_runDir / "out" / "items.journal"));
  QCOMPARE(m_page->controller().run()->succeededRows(), 30);
}

// The journal's run.ini was cut to nothing (a crash while it was written): the run goes on from the
// journal's other files, and the log says why it may not be quite the run the seller left.
void CollectionPageTest::aDamagedJournalIsSaidWhenTheRunGoesOn() {
  // A journal for three rows is written by hand with the current settings. The block ends its life
  // before Start, so the page finds the journal closed and not held by this test.
  fillList(3);
  const Text savePath = toGbk(q(m_runDir / "out" / "items.csv"));
  {
    RunJournal journal(savePath);
    QVERIFY(journal.lock());
    const Options settings = m_fixture->settings.snapshot();
    QVERIFY(journal.begin(m_fixture->list.rows(), settings, settings.outputLayout, "list", {}));
    journal.close();
  }
  // run.ini is truncated to zero bytes, as a crash during its write would leave it. The run still
  // continues after one yes answer, and the log names the damaged file.
  fs::resize_file(m_runDir / "out" / "items.journal" / "run.ini", 0);
  MessageBox::clearShown();
  MessageBox::setNextAnswer(true);
  click("开始");
  QCOMPARE(MessageBox::shown().size(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(completionWindows().size(), 1, 30000);
  QVERIFY(control<QPlainTextEdit>("编辑框2")->toPlainText().contains(
      QStringLiteral("上次采集记录中的run.ini已损坏，按记录中保存的宝贝列表和采集结果继续")));
}

// With an empty list, Start does nothing at all: no box appears and the button stays enabled. With
// one row and an emptied save box (编辑框3), one box appears with this title and text.
void CollectionPageTest::startRefusesWithoutSavePath() {
  click("开始");  // empty list: nothing at all
  QVERIFY(MessageBox::shown().isEmpty());
  QVERIFY(control<QPushButton>("开始")->isEnabled());

  fillList(1);
  control<QLineEdit>("编辑框3")->clear();
  click("开始");
  QCOMPARE(MessageBox::shown().size(), 1);
  QCOMPARE(MessageBox::shown().constFirst().title, QStringLiteral("提示"));
  QCOMPARE(MessageBox::shown().constFirst().text, QStringLiteral("请检查保存的文件名是否正确！"));
  QVERIFY(control<QPushButton>("开始")->isEnabled());
}

void CollectionPageTest::unwritableCsvIsSavedElsewhere_data() {
  QTest::addColumn<bool>("giveUp");
  QTest::newRow("second choice works") << false;
  QTest::newRow("user cancels") << true;
}

// A save path refused at Start (it names a folder) says why and starts nothing.
// Also a folder whose name has no dot, which would otherwise become "Desktop.csv" beside it with the
// seller's own folder taking the pictures.
void CollectionPageTest::startRefusesAFolderAsSavePath() {
  // Both save paths are existing folders, one with a ".csv" name and one with no dot. Each gets
  // one box that names the path, and run() stays null. Afterwards the Desktop folder is still
  // empty and no Desktop.csv was made beside it.
  fs::create_directories(m_runDir / "blocked.csv");
  fs::create_directories(m_runDir / "Desktop");
  fillList(1);
  for (const char* name : {"blocked.csv", "Desktop"}) {
    MessageBox::clearShown();
    m_page->setSavePath(q(m_runDir / name));
    click("开始");
    QCOMPARE(MessageBox::shown().size(), 1);
    QVERIFY2(MessageBox::shown().constFirst().text.contains(q(m_runDir / name)),
             qPrintable(MessageBox::shown().constFirst().text));
    QVERIFY(control<QPushButton>("开始")->isEnabled());
    QCOMPARE(m_page->controller().run(), nullptr);
  }
  QVERIFY(fs::is_empty(m_runDir / "Desktop"));
  QVERIFY(!fs::exists(m_runDir / "Desktop.csv"));
}

// The save path was good at Start but a folder took its name during the run, so the CSV cannot be
// written there: the rows go to a rescue copy, and the user is asked for another place (a first
// choice is a folder too), then either names a good file or gives up.
void CollectionPageTest::unwritableCsvIsSavedElsewhere() {
  // Two dialog answers are queued in order. The first is a folder, which the page refuses. The
  // second is either a good file or an empty name, which acts as a cancel.
  QFETCH(bool, giveUp);
  fs::create_directories(m_runDir / "alsoblocked.csv");
  m_page->setSavePath(q(m_runDir / "late.csv"));
  FileDialog::setNextFileName(q(m_runDir / "alsoblocked.csv"));
  FileDialog::setNextFileName(giveUp ? QString() : q(m_runDir / "rescued.csv"));
  // 300 ms per call over two rows keeps the run going while late.csv is turned into a folder just
  // after Start. That makes the final CSV write fail, when the path was still good at Start.
  sandboxServer().setLatencyMs("gateway", 300);  // the run is still going when the folder appears
  fillList(2);
  click("开始");
  fs::create_directories(m_runDir / "late.csv");
  // Until the seller has chosen, the run is not shown as done.
  QTRY_COMPARE_WITH_TIMEOUT(MessageBox::shown().size(), 3, 30000);

  // Three boxes come in a fixed order: the first names late.csv and the rescue copy, the second
  // refuses alsoblocked.csv, and the third depends on giveUp. Rescue copies are found as files in
  // the run folder starting with "late-", and the pictures folder is "late", named after the CSV.
  const QList<MessageBox::Shown> shown = MessageBox::shown();
  QVERIFY(shown.at(0).text.contains(q(m_runDir / "late.csv")));
  QVERIFY2(shown.at(0).text.contains(QStringLiteral("已临时保存到")), qPrintable(shown.at(0).text));
  QVERIFY(shown.at(1).text.contains(q(m_runDir / "alsoblocked.csv")));
  // The rescue copy lies beside the pictures' folder, named after it.
  QStringList rescues;
  for (const auto& entry : fs::directory_iterator(m_runDir))
    if (entry.path().filename().string().starts_with("late-")) rescues << q(entry.path());
  const QString pictures = q(m_runDir / "late");
  // On giving up, the last box names the one rescue copy and the pictures folder. The status names
  // the rescue copy too. No completion window appears, checked again after 200 ms.
  if (giveUp) {
    QVERIFY2(shown.at(2).text.startsWith(QStringLiteral("采集结果保存在：")), qPrintable(shown.at(2).text));
    // Where the rows and the pictures are, and nothing claims the run was written.
    QCOMPARE(rescues.size(), 1);
    QVERIFY2(shown.at(2).text.contains(rescues.constFirst()), qPrintable(shown.at(2).text));
    QVERIFY2(shown.at(2).text.contains(QStringLiteral("图片保存在：") + pictures), qPrintable(shown.at(2).text));
    QCOMPARE(m_statusBar->currentMessage(),
             QStringLiteral("CSV文件没有写入，采集结果已临时保存到：") + rescues.constFirst());
    QTest::qWait(200);
    QVERIFY(completionWindows().isEmpty());
  } else {
    // With a good second choice, the CSV holds both ids, and the report rescued.html beside it has
    // a data-item-id entry for each. The copy history, opened read-only from the options folder,
    // records rescued.csv as each item's save path.
    QVERIFY(shown.at(2).text.contains(q(m_runDir / "rescued.csv")));
    QVERIFY2(shown.at(2).text.contains(QStringLiteral("图片保存在：") + pictures), qPrintable(shown.at(2).text));
    std::ifstream csv(m_runDir / "rescued.csv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(csv)), {});
    QVERIFY(bytes.find(sandbox::Catalogue::generatedItemId(1)) != std::string::npos);
    QVERIFY(bytes.find(sandbox::Catalogue::generatedItemId(2)) != std::string::npos);
    // Beside the CSV that was written, its copy report; and the history knows where the rows went.
    const std::string report = readBytes(m_runDir / "rescued.html");
    CopyHistory history;
    QVERIFY(history.open(copyHistoryPath(toGbk(q(m_runDir / "options"))), CopyHistory::Access::ReadOnly));
    for (int index : {1, 2}) {
      const std::string id = sandbox::Catalogue::generatedItemId(index);
      QVERIFY2(report.find("data-item-id=\"" + id + "\"") != std::string::npos, id.c_str());
      const std::optional<ItemCopy> copy = history.lastCopy(id);
      QVERIFY2(copy && copy->savePath == toGbk(q(m_runDir / "rescued.csv")), id.c_str());
    }
    // The rows are where the seller chose: no second copy is left behind unmentioned.
    QVERIFY2(rescues.isEmpty(), qPrintable(rescues.join(QLatin1Char(','))));
    // Nothing is left to go on with on the first path.
    QVERIFY(!readRunJournal(toGbk(q(m_runDir / "late.csv"))).present);
    QCOMPARE(completionWindows().size(), 1);
    auto* reportButton = completionWindows().constFirst()->findChild<QPushButton*>(QStringLiteral("打开报告按钮"));
    QVERIFY(reportButton);
    reportButton->click();
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(q(m_runDir / "rescued.html"))});
    QCOMPARE(m_statusBar->currentMessage(), QStringLiteral("采集结果已经保存到：") + q(m_runDir / "rescued.csv"));
  }
}

void CollectionPageTest::exportThenImport() {
  // The second row has an empty price and id 9, so a round trip must keep empty fields and both
  // titles exactly as they were.
  const std::vector<ItemRow> rows = {generatedRow(1),
                                     {utf8ToGbk("单品宝贝"), "", "http://item.taobao.com/item.htm?id=9", "9"}};
  m_fixture->list.appendRows(rows);
  const QString file = q(m_runDir / "list.txt");

  FileDialog::setNextFileName(file);
  click("按钮8");
  QCOMPARE(MessageBox::shown().size(), 1);
  QCOMPARE(MessageBox::shown().constLast().title, QStringLiteral("信息："));
  QCOMPARE(MessageBox::shown().constLast().text, QStringLiteral("宝贝列表已经成功导出！"));

  // Clearing sets the count label in the click itself, while the model is waited for.
  click("按钮7");
  QCOMPARE(control<QLabel>("透明标签4")->text(), QStringLiteral("0"));
  QTRY_COMPARE(m_page->listModel().rowCount(), 0);

  FileDialog::setNextFileName(file);
  click("添加到列表1");
  QCOMPARE(MessageBox::shown().constLast().title, QStringLiteral("温馨提示："));
  QCOMPARE(MessageBox::shown().constLast().text, QStringLiteral("已经成功导入宝贝列表！"));
  QCOMPARE(control<QLabel>("透明标签4")->text(), QStringLiteral("2"));
  QCOMPARE(m_fixture->list.rows(), rows);
  QTRY_COMPARE(m_page->listModel().rowCount(), 2);
  QCOMPARE(m_page->listModel().cellText(1, 0), QStringLiteral("单品宝贝"));

  // A cancelled dialog changes nothing and says nothing.
  FileDialog::setNextFileName(QString());
  click("添加到列表1");
  QCOMPARE(MessageBox::shown().size(), 2);
  QCOMPARE(m_fixture->list.count(), 2);

  // A file that names an item twice gives it one row, and the log says so.
  std::ofstream(m_runDir / "list.txt", std::ios::app | std::ios::binary) << "again||9||||u\r\n";
  FileDialog::setNextFileName(file);
  click("添加到列表1");
  QCOMPARE(control<QLabel>("透明标签4")->text(), QStringLiteral("2"));
  QCOMPARE(m_fixture->list.rows(), rows);
  QTRY_VERIFY(control<QPlainTextEdit>("编辑框2")->toPlainText().contains(QStringLiteral("  宝贝 9 已在列表中")));
}

// Rows can succeed without all their pictures; the window says how many are missing.
void CollectionPageTest::completionWindowCountsFailedPictures() {
  // The window is built straight from totals, with no run behind it. RunTotals{3, 3, 0, 2} adds a
  // fifth label for 2 failed pictures, placed 28 px below the fourth and ending inside the window.
  // With 0 failed pictures the line is left out.
  for (const int failedPictures : {0, 2}) {
    CompletionWindow window(RunTotals{3, 3, 0, failedPictures}, nullptr);
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>()) texts << label->text();
    QCOMPARE(texts.contains(QStringLiteral("图片下载失败： 2 张")), failedPictures == 2);
    QCOMPARE(texts.size(), failedPictures == 2 ? 5 : 4);
    // One more line in the same steps as the others, inside the window.
    QList<int> tops;
    for (const QLabel* label : window.findChildren<QLabel*>()) tops << label->geometry().top();
    QCOMPARE(tops.constLast() - tops.at(tops.size() - 2), 28);
    QVERIFY(window.findChildren<QLabel*>().constLast()->geometry().bottom() < window.height());
    if (failedPictures == 2) saveScreenshot(&window, QStringLiteral("completion_window_failed_pictures.png"));
  }
}

// The "nowhere" folder does not exist, so both the export and the import fail. Each box must name
// the path and must not report success, and the list keeps its one row.
void CollectionPageTest::listFilesThatCannotBeUsedAreNamed() {
  fillList(1);
  const QString missing = q(m_runDir / "nowhere" / "list.txt");
  FileDialog::setNextFileName(missing);
  click("按钮8");
  FileDialog::setNextFileName(missing);
  click("添加到列表1");

  const QList<MessageBox::Shown> shown = MessageBox::shown();
  QCOMPARE(shown.size(), 2);
  for (const MessageBox::Shown& box : shown) {
    QVERIFY2(box.text.contains(missing), qPrintable(box.text));
    QVERIFY(!box.text.contains(QStringLiteral("成功")));
  }
  QCOMPARE(m_fixture->list.count(), 1);  // a failed import keeps the list
}

void CollectionPageTest::deleteRemovesExactlyTheSelectedRows_data() {
  QTest::addColumn<QList<int>>("selected");
  QTest::addColumn<QStringList>("remaining");  // addresses, top to bottom
  // The titles "same" and "SAME" differ only in case. Removing row 1 must remove only u1, which
  // shows that rows are deleted by position and not by matching titles.
  QTest::newRow("second of two equal titles")
      << QList<int>{1} << QStringList{QStringLiteral("u0"), QStringLiteral("u2")};
  QTest::newRow("first and last") << QList<int>{0, 2} << QStringList{QStringLiteral("u1")};
  QTest::newRow("all") << QList<int>{0, 1, 2} << QStringList{};
  QTest::newRow("none") << QList<int>{}
                        << QStringList{QStringLiteral("u0"), QStringLiteral("u1"), QStringLiteral("u2")};
}

// Each selected row is added to the selection with Select|Rows before one click on 按钮6. The data
// layer, the label and the model must all agree on the remaining rows. With no selection, all
// three rows stay.
void CollectionPageTest::deleteRemovesExactlyTheSelectedRows() {
  QFETCH(QList<int>, selected);
  QFETCH(QStringList, remaining);
  m_fixture->list.appendRows({{"same", "1", "u0", "1"}, {"SAME", "2", "u1", "2"}, {"other", "3", "u2", "3"}});
  QTRY_COMPARE(m_page->listModel().rowCount(), 3);
  auto* view = control<QTableView>("超级列表框1");
  for (const int row : selected) {
    view->selectionModel()->select(m_page->listModel().index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  click("按钮6");

  QStringList addresses;
  for (const ItemRow& row : m_fixture->list.rows()) addresses << fromGbk(row.itemUrl);
  QCOMPARE(addresses, remaining);
  QCOMPARE(control<QLabel>("透明标签4")->text(), QString::number(remaining.size()));
  QTRY_COMPARE(m_page->listModel().rowCount(), remaining.size());
}

// The menu is compared as captions in order, with separators written as "-".
void CollectionPageTest::menuEntriesAndCopy() {
  QStringList entries;
  for (const QAction* action : control<QMenu>("列表菜单")->actions()) {
    entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  QCOMPARE(entries,
           QStringList({QStringLiteral("导出宝贝列表"), QStringLiteral("用IE打开宝贝链接"),
                        QStringLiteral("用EXCEL打开宝贝列表"), QStringLiteral("-"), QStringLiteral("复制宝贝地址"),
                        QStringLiteral("复制宝贝名称"), QStringLiteral("删除选中宝贝"), QStringLiteral("-"),
                        QStringLiteral("删除已复制过的宝贝")}));

  // While the view has no current row, the copy and open entries leave the clipboard's "before"
  // text in place and open nothing.
  fillList(2);
  QClipboard* clipboard = QGuiApplication::clipboard();
  // No current row: the row entries leave the clipboard and the browser alone.
  clipboard->setText(QStringLiteral("before"));
  menuEntry("复制宝贝地址")->trigger();
  menuEntry("复制宝贝名称")->trigger();
  menuEntry("用IE打开宝贝链接")->trigger();
  QCOMPARE(clipboard->text(), QStringLiteral("before"));
  QVERIFY(m_opened.isEmpty());

  // With the current row set to row 1, the entries act on generatedRow(2). The address is opened
  // as an http URL, so it reaches openedUrl.
  control<QTableView>("超级列表框1")->setCurrentIndex(m_page->listModel().index(1, 0));
  menuEntry("复制宝贝地址")->trigger();
  QCOMPARE(clipboard->text(), fromGbk(generatedRow(2).itemUrl));
  menuEntry("复制宝贝名称")->trigger();
  QCOMPARE(clipboard->text(), fromGbk(generatedRow(2).title));
  menuEntry("用IE打开宝贝链接")->trigger();
  QCOMPARE(m_opened, QList<QUrl>{QUrl(fromGbk(generatedRow(2).itemUrl))});
}

// The sheet is written as temp.xlsx in the run folder and opened through the file handler. An xlsx
// file is a zip package, so its first two bytes are "PK".
void CollectionPageTest::spreadsheetIsWrittenAndOpened() {
  fillList(3);
  menuEntry("用EXCEL打开宝贝列表")->trigger();
  QTRY_COMPARE(m_opened.size(), 1);
  QCOMPARE(m_opened.constFirst(), QUrl::fromLocalFile(q(m_runDir / "temp.xlsx")));
  QFile sheet(q(m_runDir / "temp.xlsx"));
  QVERIFY(sheet.open(QIODevice::ReadOnly));
  QCOMPARE(sheet.read(2), QByteArray("PK"));
}

// press means a mouse click on the box; otherwise the box gets a focus-out event. Pressing clears
// another mode's placeholder but keeps typed text. Leaving the box empty fills in the current
// mode's placeholder, or nothing when no mode has been chosen yet.
void CollectionPageTest::addressBoxRules_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("press");  // else the box loses the focus
  QTest::addColumn<QString>("expected");
  QTest::newRow("press on another mode's placeholder") << "单品"
                                                       << "请输入店铺地址" << true << "";
  QTest::newRow("press on typed text") << "单品"
                                       << "http://x/" << true << "http://x/";
  QTest::newRow("leave empty, single item") << "单品"
                                            << "" << false << "请输入宝贝地址";
  QTest::newRow("leave empty, shop") << "店铺"
                                     << "" << false << "请输入店铺地址";
  QTest::newRow("leave empty, no mode yet") << ""
                                            << "" << false << "";
  QTest::newRow("leave typed text") << "列表"
                                    << "typed" << false << "typed";
}

// addressModeOfName is dereferenced without a check, so the data rows use only mode names it
// knows. The focus-out event is sent straight to the box, so no other widget has to take the
// focus.
void CollectionPageTest::addressBoxRules() {
  QFETCH(QString, mode);
  QFETCH(QString, text);
  QFETCH(bool, press);
  QFETCH(QString, expected);
  if (!mode.isEmpty()) m_page->applyAddressMode(*addressModeOfName(mode.toStdString()));
  auto* box = control<QLineEdit>("编辑框1");
  box->setText(text);
  if (press) {
    QTest::mouseClick(box, Qt::LeftButton);
  } else {
    QFocusEvent leave(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(box, &leave);
  }
  QCOMPARE(box->text(), expected);
}

// Choosing another mode replaces the box's text with that mode's placeholder and sets its caption.
// Choosing the mode already in use keeps what was typed.
void CollectionPageTest::applyAddressMode_data() {
  QTest::addColumn<QString>("current");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("text");
  QTest::newRow("another mode replaces the text") << "单品"
                                                  << "typed"
                                                  << "列表"
                                                  << "列表地址："
                                                  << "请输入列表地址";
  QTest::newRow("the same mode keeps it") << "列表"
                                          << "typed"
                                          << "列表"
                                          << "列表地址："
                                          << "typed";
  QTest::newRow("first choice") << ""
                                << "请输入宝贝地址"
                                << "店铺"
                                << "店铺地址："
                                << "请输入店铺地址";
  QTest::newRow("back to single item") << "店铺"
                                       << "x"
                                       << "单品"
                                       << "宝贝地址："
                                       << "请输入宝贝地址";
}

void CollectionPageTest::applyAddressMode() {
  QFETCH(QString, current);
  QFETCH(QString, typed);
  QFETCH(QString, chosen);
  QFETCH(QString, label);
  QFETCH(QString, text);
  if (!current.isEmpty()) m_page->applyAddressMode(*addressModeOfName(current.toStdString()));
  control<QLineEdit>("编辑框1")->setText(typed);
  m_page->applyAddressMode(*addressModeOfName(chosen.toStdString()));
  QCOMPARE(control<QLabel>("透明标签1")->text(), label);
  QCOMPARE(control<QLineEdit>("编辑框1")->text(), text);
}

// The chosen file is checked three ways: the text left in the save box, the directory and base
// name the page splits it into, and whether a box complains. A name with no extension gains
// ".csv". A dot only in the folder name, with none in the file name, empties the box and
// complains. The base name stops at the first dot, so "a.b.csv" gives "a".
void CollectionPageTest::browseSavePath_data() {
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("directory");
  QTest::addColumn<QString>("baseName");
  QTest::addColumn<bool>("complains");
  QTest::newRow("no extension") << "/data/out/report"
                                << "/data/out/report.csv"
                                << "/data/out/"
                                << "report" << false;
  QTest::newRow("dotted folder, no extension") << "/data/my.dir/report"
                                               << ""
                                               << "/data/my.dir/"
                                               << "" << true;
  QTest::newRow("dotted folder, csv") << "/data/my.dir/report.csv"
                                      << "/data/my.dir/report.csv"
                                      << "/data/my.dir/"
                                      << "report" << false;
  QTest::newRow("two dots") << "/data/a.b.csv"
                            << "/data/a.b.csv"
                            << "/data/"
                            << "a" << false;
  QTest::newRow("chinese name") << "/data/宝贝.csv"
                                << "/data/宝贝.csv"
                                << "/data/"
                                << "宝贝" << false;
}

// 添加到列表2 opens the save dialog. A cancelled second browse leaves the box as it was. The dialog
// then starts in the box's folder; for example "/data/out/report.csv" gives "/data/out".
void CollectionPageTest::browseSavePath() {
  QFETCH(QString, chosen);
  QFETCH(QString, box);
  QFETCH(QString, directory);
  QFETCH(QString, baseName);
  QFETCH(bool, complains);
  FileDialog::setNextFileName(chosen);
  click("添加到列表2");
  QCOMPARE(control<QLineEdit>("编辑框3")->text(), box);
  QCOMPARE(fromGbk(m_page->savePathParts().directory), directory);
  QCOMPARE(fromGbk(m_page->savePathParts().baseName), baseName);
  QCOMPARE(MessageBox::shown().size(), complains ? 1 : 0);
  if (complains) {
    QCOMPARE(MessageBox::shown().constFirst().title, QStringLiteral("提示"));
    QCOMPARE(MessageBox::shown().constFirst().text, QStringLiteral("请检查文件名是否正确！"));
  }

  // Cancelling the next browse leaves everything as it is.
  FileDialog::setNextFileName(QString());
  click("添加到列表2");
  QCOMPARE(control<QLineEdit>("编辑框3")->text(), box);
  // Every file dialog opens where the save path points (the page's own folder when the box was cleared).
  if (!box.isEmpty()) QCOMPARE(FileDialog::startFolder(), QFileInfo(box).absolutePath());
}

// The button fills the address box with the same shop address that init writes as sample_shop.
void CollectionPageTest::sampleShopButton() {
  QCOMPARE(control<QPushButton>("按钮9")->toolTip(), QStringLiteral("填入示例店铺地址"));
  click("按钮9");
  QCOMPARE(control<QLineEdit>("编辑框1")->text(), QStringLiteral("http://shop1002.taobao.com/"));
}

// Return and the keypad's Enter both add the address, row 3 and then row 4. Each add is waited for
// until the button is enabled again, because the next Enter needs it.
void CollectionPageTest::enterInTheAddressBoxAdds() {
  m_page->applyAddressMode(AddressMode::SingleItem);
  auto* box = control<QLineEdit>("编辑框1");
  box->setText(fromGbk(generatedRow(3).itemUrl));
  QTest::keyClick(box, Qt::Key_Return);
  QTRY_COMPARE_WITH_TIMEOUT(m_page->listModel().rowCount(), 1, 20000);
  QCOMPARE(m_fixture->list.rows().at(0).itemId, generatedRow(3).itemId);
  QTRY_VERIFY(control<QPushButton>("添加到列表")->isEnabled());
  box->setText(fromGbk(generatedRow(4).itemUrl));  // another item: the list holds each id once
  QTest::keyClick(box, Qt::Key_Enter);             // the keypad's Enter too
  QTRY_COMPARE_WITH_TIMEOUT(m_page->listModel().rowCount(), 2, 20000);
  QCOMPARE(m_fixture->list.rows().at(1).itemId, generatedRow(4).itemId);
}

// The columns keep their widths; a title or address cut by them is read whole from the tip.
void CollectionPageTest::cutCellsShowTheirTextAsTooltip() {
  // The title is long enough to be cut in any column width. Column 2 has a fixed width of 50.
  const std::string longTitle =
      utf8ToGbk(std::string(40, 'x') + "很长的宝贝名称很长的宝贝名称很长的宝贝名称很长的宝贝名称");
  const std::string address = "http://item.taobao.com/item.htm?id=30000000001";
  m_fixture->list.appendRows({{longTitle, "1.00", address, "30000000001"}});
  QTRY_COMPARE(m_page->listModel().rowCount(), 1);
  auto* view = control<QTableView>("超级列表框1");
  QCOMPARE(view->columnWidth(2), 50);
  for (const int column : {0, 2}) {
    const QRect cell = view->visualRect(m_page->listModel().index(0, column));
    // A ToolTip help event at the centre of the cell is sent straight to the viewport. The tip is
    // hidden after each check, so the next column's isVisible cannot be met by the old tip.
    QHelpEvent help(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(view->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), fromGbk(column == 0 ? longTitle : address));
    QToolTip::hideText();
  }
}

// One window for the last run's totals, not one more per run stacked at the same spot.
void CollectionPageTest::aNewRunReplacesTheCompletionWindow() {
  // The QPointer becomes null once the first window is deleted. A second run over three rows must
  // delete it and leave only one window, showing the new total of 3.
  fillList(2);
  click("开始");
  QTRY_COMPARE_WITH_TIMEOUT(completionWindows().size(), 1, 30000);
  QTRY_VERIFY(control<QPushButton>("开始")->isEnabled());
  const QPointer<CompletionWindow> first = completionWindows().constFirst();
  QVERIFY(first->isVisible());

  m_fixture->list.appendRows({generatedRow(3)});
  QTRY_COMPARE(m_page->listModel().rowCount(), 3);
  click("开始");
  QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 30000);
  QTRY_COMPARE(completionWindows().size(), 1);
  CompletionWindow* second = completionWindows().constFirst();
  QVERIFY(second->isVisible());
  QStringList texts;
  for (const QLabel* label : second->findChildren<QLabel*>()) texts << label->text();
  QVERIFY2(texts.contains(QStringLiteral("下载总数： 3")), qPrintable(texts.join(QLatin1Char(','))));
}

// The first part ran with one price rule; the settings page changed before 继续. Every row of the
// one CSV follows the first part's rule, as the command line's continue does.
void CollectionPageTest::aContinuedRunKeepsTheSettingsOfItsFirstPart() {
  // The first part runs with price adjustment on, "300" and "2". Before continuing, the settings
  // are switched to plain, and the CSV must still price every row by the first part's rule.
  Options tripled = m_fixture->settings.snapshot();
  tripled.priceAdjust = true;
  tripled.price = "300";
  tripled.priceNum = "2";
  m_fixture->settings.replace(tripled);
  sandboxServer().setLatencyMs("gateway", 150);
  constexpr int kRows = 20;
  fillList(kRows);
  click("开始");
  QTRY_VERIFY(m_page->controller().run() && m_page->controller().run()->doneRows() >= 3);
  click("停止按钮");
  const Text savePath = toGbk(q(m_runDir / "out" / "items.csv"));
  QTRY_VERIFY(readRunJournal(savePath).copiedRows() >= 3);
  QTest::qWait(300);
  QVERIFY(readRunJournal(savePath).copiedRows() < kRows);

  Options plain = tripled;
  plain.priceAdjust = false;
  plain.price = "100";
  m_fixture->settings.replace(plain);
  sandboxServer().clearFaults();
  MessageBox::clearShown();
  MessageBox::setNextAnswer(true);
  click("开始");
  QTRY_COMPARE_WITH_TIMEOUT(completionWindows().size(), 1, 60000);
  QTRY_VERIFY(fs::exists(m_runDir / "out" / "items.csv"));

  // Each row is found by ",id,", and its line runs from the newline before to the newline after.
  // If no newline comes before it, rfind returns npos, and npos + 1 wraps to 0, the start of the
  // file.
  std::ifstream csv(m_runDir / "out" / "items.csv", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(csv)), {});
  for (int index = 1; index <= kRows; ++index) {
    const std::string id = sandbox::Catalogue::generatedItemId(index);
    const std::size_t at = bytes.find("," + id + ",");
    QVERIFY2(at != std::string::npos, id.c_str());
    const std::size_t begin = bytes.rfind('\n', at) + 1;
    const std::string row = bytes.substr(begin, bytes.find('\n', at) - begin);
    const std::string price = sandboxServer().catalogue().item(id)->price;
    const std::string wanted = "," + scaledPriceText(price, "300", 2) + ",";
    QVERIFY2(row.find(wanted) != std::string::npos, (id + " should cost " + wanted).c_str());
  }
  QVERIFY(
      control<QPlainTextEdit>("编辑框2")->toPlainText().contains(QStringLiteral("按上次采集开始时的设置继续")));
  // The page itself still shows what the seller chose.
  QVERIFY(!m_fixture->settings.snapshot().priceAdjust);
}

// The count label and the status bar after each thing that changes the list. Adding one item by its
// address leaves the label as it is until the next import, delete, crawl page or clear; the status
// bar shows the list's size at once.
void CollectionPageTest::countLabelAndStatusFollowTheList_data() {
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("status");
  QTest::newRow("import") << "import"
                          << "3"
                          << "宝贝数：3";
  QTest::newRow("delete") << "delete"
                          << "2"
                          << "宝贝数：2";
  QTest::newRow("clear") << "clear"
                         << "0"
                         << "宝贝数：0";
  QTest::newRow("crawl") << "crawl"
                         << "15"
                         << "已读取 1/1 页  宝贝 15";
  QTest::newRow("one item added") << "add"
                                  << "3"
                                  << "宝贝数：4";
}

// Three rows are written as GBK title||id||price||address lines and imported first, so every
// operation starts from a list of 3. The crawl and add branches wait until their button is enabled
// again, and only then is the status compared.
void CollectionPageTest::countLabelAndStatusFollowTheList() {
  QFETCH(QString, operation);
  QFETCH(QString, label);
  QFETCH(QString, status);
  const QString listFile = q(m_runDir / "three.txt");
  std::string lines;
  for (int index = 1; index <= 3; ++index) {
    const ItemRow row = generatedRow(index);
    lines += row.title + "||" + row.itemId + "||" + row.price + "||" + row.itemUrl + "\r\n";
  }
  writeBytes(m_runDir / "three.txt", lines);
  FileDialog::setNextFileName(listFile);
  click("添加到列表1");
  QTRY_COMPARE(m_page->listModel().rowCount(), 3);

  if (operation == QLatin1String("delete")) {
    control<QTableView>("超级列表框1")
        ->selectionModel()
        ->select(m_page->listModel().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    click("按钮6");
  } else if (operation == QLatin1String("clear")) {
    click("按钮7");
  } else if (operation == QLatin1String("crawl")) {
    m_page->applyAddressMode(AddressMode::Shop);
    control<QLineEdit>("编辑框1")->setText(QStringLiteral("http://shop1002.taobao.com/"));
    click("添加到列表");
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("添加到列表")->isEnabled(), 20000);
  } else if (operation == QLatin1String("add")) {
    m_page->applyAddressMode(AddressMode::SingleItem);
    control<QLineEdit>("编辑框1")->setText(fromGbk(generatedRow(9).itemUrl));
    click("添加到列表");
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("添加到列表")->isEnabled(), 20000);
  }
  QTRY_COMPARE_WITH_TIMEOUT(m_statusBar->currentMessage(), status, 20000);
  QCOMPARE(control<QLabel>("透明标签4")->text(), label);
  if (operation == QLatin1String("crawl")) saveScreenshot(m_window.get(), QStringLiteral("count_after_crawl.png"));
}

// QTEST_MAIN supplies main for this test class. The moc include is needed because a Q_OBJECT class
// is declared inside this .cpp file.
QTEST_MAIN(CollectionPageTest)
#include "collection_page_test.moc"

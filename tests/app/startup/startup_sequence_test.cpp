// The program's start against the sandbox: the splash, the key pool, the window it leaves behind,
// and the end when no key pair arrives. Also leaves pictures of the pages in <build>/screenshots.

#include <sched.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <vector>

#include "app/bridge/gbk_qstring.h"
#include "app/collection/collection_page.h"
#include "app/pages/help_page.h"
#include "app/pages/start_page.h"
#include "app/pages/web_browser_view.h"
#include "app/seams/message_box.h"
#include "app/startup/app_font.h"
#include "app/startup/app_key_dialog.h"
#include "app/startup/splash_window.h"
#include "app/startup/startup_sequence.h"
#include "app/window/exit_confirm_window.h"
#include "app/window/main_window.h"
#include "collect/last_run.h"
#include "collect/run_journal.h"
#include "run_directory.h"
#include "sandbox/catalogue.h"
#include "shell/header_toolbar.h"

namespace mirabex::app {
namespace {

// One fixed clock for every start, so whatever is built from the start time is the same on every
// run.
const FixedClock& testClock() {
  static const FixedClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1366846966)),
                                DateTime{2013, 4, 25, 7, 42, 46, 0});
  return clock;
}

struct SplashLog {
  QList<int> progress;  // each value once, in the order shown
  QStringList statuses;
  void record(int value, const QString& status) {
    // Consecutive repeats are dropped, so callbacks reporting 0, 0, 25 are recorded as 0, 25.
    if (progress.isEmpty() || progress.last() != value) progress.append(value);
    if (statuses.isEmpty() || statuses.last() != status) statuses.append(status);
  }
};

void saveScreenshot(QWidget* widget, const QString& name) {
  // The folder comes from the build as a compile definition and is created when missing.
  const QString folder = QStringLiteral(MIRABEX_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  // Renders the widget off screen. A failed save is recorded as a failure, and the helper returns.
  QVERIFY(widget->grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png")));
}

}  // namespace

class StartupSequenceTest : public QObject {
  Q_OBJECT

 private slots:
  // Loaded once, before any window or splash is built.
  void initTestCase() { useCjkFont(); }
  void init() {
    MessageBox::setRecording(true);
    MessageBox::clearShown();
    // A fault set by one test would otherwise make the key pool fail in the next.
    testing::sandboxServer().clearFaults();
  }

  void startsAgainstTheSandbox() {
    testing::RunDirectory run;
    run.writeOptions("[DL_PIC]\ndownload=真\nfall=1\n[PR_INFO]\nprice=120\n[REPLACE]\nto3=B\n[SAVE]\ntype=4\n");
    SplashLog splash;
    // The callback feeds SplashLog every progress and status update the splash receives.
    StartupSequence program(
        toGbk(QString::fromStdString(run.path().string())), testClock(),
        {false, [&splash](int value, const QString& status) { splash.record(value, status); }});
    // The spies are attached before start(), so signals raised during start are caught.
    QSignalSpy shown(&program, &StartupSequence::shown);
    QSignalSpy ended(&program, &StartupSequence::ended);
    program.start();
    // The pool is still loading: the splash is up, the window is not.
    QVERIFY(program.splash()->isVisible());
    QVERIFY(!program.mainWindow()->isVisible());

    // Waits up to 15 s for the key pool to load and the window to be shown.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 15000);
    QCOMPARE(ended.size(), 0);
    // Each step of the start is seen once and in this order, from 0 to 100.
    QCOMPARE(splash.progress, (QList<int>{0, 25, 35, 50, 65, 85, 100}));
    QCOMPARE(splash.statuses,
             (QStringList{QStringLiteral("正在连接服务器--"), QStringLiteral("正在加载软件功能模块--"),
                          QStringLiteral("正在加载预定信息--")}));
    QVERIFY(!program.splash()->isVisible());
    // The sandbox key pool serves five pairs, and all of them are loaded.
    QCOMPARE(program.context().engine.pool().pairCount(), 5);

    MainWindow* window = program.mainWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Mirabex V3.01 "));
    QCOMPARE(window->height(), 618);
    // Fixed: resizing would bare the sliders placed beyond the right edge.
    QCOMPARE(window->minimumSize(), QSize(703, 618));
    QCOMPARE(window->maximumSize(), QSize(703, 618));
    QCOMPARE(window->pages()->height(), 466);
    // The tab bar is hidden, because the toolbar switches the pages.
    QVERIFY(window->pages()->tabBar()->isHidden());
    QCOMPARE(window->banner(), 1);
    QCOMPARE(window->toolbar()->itemCount(), 7);
    QCOMPARE(window->toolbar()->selectedItem(), 1);
    // A timer named 内存_优化 must already be running, every 3000 ms.
    auto* trim = window->findChild<QTimer*>(QStringLiteral("内存_优化"));
    QVERIFY(trim && trim->isActive());
    QCOMPARE(trim->interval(), 3000);

    // options.ini is in the controls.
    QVERIFY(window->findChild<QCheckBox*>(QStringLiteral("选择框6"))->isChecked());
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("编辑框4"))->text(), QStringLiteral("120"));
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("价格22"))->text(), QStringLiteral("B"));
    QCOMPARE(static_cast<int>(program.context().settings.snapshot().outputLayout), 4);

    // Every thread, also those started before (the sandbox's), shares the first processor.
    const QStringList threads =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // More than the main thread, so the loop also covers threads such as the sandbox's that were
    // started before the program.
    QVERIFY(threads.size() > 1);
    for (const QString& thread : threads) {
      cpu_set_t set;
      CPU_ZERO(&set);
      // A thread that ended between listing and query is skipped, not failed.
      if (sched_getaffinity(thread.toInt(), sizeof set, &set) != 0) continue;  // ended meanwhile
      QVERIFY2(CPU_COUNT(&set) == 1 && CPU_ISSET(0, &set), qPrintable(thread));
    }

    // The save path carries the start time in seconds; the collection page owns the box.
    if (auto* savePath = window->findChild<QLineEdit*>(QStringLiteral("编辑框3"))) {
      const QString runDirectory = QString::fromStdString(run.path().string());
      // The run directory is escaped, since a path can hold regex characters. The rest must be
      // /csv, ten digits and .csv, for example <run>/csv1234567890.csv.
      QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(runDirectory) +
                                                                      QStringLiteral("/csv\\d{10}\\.csv")))
                   .match(savePath->text())
                   .hasMatch(),
               qPrintable(savePath->text()));
      // The directory part ends with a separator, and the base name is the file name without .csv,
      // for example csv1234567890.
      QCOMPARE(fromGbk(window->collectionPage()->savePathParts().directory), runDirectory + QStringLiteral("/"));
      QCOMPARE(fromGbk(window->collectionPage()->savePathParts().baseName),
               savePath->text().mid(runDirectory.size() + 1).section(u'.', 0, 0));
    }

    // The news and help pages come from the web host.
    QSignalSpy news(window->startPage()->news(), &WebBrowserView::loaded);
    QSignalSpy help(window->helpPage()->browser(), &WebBrowserView::loaded);
    // Either both loaded signals arrived, or both views already hold text because they finished
    // before the spies were attached.
    QTRY_VERIFY_WITH_TIMEOUT(
        news.size() + help.size() == 2 || (!window->startPage()->news()->toPlainText().isEmpty() &&
                                           !window->helpPage()->browser()->toPlainText().isEmpty()),
        15000);
    // The news must come from the sandbox web host, not from shipped text.
    QVERIFY(testing::sandboxServer().servedCount("web", "/news.html") >= 1);
    QVERIFY(!window->startPage()->news()->toPlainText().isEmpty());
    QCOMPARE(window->helpPage()->browser()->height(), 440);

    saveScreenshot(window, QStringLiteral("start_page"));
    // Toolbar items 5, 6 and 2 switch to the settings, help and collection pages, as the
    // screenshot names show.
    window->dispatchToolbarItem(5);
    saveScreenshot(window, QStringLiteral("settings_page"));
    window->dispatchToolbarItem(6);
    saveScreenshot(window, QStringLiteral("help_page"));
    window->dispatchToolbarItem(2);
    saveScreenshot(window, QStringLiteral("collection_page"));
    saveScreenshot(program.splash(), QStringLiteral("splash"));
    // Item 7 opens the exit confirmation instead of switching pages.
    window->dispatchToolbarItem(7);
    QVERIFY(window->exitConfirm());
    saveScreenshot(window->exitConfirm(), QStringLiteral("exit_confirm"));
    // Rejecting closes the confirmation without ending the program.
    window->exitConfirm()->reject();
  }

  // The last run of this run directory did not finish: its list and save path are offered back, and
  // the count label and status bar show the list's size. "否" is remembered: the next start does
  // not ask about that run again.
  void anUnfinishedLastRunIsOfferedBack_data() {
    QTest::addColumn<bool>("restore");
    QTest::newRow("是") << true;
    QTest::newRow("否") << false;
  }
  void anUnfinishedLastRunIsOfferedBack() {
    QFETCH(bool, restore);
    testing::RunDirectory run;
    run.writeOptions("[DL_PIC]\ndownload=真\nfall=1\n[SAVE]\ntype=5\n");
    // The run directory and save path as GBK Text, the form RunJournal and rememberLastRun take.
    const Text runDirectory = toGbk(QString::fromStdString(run.path().string()));
    const Text savePath = toGbk(QString::fromStdString((run.path() / "out" / "items.csv").string()));
    std::filesystem::create_directories(run.path() / "out");
    // Three listed items, so the question can report a count out of 3.
    const std::vector<ItemRow> rows = {
        {"a", "1", "http://x/1", "1"}, {"b", "1", "http://x/2", "2"}, {"c", "1", "http://x/3", "3"}};
    {
      // The journal's scope closes before the program starts and reads it.
      RunJournal journal(savePath);
      QVERIFY(journal.lock());
      QVERIFY(journal.begin(rows, Options{}, CsvLayout::Assistant5, {}, {}));
      // One row recorded as done, which the question reports as 1/3.
      journal.record({.row = 2, .itemId = "2", .csvRow = "r\r\n", .reason = {}, .pictures = {}});
    }
    // Links the run directory to this save path, so the start finds the unfinished journal.
    rememberLastRun(runDirectory, savePath);

    {
      // The recorded answer to the one question the start asks.
      MessageBox::setNextAnswer(restore);
      StartupSequence program(runDirectory, testClock(), {false, {}});
      QSignalSpy shown(&program, &StartupSequence::shown);
      program.start();
      QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 15000);
      // Only the restore question, with no other message shown during the start.
      QCOMPARE(MessageBox::shown().size(), 1);
      QCOMPARE(MessageBox::shown().constFirst().text,
               QStringLiteral("上次采集没有完成（已完成 1/3），是否恢复它的宝贝列表和保存路径？"));
      MainWindow* window = program.mainWindow();
      auto* statusBar = window->findChild<QStatusBar*>(QStringLiteral("状态条1"));
      // 是 brings back all three rows. 否 leaves the list empty.
      const int listed = restore ? 3 : 0;
      QCOMPARE(program.context().list.count(), listed);
      QCOMPARE(window->findChild<QLabel*>(QStringLiteral("透明标签4"))->text(), QString::number(listed));
      // The status bar may be updated after shown is emitted, so the check retries.
      QTRY_COMPARE(statusBar->currentMessage(), QStringLiteral("宝贝数：%1").arg(listed));
      if (restore) {
        QCOMPARE(program.context().list.rows(), rows);
        // The restored save path replaces the one built from the start time.
        QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("编辑框3"))->text(), fromGbk(savePath));
        window->dispatchToolbarItem(2);
        saveScreenshot(window, QStringLiteral("restored_list_count"));
      }
    }
    MessageBox::clearShown();
    // A second start over the same run directory, after the first program is destroyed.
    StartupSequence again(runDirectory, testClock(), {false, {}});
    QSignalSpy shownAgain(&again, &StartupSequence::shown);
    again.start();
    QTRY_COMPARE_WITH_TIMEOUT(shownAgain.size(), 1, 15000);
    // 否 is not asked again; 是 went on with the run, whose journal is still unfinished.
    QCOMPARE(MessageBox::shown().size(), restore ? 1 : 0);
  }

  void emptyKeyPoolEndsWithoutWindow_data() {
    QTest::addColumn<int>("fault");
    // Two ways for the key pool request to fail, with no pair arriving either way.
    QTest::newRow("server answers no XML") << static_cast<int>(sandbox::Fault::NotXml);
    QTest::newRow("server resets") << static_cast<int>(sandbox::Fault::Reset);
  }
  void emptyKeyPoolEndsWithoutWindow() {
    QFETCH(int, fault);
    testing::sandboxServer().setFault("keypool", static_cast<sandbox::Fault>(fault));
    testing::RunDirectory run;
    StartupSequence program(toGbk(QString::fromStdString(run.path().string())), testClock(), {false, {}, false});
    QSignalSpy shown(&program, &StartupSequence::shown);
    QSignalSpy ended(&program, &StartupSequence::ended);
    program.start();

    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
    // ended carries 0 in both rows.
    QCOMPARE(ended.first().first().toInt(), 0);
    const QString failed = QStringLiteral("预定信息 加载失败，请重新启动--");
    // The splash keeps the failure status after the end, not an earlier step.
    QCOMPARE(program.splash()->status(), failed);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QStringLiteral("提示"));
    // What is missing and what to do about it, with the way out the default.
    QVERIFY(MessageBox::shown().first().text.startsWith(failed));
    QVERIFY2(MessageBox::shown().first().text.contains(QStringLiteral("没有可用的App Key")),
             qPrintable(MessageBox::shown().first().text));
    QVERIFY(MessageBox::shown().first().text.contains(QStringLiteral("请点击“设置App Key”")));
    // The button offering a way out is the default one.
    QCOMPARE(MessageBox::shown().first().defaultButton, QStringLiteral("设置App Key"));
    // Nothing after the failure runs, also not later.
    QTest::qWait(400);
    QCOMPARE(shown.size(), 0);
    // The window exists but was never shown.
    QVERIFY(!program.mainWindow()->isVisible());
  }

  // No key pool to load: the seller enters a pair of their own. A pair the gateway refuses keeps the
  // dialog open with the gateway's word; a good one is saved, network.ini names its folder, and the
  // main window opens. The next start needs no server.
  void ownAppKeyWhenNoPool() {
    // With the pool reset, the only way to a key pair is the dialog.
    testing::sandboxServer().setFault("keypool", sandbox::Fault::Reset);
    testing::RunDirectory run;
    const QString runDirectory = QString::fromStdString(run.path().string());
    const auto& pairs = testing::sandboxServer().catalogue().keyPairs();
    // Accepts the offer that follows the failure message, which opens the dialog.
    MessageBox::answerNextOffers({true});
    {
      StartupSequence program(toGbk(runDirectory), testClock(), {false, {}, false});
      QSignalSpy shown(&program, &StartupSequence::shown);
      QSignalSpy ended(&program, &StartupSequence::ended);
      program.start();
      QTRY_VERIFY_WITH_TIMEOUT(program.appKeyDialog() != nullptr, 15000);
      QCOMPARE(MessageBox::shown().size(), 1);
      QVERIFY(MessageBox::shown().first().text.startsWith(QStringLiteral("预定信息 加载失败，请重新启动--")));
      AppKeyDialog* dialog = program.appKeyDialog();
      QVERIFY(dialog->isVisible());

      dialog->appKeyBox()->setText(QString::fromStdString(pairs.at(0).appKey));
      // A secret the gateway refuses, paired with a real key.
      dialog->appSecretBox()->setText(QStringLiteral("0123456789abcdef"));
      dialog->confirmButton()->click();
      // The check is made against the gateway, so the refusal arrives later and the wait retries.
      QTRY_VERIFY_WITH_TIMEOUT(dialog->statusText().startsWith(QStringLiteral("接口没有接受这组App Key：")),
                               15000);
      // In Chinese, with the platform's own code and words in brackets.
      QCOMPARE(dialog->statusText(),
               QStringLiteral(
                   "接口没有接受这组App Key：App Secret不正确，请核对后重新填写。（25：Invalid signature）"));
      saveScreenshot(dialog, QStringLiteral("app_key_dialog_refused"));
      QVERIFY(dialog->isVisible());
      // A refused pair leaves nothing on disk.
      QVERIFY(!std::filesystem::exists(run.path() / "app.xml"));

      dialog->appSecretBox()->setText(QString::fromStdString(pairs.at(0).appSecret));
      saveScreenshot(dialog, QStringLiteral("app_key_dialog"));
      // Confirming the good pair must end the dialog and show the window. On timeout the dialog's
      // status is printed.
      dialog->confirmButton()->click();
      QTRY_VERIFY2_WITH_TIMEOUT(
          shown.size() == 1, qPrintable(program.appKeyDialog() ? program.appKeyDialog()->statusText() : QString()),
          15000);
      QCOMPARE(ended.size(), 0);
      // Only the entered pair is in the pool. pair(1) holds it while the count is 1, so pairs are
      // numbered from 1.
      QCOMPARE(program.context().engine.pool().pairCount(), 1);
      QCOMPARE(program.context().engine.pool().pair(1).appSecret, pairs.at(0).appSecret);
      QVERIFY(program.mainWindow()->isVisible());
    }
    // It holds the app secret.
    QCOMPARE(std::filesystem::status(run.path() / "app.xml").permissions() & std::filesystem::perms::all,
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // key_pool now names the run directory, and the sandbox route is kept.
    const Text network = testing::readBytes(run.options() / "network.ini");
    QVERIFY2(network.find("key_pool=" + run.path().string()) != Text::npos, network.c_str());
    QVERIFY2(network.find("connect_to=" + testing::sandboxServer().address()) != Text::npos, network.c_str());

    // The next start loads the saved pair, with the server still down.
    MessageBox::clearShown();
    // The server is still reset, so this start must load the pair that was saved.
    StartupSequence again(toGbk(runDirectory), testClock(), {false, {}, false});
    QSignalSpy shownAgain(&again, &StartupSequence::shown);
    again.start();
    QTRY_COMPARE_WITH_TIMEOUT(shownAgain.size(), 1, 15000);
    // No message at all, so the pool did not fail.
    QVERIFY(MessageBox::shown().isEmpty());
  }

  // The platform's refusals in words a seller acts on, its own code and text kept in brackets.
  void refusedPairsAreExplained_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // Each known code gets its own advice, and the platform's code and text follow in brackets.
    QTest::newRow("wrong secret") << "25"
                                  << "Invalid signature"
                                  << "App Secret不正确，请核对后重新填写。（25：Invalid signature）";
    QTest::newRow("unknown key") << "29"
                                 << "Invalid app Key"
                                 << "没有这个App Key，请核对后重新填写。（29：Invalid app Key）";
    QTest::newRow("calls used up")
        << "7"
        << "App Call Limited"
        << "这个App Key的调用次数已经用完，请稍后再试或换一组App Key。（7：App Call Limited）";
    QTest::newRow("no permission")
        << "11"
        << "Insufficient isv permissions"
        << "这个应用没有获取宝贝信息的权限，请在开放平台为它申请权限。（11：Insufficient isv permissions）";
    // An unknown code gets the general refusal and still keeps the platform's words.
    QTest::newRow("code nobody listed") << "99"
                                        << "平台的话"
                                        << "开放平台拒绝了这组App Key。（99：平台的话）";
    // With no code and no text, the bracket is left out entirely.
    QTest::newRow("no code, no text") << ""
                                      << ""
                                      << "开放平台拒绝了这组App Key。";
  }
  void refusedPairsAreExplained() {
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(refusedPairText(code.toStdString(), message), expected);
  }

  // Bare hosts are reached over https. Without the marketplace's authority, the key pool's and the
  // gateway's refused certificates are said in words a seller can act on; with it in ca_file, the
  // own-key check goes to the https gateway and the pair is saved.
  void httpsServersAndTheirCertificates() {
    testing::RunDirectory run;
    // https_connect_to routes https requests to the sandbox's https port.
    const std::string routes = "[route]\r\nconnect_to=" + testing::sandboxServer().address() +
                               "\r\nhttps_connect_to=" + testing::sandboxServer().httpsAddress() + "\r\n";
    // key_pool has no scheme, so it is reached over https. The gateway here comes from the
    // program's own defaults.
    testing::writeBytes(run.options() / "network.ini", "[hosts]\r\nkey_pool=config.sandbox.test\r\n" + routes);
    const QString runDirectory = QString::fromStdString(run.path().string());
    const auto& pairs = testing::sandboxServer().catalogue().keyPairs();
    MessageBox::clearShown();
    MessageBox::answerNextOffers({true});
    {
      StartupSequence program(toGbk(runDirectory), testClock(), {false, {}, false});
      program.start();
      QTRY_VERIFY_WITH_TIMEOUT(program.appKeyDialog() != nullptr, 15000);
      QCOMPARE(MessageBox::shown().size(), 1);
      const QString offered = MessageBox::shown().first().text;
      QVERIFY2(offered.startsWith(QStringLiteral("预定信息 加载失败，请重新启动--")), qPrintable(offered));
      QVERIFY2(offered.contains(QStringLiteral("无法安全连接预定信息服务器")), qPrintable(offered));
      // The certificate failure names the host that was refused.
      QVERIFY2(offered.contains(QStringLiteral("证书验证失败：config.sandbox.test：")), qPrintable(offered));

      AppKeyDialog* dialog = program.appKeyDialog();
      dialog->appKeyBox()->setText(QString::fromStdString(pairs.at(0).appKey));
      dialog->appSecretBox()->setText(QString::fromStdString(pairs.at(0).appSecret));
      dialog->confirmButton()->click();
      // The gateway check is also made over https, and its certificate is refused in the same way.
      QTRY_VERIFY_WITH_TIMEOUT(dialog->statusText().startsWith(QStringLiteral("无法安全连接接口服务器")), 15000);
      QVERIFY2(dialog->statusText().contains(QStringLiteral("证书验证失败：gw.api.taobao.com：")),
               qPrintable(dialog->statusText()));
      // A pair that could not be checked is not saved.
      QVERIFY(!std::filesystem::exists(run.path() / "app.xml"));
    }

    // The authority is written next to network.ini and named by file name alone in ca_file.
    testing::writeBytes(run.options() / "sandbox-ca.pem", testing::sandboxServer().authorityPem());
    testing::writeBytes(run.options() / "network.ini",
                        "[hosts]\r\nkey_pool=config.sandbox.test\r\n" + routes + "ca_file=sandbox-ca.pem\r\n");
    // The pool is reset again so that the dialog appears, while certificates now pass.
    testing::sandboxServer().setFault("keypool", sandbox::Fault::Reset);
    // Only this start's requests remain, for the https check below.
    testing::sandboxServer().clearRequests();
    MessageBox::clearShown();
    MessageBox::answerNextOffers({true});
    StartupSequence trusted(toGbk(runDirectory), testClock(), {false, {}, false});
    QSignalSpy shown(&trusted, &StartupSequence::shown);
    trusted.start();
    QTRY_VERIFY_WITH_TIMEOUT(trusted.appKeyDialog() != nullptr, 15000);
    QVERIFY(MessageBox::shown().first().text.startsWith(QStringLiteral("预定信息 加载失败，请重新启动--")));
    // The pool failed on the reset, not on a certificate, so the message says nothing about a
    // secure connection.
    QVERIFY(!MessageBox::shown().first().text.contains(QStringLiteral("无法安全连接")));
    AppKeyDialog* dialog = trusted.appKeyDialog();
    dialog->appKeyBox()->setText(QString::fromStdString(pairs.at(0).appKey));
    dialog->appSecretBox()->setText(QString::fromStdString(pairs.at(0).appSecret));
    dialog->confirmButton()->click();
    QTRY_VERIFY2_WITH_TIMEOUT(
        shown.size() == 1, qPrintable(trusted.appKeyDialog() ? trusted.appKeyDialog()->statusText() : QString()),
        15000);
    bool overHttps = false;
    // The last gateway request decides whether the check went over https.
    for (const sandbox::RecordedRequest& request : testing::sandboxServer().requests()) {
      if (request.kind == "gateway") overHttps = request.secure;
    }
    QVERIFY(overHttps);
    testing::sandboxServer().clearFaults();
  }

  // Cancelling the dialog asks again; "确定" then ends the program as before.
  void cancelledAppKeyEndsAtOk() {
    testing::sandboxServer().setFault("keypool", sandbox::Fault::Reset);
    testing::RunDirectory run;
    // The first answer opens the dialog. The second, false, declines the offer made again after
    // the cancel.
    MessageBox::answerNextOffers({true, false});
    StartupSequence program(toGbk(QString::fromStdString(run.path().string())), testClock(), {false, {}, false});
    QSignalSpy ended(&program, &StartupSequence::ended);
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(program.appKeyDialog() != nullptr, 15000);
    // Cancelling brings back the failure message with its offer.
    program.appKeyDialog()->reject();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
    // The failure message was shown twice, once before the dialog and once after the cancel.
    QCOMPARE(MessageBox::shown().size(), 2);
    QVERIFY(!program.mainWindow()->isVisible());
  }

  // Installed defaults: no key pool host and no web host. The pool is not asked for at all, and the
  // start and help pages show the texts that ship with the program.
  void noWebHostShowsShippedPages() {
    testing::RunDirectory run;
    // key_pool names the local run directory and web is empty, so neither host is requested over
    // the network.
    testing::writeBytes(run.options() / "network.ini",
                        "[hosts]\r\nkey_pool=" + run.path().string() +
                            "\r\nweb=\r\ngateway=http://gw.api.taobao.com\r\n[route]\r\nconnect_to=" +
                            testing::sandboxServer().address() + "\r\n");
    const auto& pair = testing::sandboxServer().catalogue().keyPairs().at(1);
    // A saved pair in the run directory, read from the key_pool folder.
    testing::writeBytes(run.path() / "app.xml",
                        "<apps><app appkey=\"" + pair.appKey + "\" appsecret=\"" + pair.appSecret + "\"/></apps>");
    // The count before the start, to show that this start adds no news request.
    const int newsServed = testing::sandboxServer().servedCount("web", "/news.html");
    StartupSequence program(toGbk(QString::fromStdString(run.path().string())), testClock(), {false, {}, false});
    QSignalSpy shown(&program, &StartupSequence::shown);
    program.start();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 15000);
    MainWindow* window = program.mainWindow();
    QVERIFY(window->startPage()->news()->toPlainText().contains(QStringLiteral("欢迎使用")));
    QVERIFY(window->helpPage()->browser()->toPlainText().contains(QStringLiteral("使用帮助")));
    QCOMPARE(testing::sandboxServer().servedCount("web", "/news.html"), newsServed);
    auto* guide = window->startPage()->findChild<QPushButton*>(QStringLiteral("按钮2"));
    // 按钮2 is hidden when there is no web host.
    QVERIFY(guide && guide->isHidden());
  }
};

}  // namespace mirabex::app

// Runs every private slot, with init before each and the font set up once by initTestCase.
QTEST_MAIN(mirabex::app::StartupSequenceTest)
#include "startup_sequence_test.moc"

// The main window's navigation, closing and exit, the tray, and that Chinese captions are drawn.

#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

#include "app/bridge/app_context.h"
#include "app/bridge/gbk_qstring.h"
#include "app/collection/collection_page.h"
#include "app/pages/start_page.h"
#include "app/pages/web_browser_view.h"
#include "app/seams/message_box.h"
#include "app/startup/app_font.h"
#include "app/window/exit_confirm_window.h"
#include "app/window/main_window.h"
#include "app/window/tray_icon.h"
#include "itemlist/address_mode.h"
#include "run_directory.h"
#include "shell/header_toolbar.h"
#include "shell/skin_binding.h"

namespace mirabex::app {
namespace {

// Drives the main window through its public calls and through real clicks, and checks which
// banner, hint, page and address mode each toolbar item number selects. It also checks that exit
// goes through one confirm window, that close hides to the tray or asks, that the tray restores
// the window and trims its tip, that captions render, that links reach the system browser, and the
// help menu and first status message. Each test builds a fresh WindowFixture. Members are
// constructed in declaration order, so the run directory, engine, settings and list exist before
// AppContext and MainWindow take them. The constructor calls buildToolbar before any item is
// dispatched.
struct WindowFixture {
  testing::RunDirectory run;
  EngineContext engine{toGbk(QString::fromStdString(run.options().string()))};
  LiveOptions settings;
  ItemList list;
  AppContext context{toGbk(QString::fromStdString(run.path().string())), engine, settings, list};
  shell::SkinBinding skin;
  MainWindow window{context, skin};

  WindowFixture() { window.buildToolbar(); }
};

// Stands in for the system's browser.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  // Every URL handed over, in order, with duplicates kept, so a test can see how many times a link
  // was opened.
  QList<QUrl> opened;

 public slots:
  // QDesktopServices finds this slot by the name "open" given to setUrlHandler, so the name and
  // signature must stay as they are.
  void open(const QUrl& url) { opened.append(url); }
};

// Turns the collection page's optional mode into its word decoded from GBK, or an empty string
// when no mode is set, so data rows can compare it with a plain QString.
QString mode(const WindowFixture& fixture) {
  const std::optional<AddressMode> mode = fixture.window.collectionPage()->addressMode();
  return mode ? fromGbk(addressModeWord(*mode)) : QString();
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Installs the CJK font once, before any widget is drawn, so the rendering test compares real
  // glyphs.
  void initTestCase() { useCjkFont(); }

  // Each row dispatches `before` (unless it is 0) and then `item`, and expects the banner, hint,
  // page index and address-mode word that result. Known items 1 to 6 set the banner to their own
  // number.
  void toolbarDispatch_data() {
    QTest::addColumn<int>("before");  // an item chosen first, 0 for none
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("banner");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("mode");

    const QString single =
        QStringLiteral("【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个");
    const QString list =
        QStringLiteral("【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集");
    const QString shop =
        QStringLiteral("【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集");
    // Item 3 first sets list mode; item 1 then shows page 0 with no hint, and the mode word stays
    // as item 3 left it.
    QTest::newRow("start page keeps the mode") << 3 << 1 << 1 << QString() << 0 << QStringLiteral("列表");
    QTest::newRow("single item") << 0 << 2 << 2 << single << 1 << QStringLiteral("单品");
    QTest::newRow("list") << 2 << 3 << 3 << list << 1 << QStringLiteral("列表");
    QTest::newRow("shop") << 0 << 4 << 4 << shop << 1 << QStringLiteral("店铺");
    QTest::newRow("settings keeps the mode")
        << 2 << 5 << 5 << QStringLiteral("可以对采集的一些信息进行设置") << 2 << QStringLiteral("单品");
    QTest::newRow("help") << 4 << 6 << 6 << QString() << 3 << QStringLiteral("店铺");
    // Item 8 matches no case, so every value stays as item 3 left it: banner 3, list hint, page 1,
    // list mode.
    QTest::newRow("unknown number does nothing") << 3 << 8 << 3 << list << 1 << QStringLiteral("列表");
    // Item 0 is ignored, so these are a fresh window's values: banner 1, no hint, page 0, no mode.
    QTest::newRow("zero does nothing") << 0 << 0 << 1 << QString() << 0 << QString();
  }
  void toolbarDispatch() {
    QFETCH(int, before);
    QFETCH(int, item);
    QFETCH(int, banner);
    QFETCH(QString, hint);
    QFETCH(int, page);
    QFETCH(QString, mode);
    WindowFixture fixture;
    if (before != 0) fixture.window.dispatchToolbarItem(before);
    fixture.window.dispatchToolbarItem(item);

    QCOMPARE(fixture.window.banner(), banner);
    QCOMPARE(fixture.window.hint(), hint);
    QCOMPARE(fixture.window.pages()->currentIndex(), page);
    QCOMPARE(app::mode(fixture), mode);
    // None of these items may open the exit confirm; only item 7 does.
    QVERIFY(!fixture.window.exitConfirm());
  }

  // Item 4 sets banner 4 and page 1 first, so the checks after item 7 show that asking to exit
  // leaves both as they were.
  void exitItemAsksAndOnlyConfirmEnds() {
    WindowFixture fixture;
    QSignalSpy exits(&fixture.window, &MainWindow::exitRequested);
    fixture.window.dispatchToolbarItem(4);
    fixture.window.dispatchToolbarItem(7);

    ExitConfirmWindow* confirm = fixture.window.exitConfirm();
    QVERIFY(confirm);
    QVERIFY(confirm->isVisible());
    QCOMPARE(confirm->windowTitle(), QStringLiteral("退出程序？"));
    QCOMPARE(confirm->size(), QSize(273, 163));
    // Nothing else moved.
    QCOMPARE(fixture.window.banner(), 4);
    QCOMPARE(fixture.window.pages()->currentIndex(), 1);

    // The window may go away only once the event loop runs after the click, so the next check
    // polls rather than checking once.
    confirm->findChild<QPushButton*>(QStringLiteral("取 消"))->click();
    QTRY_VERIFY(!fixture.window.exitConfirm());
    QCOMPARE(exits.size(), 0);

    // A second request while one is open does not stack windows.
    fixture.window.openExitConfirm();
    // The second call finds the window already open and must not create another, so exactly one
    // child remains.
    fixture.window.openExitConfirm();
    QCOMPARE(fixture.window.findChildren<ExitConfirmWindow*>().size(), 1);
    fixture.window.exitConfirm()->findChild<QPushButton*>(QStringLiteral("确 定"))->click();
    QCOMPARE(exits.size(), 1);
    // The confirm button emits exitRequested once, with 0 as its argument.
    QCOMPARE(exits.first().first().toInt(), 0);
  }

  void closeHidesOrAsks_data() {
    QTest::addColumn<bool>("trayAvailable");
    QTest::newRow("tray: hide") << true;
    QTest::newRow("no tray: ask") << false;
  }
  // With a tray, close only hides the window. Without one, close leaves it visible and opens the
  // confirm. Either way close alone never emits exitRequested.
  void closeHidesOrAsks() {
    QFETCH(bool, trayAvailable);
    WindowFixture fixture;
    QSignalSpy exits(&fixture.window, &MainWindow::exitRequested);
    fixture.window.setTrayAvailable(trayAvailable);
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));

    // Three closes check that repeated requests change neither outcome nor emit an exit.
    for (int attempt = 0; attempt < 3; ++attempt) fixture.window.close();

    QCOMPARE(fixture.window.isVisible(), !trayAvailable);
    QCOMPARE(fixture.window.exitConfirm() != nullptr, !trayAvailable);
    QCOMPARE(exits.size(), 0);
  }

  void trayShowsWindowAndOffersExit() {
    WindowFixture fixture;
    TrayIcon tray(&fixture.window, QIcon(), nullptr);
    QCOMPARE(tray.toolTip(), QStringLiteral("Mirabex V3.01 "));
    // Minimized and then hidden, so the double click must both show the window and undo the
    // minimizing.
    fixture.window.showMinimized();
    fixture.window.hide();

    tray.activateByDoubleClick();
    QVERIFY(fixture.window.isVisible());
    QVERIFY(!fixture.window.isMinimized());

    QCOMPARE(tray.menu()->objectName(), QStringLiteral("系统菜单"));
    const QList<QAction*> actions = tray.menu()->actions();
    QCOMPARE(actions.size(), 3);
    QSignalSpy exits(&tray, &TrayIcon::exitChosen);
    // The first two menu actions must not emit exitChosen; only the third does.
    actions[0]->trigger();
    actions[1]->trigger();
    QCOMPARE(exits.size(), 0);
    actions[2]->trigger();
    QCOMPARE(exits.size(), 1);
  }

  void trayTipFitsTheNotificationArea_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip");
    const QString han(100, QChar(0x91C7));  // 采, two GBK bytes each
    QTest::newRow("short caption unchanged")
        << QStringLiteral("Mirabex V3.01 ") << QStringLiteral("Mirabex V3.01 ");
    // An ASCII character is one GBK byte, so 200 characters are cut to 127 bytes, which is 127
    // characters.
    QTest::newRow("ascii cut at 127") << QString(200, QLatin1Char('a')) << QString(127, QLatin1Char('a'));
    // 100 Han characters take 200 bytes. A 64th character would need bytes 127 and 128, so the tip
    // stops at 63 characters (126 bytes) instead of splitting one.
    QTest::newRow("never half a character") << han << han.left(63);
    // One ASCII byte shifts the count: 1 + 63 × 2 = 127 bytes, exactly the limit.
    QTest::newRow("odd offset fills 127") << QStringLiteral("a") + han << QStringLiteral("a") + han.left(63);
  }
  void trayTipFitsTheNotificationArea() {
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    QCOMPARE(trayTip(caption), tip);
  }

  // Real glyphs, not one "missing character" box for every character.
  void chineseCaptionsAreDrawn() {
    // Grabs a fixed-size label as an image, so two captions can be compared pixel for pixel.
    const auto render = [](const QString& text) {
      QLabel label(text);
      label.resize(60, 30);
      return label.grab().toImage();
    };
    const QImage cai = render(QStringLiteral("采"));
    const QImage ji = render(QStringLiteral("集"));
    const QImage blank = render(QString());
    // Without the glyphs, each character would draw the same box, and the two images would be
    // equal.
    QVERIFY(cai != blank);
    QVERIFY(cai != ji);
    // The application font must be the CJK family named here, not a fallback picked by Qt.
    QVERIFY(QFontInfo(QApplication::font()).family().contains(QStringLiteral("WenQuanYi"), Qt::CaseInsensitive));
  }

  // "使用说明" and links in the pages go to the web host in the system's browser, not into the window.
  void webLinksOpenInTheSystemBrowser() {
    WindowFixture fixture;
    UrlRecorder browser;
    // Sends every http URL to the recorder, so no real browser starts. The handler is removed
    // before the checks.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    // This button click should produce the first of the two expected URLs.
    fixture.window.findChild<QPushButton*>(QStringLiteral("按钮2"))->click();
    WebBrowserView* news = fixture.window.startPage()->news();
    QSignalSpy loaded(news, &WebBrowserView::loaded);
    // Waits up to 15 s for the page to load from the sandbox host.
    news->load(fixture.engine.http(), "http://web.sandbox.test/news.html");
    QVERIFY(loaded.wait(15000));
    // A relative anchor is resolved against the loaded page's host and passed to the system
    // browser, not shown in the view.
    emit news->anchorClicked(QUrl(QStringLiteral("qelthelp.html")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

    const QUrl help(QStringLiteral("http://web.sandbox.test/qelthelp.html"));
    // The button and the resolved link yield the same absolute URL, one entry each.
    QCOMPARE(browser.opened, (QList<QUrl>{help, help}));
    QVERIFY(!news->toPlainText().isEmpty());
  }

  // 帮助 › 使用帮助 opens the help page; 关于 names the program and its version. The status bar says
  // something from the start.
  void helpMenuAndFirstStatus() {
    // Recording keeps the About box from blocking the test. Clearing drops boxes recorded by
    // earlier tests, so the count below starts from zero.
    MessageBox::setRecording(true);
    MessageBox::clearShown();
    WindowFixture fixture;
    // Already at construction, with an empty list, the status bar shows an item count of zero.
    auto* statusBar = fixture.window.findChild<QStatusBar*>(QStringLiteral("状态条1"));
    QCOMPARE(statusBar->currentMessage(), QStringLiteral("宝贝数：0"));
    auto* help = fixture.window.findChild<QMenu*>(QStringLiteral("帮助菜单"));
    QVERIFY(help);
    const QList<QAction*> entries = help->actions();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0)->text(), QStringLiteral("使用帮助"));
    entries.at(0)->trigger();
    // Choosing the help entry must land on HelpPageIndex and set banner 6, the same as toolbar
    // item 6.
    QCOMPARE(fixture.window.pages()->currentIndex(), static_cast<int>(MainWindow::HelpPageIndex));
    QCOMPARE(fixture.window.banner(), 6);
    entries.at(1)->trigger();
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().constFirst().title, QStringLiteral("关于 Mirabex"));
    // The version comes from the build's MIRABEX_TEST_VERSION define; the failure message prints
    // the whole text.
    QVERIFY2(MessageBox::shown().constFirst().text.contains(QStringLiteral("版本 ") +
                                                            QStringLiteral(MIRABEX_TEST_VERSION)),
             qPrintable(MessageBox::shown().constFirst().text));
    MessageBox::setRecording(false);
  }

  // Clicks on the toolbar itself reach the dispatch.
  void toolbarClicksSwitchPages() {
    WindowFixture fixture;
    shell::HeaderToolbar* toolbar = fixture.window.toolbar();
    // Nothing can be clicked when the toolbar was built with no items.
    if (toolbar->itemCount() == 0) QSKIP("the toolbar widget has no items in this build");
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    // Items 2 to 4 all show page 1, 5 shows page 2 and 6 shows page 3. Item 1 comes last to prove
    // it returns to page 0.
    const std::pair<int, int> clicks[] = {{2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 3}, {1, 0}};  // item, page
    for (const auto& [item, page] : clicks) {
      const QPoint centre = toolbar->itemRect(item).center();
      // The pointer is moved onto the item before clicking, as a real user's pointer would be.
      QTest::mouseMove(toolbar, centre);
      QTest::mouseClick(toolbar, Qt::LeftButton, {}, centre);
      QCOMPARE(fixture.window.pages()->currentIndex(), page);
    }
  }
};

}  // namespace mirabex::app

QTEST_MAIN(mirabex::app::MainWindowTest)
#include "main_window_test.moc"

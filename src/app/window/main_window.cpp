/*
 * Builds the main window at fixed pixel positions and routes every toolbar click. The constructor
 * creates the widgets, the four pages and the trim timer. buildToolbar has to be called separately
 * to add the items and connect itemClicked to dispatchToolbarItem, which looks the item up in
 * kTargets and sets the banner, hint, address mode and page. Both the exit item and a close with
 * no tray go through openExitConfirm; accepting that dialog stops the collection page and emits
 * exitRequested(0).
 */
#include "app/window/main_window.h"

#include <array>
#include <optional>

#include <QCloseEvent>
#include <QFrame>
#include <QImage>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include "app/bridge/app_context.h"
#include "app/bridge/gbk_qstring.h"
#include "app/collection/collection_page.h"
#include "app/pages/help_page.h"
#include "app/pages/settings_page.h"
#include "app/pages/start_page.h"
#include "app/pages/web_browser_view.h"
#include "app/seams/message_box.h"
#include "app/startup/process_tuning.h"
#include "app/window/exit_confirm_window.h"
#include "app/window/pictures.h"
#include "itemlist/address_mode.h"
#include "shell/header_toolbar.h"
#include "shell/skin_binding.h"

namespace mirabex::app {
namespace {

// Period of the working-set trim, 3000 ms; the timer does not run until startWorkingSetTrim starts
// it.
constexpr int kTrimPeriodMs = 3000;
// Toolbar item numbers are 1-based in caption order: 6 is "使用帮助" and 7 is "退出系统", which has no
// entry in kTargets.
constexpr int kHelpItem = 6;
constexpr int kExitItem = 7;

// What each toolbar item switches to; mode is empty for the items that keep the address mode.
struct ToolbarTarget {
  int banner;
  const char16_t* hint;
  int page;
  std::optional<AddressMode> mode;
};

// Indexed by item number minus one, so item 3 ("列表采集") reads kTargets[2]: banner 3, the collection
// page and Category mode.
constexpr std::array<ToolbarTarget, 6> kTargets{{
    {1, u"", MainWindow::StartPageIndex, std::nullopt},
    {2, u"【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个",
     MainWindow::CollectionPageIndex, AddressMode::SingleItem},
    {3, u"【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集",
     MainWindow::CollectionPageIndex, AddressMode::Category},
    {4, u"【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集",
     MainWindow::CollectionPageIndex, AddressMode::Shop},
    {5, u"可以对采集的一些信息进行设置", MainWindow::SettingsPageIndex, std::nullopt},
    {6, u"", MainWindow::HelpPageIndex, std::nullopt},
}};

// Picture loads go through here so the resources are registered first; a path that is not there
// yields a null image, which callers check.
QImage picture(const QString& path) {
  usePictures();
  return QImage(path);
}

}  // namespace

MainWindow::MainWindow(AppContext& context, shell::SkinBinding& skin, QWidget* parent)
    : QMainWindow(parent), m_context(context), m_skin(skin), m_tint(std::make_unique<shell::SkinTint>(skin)) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Mirabex V3.01 "));
  const QImage icon = picture(QStringLiteral(":/pictures/icon.png"));
  if (!icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  // Laid out to the pixel, with the tint sliders beyond the right edge: a larger window would only
  // show empty space and those sliders.
  setFixedSize(703, 668);

  QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
  help->setObjectName(QStringLiteral("帮助菜单"));
  // The same page as the toolbar's "使用帮助".
  connect(help->addAction(QStringLiteral("使用帮助")), &QAction::triggered, this,
          [this] { dispatchToolbarItem(kHelpItem); });
  connect(help->addAction(QStringLiteral("关于")), &QAction::triggered, this, &MainWindow::openAbout);

  auto* client = new QWidget(this);
  setCentralWidget(client);

  m_toolbar = new shell::HeaderToolbar(client);
  m_toolbar->setObjectName(QStringLiteral("透明标签3"));
  m_toolbar->setGeometry(0, 0, 736, 64);

  auto* separator = new QFrame(client);
  separator->setObjectName(QStringLiteral("画板3"));
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  separator->setGeometry(0, 64, 755, 2);

  m_bannerStrip = new QLabel(client);
  m_bannerStrip->setObjectName(QStringLiteral("画板8"));
  m_bannerStrip->setGeometry(-1, 65, 704, 38);
  m_bannerStrip->setAutoFillBackground(true);
  m_hint = new QLabel(m_bannerStrip);
  m_hint->setObjectName(QStringLiteral("透明标签14"));
  m_hint->setGeometry(160, 10, 528, 24);
  m_hint->setAttribute(Qt::WA_TranslucentBackground);

  m_pages = new QTabWidget(client);
  m_pages->setObjectName(QStringLiteral("高级选择夹1"));
  m_pages->setGeometry(-3, 107, 702, 469);
  // The pages are created without a parent; addTab reparents them to the tab widget, which then
  // owns them.
  m_startPage = new StartPage(context.engine.endpoints().web, nullptr);
  m_collectionPage = new CollectionPage(context, nullptr);
  m_settingsPage = new SettingsPage(context, nullptr);
  m_helpPage = new HelpPage(context.engine.endpoints().web, nullptr);
  m_pages->addTab(m_startPage, QStringLiteral("开始"));
  m_pages->addTab(m_collectionPage, QStringLiteral("采集"));
  m_pages->addTab(m_settingsPage, QStringLiteral("配置"));
  m_pages->addTab(m_helpPage, QStringLiteral("帮助"));

  // Below the pages rather than over their lower part, so that the run's progress never hides
  // the operation log.
  m_statusBar = new QStatusBar(client);
  m_statusBar->setObjectName(QStringLiteral("状态条1"));
  m_statusBar->setSizeGripEnabled(false);
  m_statusBar->setGeometry(0, 576, 723, 20);
  connect(m_collectionPage, &CollectionPage::statusText, m_statusBar, [this](const QString& text) {
    m_statusBar->showMessage(text);
    // The bar is as wide as the window: a longer line is read whole from the tip.
    m_statusBar->setToolTip(text);
  });
  // Called after the connection above, so any statusText it emits already reaches the bar.
  m_collectionPage->refreshStatus();

  buildSliders();

  m_trimTimer = new QTimer(this);
  m_trimTimer->setObjectName(QStringLiteral("内存_优化"));
  m_trimTimer->setInterval(kTrimPeriodMs);
  connect(m_trimTimer, &QTimer::timeout, this, [] { trimWorkingSet(); });

  // Banner 1 goes with the start page at index 0; the hint stays empty, as in kTargets[0].
  setBanner(1);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildSliders() {
  // Beyond the right edge: the tint can be changed by a build that widens the window, not by users.
  struct SliderPlace {
    const char16_t* name;
    int y;
    int maximum;
    int position;
  };
  const std::array<SliderPlace, 3> places{
      {{u"滑块条1", 88, 360, 181}, {u"滑块条2", 113, 200, 101}, {u"滑块条3", 137, 200, 101}}};
  for (std::size_t index = 0; index < places.size(); ++index) {
    auto* slider = new QSlider(Qt::Horizontal, centralWidget());
    slider->setObjectName(QString::fromUtf16(places[index].name));
    slider->setGeometry(760, places[index].y, 125, 20);
    slider->setRange(0, places[index].maximum);
    slider->setValue(places[index].position);
    // The tint is told the slider's 1-based number along with its value.
    const int number = static_cast<int>(index) + 1;
    connect(slider, &QSlider::sliderReleased, this,
            [this, slider, number] { m_tint->sliderReleased(number, slider->value()); });
  }
}

void MainWindow::buildToolbar() {
  static const std::array<const char16_t*, 7> kCaptions{u"开始页面", u"单个采集", u"列表采集", u"店铺采集",
                                                        u"下载配置", u"使用帮助", u"退出系统"};
  const auto item = [this](int number) {
    // The item number selects both toolbar_N.png and kCaptions[N-1], so only 1 to 7 are valid.
    m_toolbar->addItem(picture(QStringLiteral(":/pictures/toolbar_%1.png").arg(number)),
                       QString::fromUtf16(kCaptions[static_cast<std::size_t>(number - 1)]));
  };
  connect(m_toolbar, &shell::HeaderToolbar::itemClicked, this, &MainWindow::dispatchToolbarItem);
  item(1);
  item(2);
  // Requested after items 1 and 2 are in and before items 3 to 7 are added, naming by number the
  // item it follows.
  m_toolbar->addSeparatorAfter(5);
  for (int number = 3; number <= 7; ++number) item(number);
}

void MainWindow::sizeHelpBrowser() { m_helpPage->browser()->resize(700, 440); }

void MainWindow::fixStartupSize() {
  // The height changes from the constructor's 668 to 618 while the width stays 703; the pages'
  // height is set to 466 to match.
  setFixedSize(width(), 618);
  m_pages->resize(m_pages->width(), 466);
}

void MainWindow::setBanner(int banner) {
  m_banner = banner;
  const QImage image = picture(QStringLiteral(":/pictures/banner_%1.png").arg(banner));
  if (image.isNull()) {
    // No picture: a plain strip in the toolbar's colour keeps the hint readable.
    m_bannerStrip->setPixmap(QPixmap());
    // The rule is scoped to the strip's object name so it does not reach the hint label inside it.
    m_bannerStrip->setStyleSheet(QStringLiteral("QLabel#画板8{background:#f3e3da;}"));
    return;
  }
  m_bannerStrip->setPixmap(
      QPixmap::fromImage(image.scaled(704, 38, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

QString MainWindow::hint() const { return m_hint->text(); }

void MainWindow::dispatchToolbarItem(int item) {
  // Exit is handled before the range check because item 7 lies beyond kTargets' six entries.
  if (item == kExitItem) {
    openExitConfirm();
    return;
  }
  // Numbers outside 1 to 6, such as 0 or 8, are ignored and change nothing.
  if (item < 1 || item > static_cast<int>(kTargets.size())) return;
  const ToolbarTarget& target = kTargets[static_cast<std::size_t>(item - 1)];
  setBanner(target.banner);
  m_hint->setText(QString::fromUtf16(target.hint));
  // Items 1, 5 and 6 have no mode and leave the collection page's address mode as it was.
  if (target.mode) m_collectionPage->applyAddressMode(*target.mode);
  m_pages->setCurrentIndex(target.page);
}

void MainWindow::openExitConfirm() {
  // A second request brings the open dialog forward instead of stacking another one; m_exitConfirm
  // becomes null again once that dialog has deleted itself.
  if (m_exitConfirm) {
    m_exitConfirm->raise();
    m_exitConfirm->activateWindow();
    return;
  }
  m_exitConfirm = new ExitConfirmWindow(this);
  // Deleted on close, which clears the QPointer so the next request builds a fresh dialog.
  m_exitConfirm->setAttribute(Qt::WA_DeleteOnClose);
  // Application-modal: it is also opened from the tray while this window is hidden.
  m_exitConfirm->setWindowModality(Qt::ApplicationModal);
  connect(m_exitConfirm, &QDialog::accepted, this, [this] {
    // Collection is stopped before exitRequested is emitted, so it has already been told to halt
    // when the program starts ending.
    m_collectionPage->stopAll();
    emit exitRequested(0);
  });
  m_exitConfirm->show();
}

QString MainWindow::aboutText() {
  return QStringLiteral(
             "<p><b>Mirabex</b> 版本 %1</p>"
             "<p>把宝贝、店铺分类或整个店铺的宝贝采集成淘宝助理可以导入的CSV文件，连同宝贝图片。</p>")
      .arg(QStringLiteral(MIRABEX_VERSION));
}

void MainWindow::openAbout() { MessageBox::about(this, QStringLiteral("关于 Mirabex"), aboutText()); }

// Null while no exit confirmation is open.
ExitConfirmWindow* MainWindow::exitConfirm() const { return m_exitConfirm.data(); }

void MainWindow::startWorkingSetTrim() { m_trimTimer->start(); }

void MainWindow::loadWebPages() {
  m_startPage->loadNews(m_context.engine.http());
  m_helpPage->loadHelp(m_context.engine.http());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close is always ignored: the window is only hidden or the user is asked to confirm, never
  // closed directly.
  event->ignore();
  if (m_trayAvailable) {
    hide();
  } else {
    // With no tray icon a hidden window could never be reached again.
    openExitConfirm();
  }
}

void MainWindow::changeEvent(QEvent* event) {
  // The toolbar is redrawn on each activation change before the base class handles the event.
  if (event->type() == QEvent::ActivationChange) m_toolbar->requestRedraw();
  QMainWindow::changeEvent(event);
}

}  // namespace mirabex::app

#pragma once

#include <QMainWindow>
#include <QPointer>

#include "toolkit/gbk_text.h"

class QLabel;
class QSlider;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace mirabex::shell {
class HeaderToolbar;
class SkinBinding;
class SkinTint;
}  // namespace mirabex::shell

namespace mirabex::app {

struct AppContext;
class CollectionPage;
class ExitConfirmWindow;
class HelpPage;
class SettingsPage;
class StartPage;

// The program's only working window: the header toolbar, the banner strip with its hint line and
// the four pages ("开始", "采集", "配置", "帮助") switched by the toolbar.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  enum Page { StartPageIndex = 0, CollectionPageIndex = 1, SettingsPageIndex = 2, HelpPageIndex = 3 };

  MainWindow(AppContext& context, shell::SkinBinding& skin, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The header toolbar's click: switches banner, hint, page and address mode; 7 asks to exit.
  void dispatchToolbarItem(int item);
  // Adds the seven toolbar items and hands their clicks to the dispatch.
  void buildToolbar();
  // The sizes the window takes while start-up loads its parts: the help page's browser first, then,
  // once the window is about to show, its own fixed height and the pages'.
  void sizeHelpBrowser();
  void fixStartupSize();
  // Banner strip picture: 1 start, 2 single item, 3 list, 4 shop, 5 settings, 6 help.
  void setBanner(int banner);
  int banner() const { return m_banner; }
  QString hint() const;

  // Closing hides the window only where a tray icon can bring it back; elsewhere it asks to exit.
  void setTrayAvailable(bool available) { m_trayAvailable = available; }
  // The modal "退出程序？" window; one at a time.
  void openExitConfirm();
  // "帮助" › "关于": the program's name, version and what it does.
  void openAbout();
  static QString aboutText();
  ExitConfirmWindow* exitConfirm() const;

  void startWorkingSetTrim();
  // News and help pages, fetched off the GUI thread.
  void loadWebPages();

  shell::HeaderToolbar* toolbar() const { return m_toolbar; }
  QTabWidget* pages() const { return m_pages; }
  StartPage* startPage() const { return m_startPage; }
  CollectionPage* collectionPage() const { return m_collectionPage; }
  SettingsPage* settingsPage() const { return m_settingsPage; }
  HelpPage* helpPage() const { return m_helpPage; }

 signals:
  // "确 定" in the exit confirmation: the program ends with this code.
  void exitRequested(int exitCode);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildSliders();

  AppContext& m_context;
  shell::SkinBinding& m_skin;
  std::unique_ptr<shell::SkinTint> m_tint;
  bool m_trayAvailable = false;
  int m_banner = 1;

  shell::HeaderToolbar* m_toolbar = nullptr;
  QLabel* m_bannerStrip = nullptr;
  QLabel* m_hint = nullptr;
  QTabWidget* m_pages = nullptr;
  StartPage* m_startPage = nullptr;
  CollectionPage* m_collectionPage = nullptr;
  SettingsPage* m_settingsPage = nullptr;
  HelpPage* m_helpPage = nullptr;
  QStatusBar* m_statusBar = nullptr;
  QTimer* m_trimTimer = nullptr;
  // Cleared by Qt when the window closes (it deletes itself) or goes with this one.
  QPointer<ExitConfirmWindow> m_exitConfirm;
};

}  // namespace mirabex::app

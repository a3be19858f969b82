#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <QObject>
#include <QString>

#include "app/bridge/app_context.h"
#include "collect/engine_context.h"
#include "itemlist/item_list.h"
#include "settings/live_options.h"
#include "shell/skin_binding.h"
#include "toolkit/clock.h"

namespace mirabex::app {

class AppKeyDialog;
class MainWindow;
class SplashWindow;
class TrayIcon;

struct StartupHooks {
  // Whether the desktop has a notification area; unset asks the platform.
  std::optional<bool> trayAvailable;
  // Sees every change of the splash window (progress value, status line) as it happens.
  std::function<void(int progress, const QString& status)> splashChanged;
  // Pin the process to the first processor once the window is shown.
  bool pinProcessor = true;
};

// The program from its start to its end: builds the engine and the window for a run directory,
// shows the splash while the key pool loads off the GUI thread, then shows the main window.
// The program ends through `ended`: an empty key pool, or "确 定" in the exit confirmation.
class StartupSequence : public QObject {
  Q_OBJECT

 public:
  // `runDirectory` is the folder holding the program (GBK, no trailing separator); it holds
  // options/options.ini and options/network.ini.
  StartupSequence(Text runDirectory, const Clock& clock, StartupHooks hooks = {});
  ~StartupSequence() override;

  // Runs the steps up to the key pool load and returns; the rest follows when the pool is in.
  void start();

  AppContext& context() { return m_context; }
  MainWindow* mainWindow() const { return m_window.get(); }
  SplashWindow* splash() const { return m_splash.get(); }
  TrayIcon* tray() const { return m_tray.get(); }
  bool trayAvailable() const;
  // Open while the seller sets up an app key pair of their own; null otherwise.
  AppKeyDialog* appKeyDialog() const { return m_appKeyDialog; }

 signals:
  // The main window is shown; the program is running.
  void shown();
  // The program ends with this exit code.
  void ended(int exitCode);

 private:
  void keyPoolLoaded(bool loaded);
  // No pool: "确定" ends the program, or the seller sets up a pair of their own.
  void offerOwnAppKey();
  void ownAppKeySaved();
  void showMainWindow();
  // The last run started from this run directory did not finish: offer its list and save path back,
  // so that "开始采集" can continue it.
  void offerToRestoreLastRun();
  void splashStatus(const QString& text);
  void splashProgress(int value);

  Text m_runDirectory;
  const Clock& m_clock;
  StartupHooks m_hooks;
  EngineContext m_engine;
  LiveOptions m_settings;
  ItemList m_list;
  AppContext m_context;
  shell::SkinBinding m_skin;
  std::unique_ptr<MainWindow> m_window;
  std::unique_ptr<SplashWindow> m_splash;
  std::unique_ptr<TrayIcon> m_tray;
  AppKeyDialog* m_appKeyDialog = nullptr;
  // Declared last so that it is joined before anything it uses goes away.
  std::jthread m_poolLoader;
};

}  // namespace mirabex::app

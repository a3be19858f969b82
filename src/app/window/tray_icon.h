#pragma once

#include <QObject>
#include <QString>

class QIcon;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace mirabex::app {

// The notification-area icon of the main window: a left double-click shows the window, the
// menu "系统菜单" offers "显示主面板", "关于软件" and "退出程序".
class TrayIcon : public QObject {
  Q_OBJECT

 public:
  TrayIcon(QWidget* window, const QIcon& icon, QObject* parent);
  ~TrayIcon() override;

  // Shows the icon where the desktop has a notification area.
  void show(bool trayAvailable);
  QMenu* menu() const { return m_menu; }
  QString toolTip() const;
  // What a left double-click on the icon does.
  void activateByDoubleClick();

 signals:
  void exitChosen();

 private:
  QWidget* m_window;
  QMenu* m_menu = nullptr;
  QSystemTrayIcon* m_icon = nullptr;
};

// The tip of the icon: the caption cut to 127 GBK bytes (the notification area's limit), never in
// the middle of a character.
QString trayTip(const QString& caption);

}  // namespace mirabex::app

/*
 * Keeps the main window reachable from the notification area. The menu holds three actions; here
 * only "退出程序" is connected, to exitChosen, and the others are reachable through menu(). A left
 * double-click restores the window, and the tooltip is the window title cut by trayTip.
 */
#include "app/window/tray_icon.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/bridge/gbk_qstring.h"
#include "toolkit/gbk_text.h"

namespace mirabex::app {
namespace {
constexpr std::size_t kTipBytes = 127;
}

QString trayTip(const QString& caption) {
  const Text gbk = toGbk(caption);
  // A caption that already fits is returned unchanged, with no round trip through GBK.
  if (gbk.size() <= kTipBytes) return caption;
  std::size_t end = 0;
  // The caption is walked one whole character at a time. For example, a two-byte character
  // starting at byte 126 would end at 128, past 127, so the cut is made at 126.
  while (end < gbk.size()) {
    const std::size_t width = gbkCharLength(gbk, end);
    if (end + width > kTipBytes) break;
    end += width;
  }
  return fromGbk(gbk.substr(0, end));
}

TrayIcon::TrayIcon(QWidget* window, const QIcon& icon, QObject* parent) : QObject(parent), m_window(window) {
  // The menu is parented to the window, so it is deleted with the window rather than with this
  // object.
  m_menu = new QMenu(window);
  m_menu->setObjectName(QStringLiteral("系统菜单"));
  m_menu->setTitle(QStringLiteral("系统菜单"));
  m_menu->addAction(QStringLiteral("显示主面板"));
  m_menu->addAction(QStringLiteral("关于软件"));
  QAction* exit = m_menu->addAction(QStringLiteral("退出程序"));
  connect(exit, &QAction::triggered, this, &TrayIcon::exitChosen);

  m_icon = new QSystemTrayIcon(icon, this);
  m_icon->setToolTip(trayTip(window->windowTitle()));
  m_icon->setContextMenu(m_menu);
  connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) activateByDoubleClick();
  });
}

// The icon is hidden explicitly so it leaves the notification area when this object goes away.
TrayIcon::~TrayIcon() { m_icon->hide(); }

void TrayIcon::show(bool trayAvailable) {
  if (trayAvailable) m_icon->show();
}

QString TrayIcon::toolTip() const { return m_icon->toolTip(); }

void TrayIcon::activateByDoubleClick() {
  // showNormal brings the window back whether it was hidden or minimised.
  m_window->showNormal();
  m_window->activateWindow();
}

}  // namespace mirabex::app

/*
 * Builds the help page, a toolbar and a browser view at fixed positions. loadHelp shows the page
 * shipped with the program when no web host is set; otherwise it loads /qelthelp.html from that
 * host through the given HTTP client.
 */
#include "app/pages/help_page.h"

#include <QToolBar>

#include "app/pages/shipped_pages.h"
#include "app/pages/start_page.h"
#include "app/pages/web_browser_view.h"

namespace mirabex::app {

HelpPage::HelpPage(const Text& webHost, QWidget* parent) : QWidget(parent), m_webHost(webHost) {
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("工具条3"));
  toolbar->setGeometry(3, 1, 703, 28);

  m_browser = new WebBrowserView(this);
  m_browser->setObjectName(QStringLiteral("超文本浏览框2"));
  m_browser->setGeometry(1, 28, 700, 361);
}

void HelpPage::loadHelp(const HttpClient& http) {
  if (m_webHost.empty()) {
    m_browser->showShippedPage(shippedHelpPage());
    return;
  }
  m_browser->load(http, webAddress(m_webHost, "/qelthelp.html"));
}

}  // namespace mirabex::app

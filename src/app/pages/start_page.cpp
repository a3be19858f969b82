#include "app/pages/start_page.h"

#include <QDesktopServices>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include "app/bridge/gbk_qstring.h"
#include "app/pages/shipped_pages.h"
#include "app/pages/web_browser_view.h"
#include "settings/network_endpoints.h"

namespace mirabex::app {

// A bare web host is reached over https; one that names "http://" keeps it.
Text webAddress(const Text& webHost, const char* path) { return serverBaseUrl(webHost) + path; }

StartPage::StartPage(const Text& webHost, QWidget* parent) : QWidget(parent), m_webHost(webHost) {
  auto* description = new QPlainTextEdit(this);
  description->setObjectName(QStringLiteral("编辑框7"));
  description->setGeometry(18, 21, 288, 240);
  description->setReadOnly(true);
  description->setPlainText(QStringLiteral(
      "1、Mirabex能批量复制淘宝上任何宝贝，让广大店主快速开店，每秒钟复制1-5个宝贝，快速稳定，"
      "让您把更多的时间放在如何发展店铺上。\n\n"
      "2、淘宝宝贝复制，完全傻瓜操作，使用极其简便：地址栏中输入被下载宝贝或店铺或分类的地址，"
      "点击“添加到列表”便可以看到效果，点击“开始采集”便可下载完整宝贝信息。\n\n"
      "3、可以复制任意淘宝店铺宝贝，数据准确。支持多种复制方式 1：单个采集 2：按列表采集 3：按店铺采集。"));

  m_news = new WebBrowserView(this);
  m_news->setObjectName(QStringLiteral("超文本浏览框1"));
  m_news->setGeometry(312, 21, 384, 240);

  auto* guide = new QPushButton(QStringLiteral("使用说明"), this);
  guide->setObjectName(QStringLiteral("按钮2"));
  guide->setGeometry(504, 340, 96, 32);
  connect(guide, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl(fromGbk(webAddress(m_webHost, "/qelthelp.html")))); });

  auto* line = new QFrame(this);
  line->setObjectName(QStringLiteral("外形框1"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(15, 384, 672, 2);

  // Without a web host the help that ships with the program is on the help page; there is nothing
  // for the system's browser to open.
  guide->setVisible(!m_webHost.empty());
}

void StartPage::loadNews(const HttpClient& http) {
  if (m_webHost.empty()) {
    m_news->showShippedPage(shippedNewsPage());
    return;
  }
  m_news->load(http, webAddress(m_webHost, "/news.html"));
}

}  // namespace mirabex::app

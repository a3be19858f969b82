#pragma once

#include <QWidget>

#include "toolkit/gbk_text.h"

namespace mirabex {
class HttpClient;
}

namespace mirabex::app {

class WebBrowserView;

// The "开始" page: the program's description, the news page of the program's web host and the
// "使用说明" button that opens the help page in the system's browser.
class StartPage : public QWidget {
  Q_OBJECT

 public:
  // `webHost` is network.ini's web host (GBK, may carry a port).
  StartPage(const Text& webHost, QWidget* parent);

  // Fetches the news page off the GUI thread.
  void loadNews(const HttpClient& http);
  WebBrowserView* news() const { return m_news; }

 private:
  Text m_webHost;
  WebBrowserView* m_news = nullptr;
};

// "http://" + host + path
Text webAddress(const Text& webHost, const char* path);

}  // namespace mirabex::app

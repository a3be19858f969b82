#pragma once

#include <QWidget>

#include "toolkit/gbk_text.h"

namespace mirabex {
class HttpClient;
}

namespace mirabex::app {

class WebBrowserView;

// The "帮助" page: an empty toolbar over the help page of the program's web host.
class HelpPage : public QWidget {
  Q_OBJECT

 public:
  HelpPage(const Text& webHost, QWidget* parent);

  // Fetches the help page off the GUI thread.
  void loadHelp(const HttpClient& http);
  WebBrowserView* browser() const { return m_browser; }

 private:
  Text m_webHost;
  WebBrowserView* m_browser = nullptr;
};

}  // namespace mirabex::app

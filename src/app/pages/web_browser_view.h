#pragma once

#include <stop_token>
#include <thread>

#include <QTextBrowser>
#include <QUrl>

#include "toolkit/gbk_text.h"

namespace mirabex {
class HttpClient;
}

namespace mirabex::app {

// A fetched page as text: the host may serve GBK or UTF-8, and the page's own declaration decides.
QString webPageText(const Bytes& page);

// A page of the program's web host shown inside the window. The page is fetched with the engine's
// client on a thread of its own, so a slow host never freezes the window; links open in the
// system's browser.
class WebBrowserView : public QTextBrowser {
  Q_OBJECT

 public:
  explicit WebBrowserView(QWidget* parent);
  ~WebBrowserView() override;

  // `http` must outlive this view. A load still running is cancelled.
  void load(const HttpClient& http, const Text& url);
  QUrl address() const { return m_address; }
  // A page that ships with the program, shown as a fetched page would be.
  void showShippedPage(const QString& html);

 signals:
  // The page arrived and is shown (an empty page when the host did not answer).
  void loaded();

 protected:
  // Pictures and style sheets of a remote page are not fetched, and never read from local files.
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  void showPage(const QString& html);

  QUrl m_address;
  std::jthread m_fetch;
};

}  // namespace mirabex::app

/*
 * Shows a page of the program's web host inside a QTextBrowser. load records the address, then
 * fetches on a background jthread with a timeout and a stop token, decodes the page by its
 * declared charset, and passes the HTML to showPage, which sets it and emits loaded.
 * showShippedPage and the destructor both stop and join any fetch still running before going on.
 */
#include "app/pages/web_browser_view.h"

#include <QDesktopServices>

#include "app/bridge/gbk_qstring.h"
#include "app/bridge/run_in_background.h"
#include "toolkit/http_client.h"
#include "toolkit/text_helpers.h"

namespace mirabex::app {
namespace {
constexpr int kTimeoutSeconds = 20;

}  // namespace

// A UTF-8 page is read as it is, so that characters GBK lacks still show.
QString webPageText(const Bytes& page) {
  if (declaresUtf8(page)) return QString::fromUtf8(page.c_str());
  return fromGbk(page);
}

WebBrowserView::WebBrowserView(QWidget* parent) : QTextBrowser(parent) {
  // Links are not followed inside the view. anchorClicked resolves each link against m_address, so
  // a relative link on a fetched page opens as an absolute one in the system's browser.
  setOpenLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& link) { QDesktopServices::openUrl(m_address.resolved(link)); });
}

WebBrowserView::~WebBrowserView() {
  m_fetch.request_stop();
  if (m_fetch.joinable()) m_fetch.join();
}

void WebBrowserView::load(const HttpClient& http, const Text& url) {
  m_address = QUrl(fromGbk(url));
  // Assigning a new thread stops and joins the previous fetch first.
  m_fetch = runInBackground(
      this,
      [&http, url](std::stop_token stop) {
        HttpRequestOptions options;
        options.timeoutSeconds = kTimeoutSeconds;
        options.cancel = std::move(stop);
        return webPageText(http.fetch(url, options));
      },
      [this](const QString& html) { showPage(html); });
}

void WebBrowserView::showShippedPage(const QString& html) {
  m_fetch.request_stop();
  if (m_fetch.joinable()) m_fetch.join();
  m_address = QUrl();
  showPage(html);
}

void WebBrowserView::showPage(const QString& html) {
  setHtml(html);
  emit loaded();
}

// An empty QVariant for every request means no picture or style sheet is ever loaded.
QVariant WebBrowserView::loadResource(int, const QUrl&) { return {}; }

}  // namespace mirabex::app

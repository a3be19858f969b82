#include "app/pages/web_browser_view.h"

#include <QDesktopServices>

#include "app/bridge/gbk_qstring.h"
#include "toolkit/http_client.h"
#include "toolkit/text_helpers.h"

namespace mirabex::app {
namespace {
constexpr int kTimeoutSeconds = 20;
}

WebBrowserView::WebBrowserView(QWidget* parent) : QTextBrowser(parent) {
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
  m_fetch = std::jthread([this, &http, url](std::stop_token stop) {
    HttpRequestOptions options;
    options.timeoutSeconds = kTimeoutSeconds;
    options.cancel = stop;
    Bytes page = http.fetch(url, options);
    if (stop.stop_requested()) return;
    // The host may serve GBK or UTF-8; the page's own declaration decides.
    DeclaredUtf8ToGbk(page);
    const QString html = fromGbk(page);
    QMetaObject::invokeMethod(
        this, [this, html] { showPage(html); }, Qt::QueuedConnection);
  });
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

QVariant WebBrowserView::loadResource(int, const QUrl&) { return {}; }

}  // namespace mirabex::app

// A fetched page is decoded as it declares itself, without losing what GBK cannot hold.

#include <QTest>

#include "app/pages/web_browser_view.h"

using mirabex::Bytes;
using mirabex::app::webPageText;

class WebBrowserViewTest : public QObject {
  Q_OBJECT

 private slots:
  void pageTextFollowsTheDeclaration_data();
  void pageTextFollowsTheDeclaration();
};

void WebBrowserViewTest::pageTextFollowsTheDeclaration_data() {
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<QString>("expected");
  const QByteArray utf8Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // "😀" and "한" have no GBK form: a detour through GBK would turn them into question marks.
  QTest::newRow("UTF-8 with characters GBK lacks")
      << utf8Head + QStringLiteral("<p>价格 😀 한</p>").toUtf8()
      << QString::fromUtf8(utf8Head) + QStringLiteral("<p>价格 😀 한</p>");
  QTest::newRow("GBK without a declaration")
      << QByteArray("<p>\xBC\xDB\xB8\xF1</p>") << QStringLiteral("<p>价格</p>");
}

void WebBrowserViewTest::pageTextFollowsTheDeclaration() {
  QFETCH(QByteArray, page);
  QFETCH(QString, expected);
  QCOMPARE(webPageText(Bytes(page.constData(), static_cast<std::size_t>(page.size()))), expected);
}

QTEST_MAIN(WebBrowserViewTest)
#include "web_browser_view_test.moc"

/*
 * Two checks on the toolbar's pictures. The first loads every picture from the resources and
 * checks its size and whether its top-left pixel is fully transparent. The second builds a
 * HeaderToolbar from the seven toolbar pictures and their captions, shows it, and uses QTest mouse
 * events to put one item into a state: plain, hover, pressed or selected. It then saves a grab of
 * the toolbar under the screenshot folder, with a file name made from the row's data tag.
 */
#include <QDir>
#include <QImage>
#include <QTest>

#include "shell/header_toolbar.h"

using mirabex::shell::HeaderToolbar;

class ToolbarScreenshotsTest : public QObject {
  Q_OBJECT

 private slots:
  void picturesAreThereAtTheirSizes_data();
  void picturesAreThereAtTheirSizes();
  void writesTheToolbarInItsFourLooks_data();
  void writesTheToolbarInItsFourLooks();
};

void ToolbarScreenshotsTest::picturesAreThereAtTheirSizes_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<bool>("transparentCorner");
  // toolbar_1 is the only toolbar picture at 256 × 256; the other six are 128 × 128.
  for (int i = 1; i <= 7; ++i)
    QTest::addRow("toolbar %d", i) << QStringLiteral(":/pictures/toolbar_%1.png").arg(i)
                                   << (i == 1 ? QSize(256, 256) : QSize(128, 128)) << true;
  for (int i = 1; i <= 6; ++i)
    QTest::addRow("banner %d", i) << QStringLiteral(":/pictures/banner_%1.png").arg(i) << QSize(695, 38) << false;
  QTest::newRow("splash") << QStringLiteral(":/pictures/splash.png") << QSize(460, 280) << false;
  QTest::newRow("icon") << QStringLiteral(":/pictures/icon.png") << QSize(256, 256) << true;
  QTest::newRow("exit") << QStringLiteral(":/pictures/exit.png") << QSize(48, 48) << true;
}

void ToolbarScreenshotsTest::picturesAreThereAtTheirSizes() {
  QFETCH(QString, path);
  QFETCH(QSize, size);
  QFETCH(bool, transparentCorner);
  const QImage picture(path);
  QVERIFY2(!picture.isNull(), qPrintable(path));
  QCOMPARE(picture.size(), size);
  // Pictures drawn over a coloured toolbar or a desktop need their corners clear; banners and the
  // splash are opaque throughout.
  QCOMPARE(picture.pixelColor(0, 0).alpha() == 0, transparentCorner);
}

void ToolbarScreenshotsTest::writesTheToolbarInItsFourLooks_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("item");
  QTest::newRow("plain") << "none" << 1;
  QTest::newRow("hover") << "move" << 3;
  QTest::newRow("pressed") << "press" << 4;
  QTest::newRow("selected") << "click" << 6;
}

void ToolbarScreenshotsTest::writesTheToolbarInItsFourLooks() {
  QFETCH(QString, action);
  QFETCH(int, item);
  // One caption per toolbar picture, in the same order; caption i − 1 goes with toolbar_i.png.
  const QStringList captions = {QStringLiteral("开始页面"), QStringLiteral("单个采集"), QStringLiteral("列表采集"),
                                QStringLiteral("店铺采集"), QStringLiteral("下载配置"), QStringLiteral("使用帮助"),
                                QStringLiteral("退出系统")};
  HeaderToolbar toolbar(nullptr);
  // A fixed 736 × 64 geometry gives all four screenshots the same size.
  toolbar.setGeometry(0, 0, 736, 64);
  for (int i = 1; i <= 7; ++i) {
    if (i == 3) toolbar.addSeparatorAfter(5);
    toolbar.addItem(QImage(QStringLiteral(":/pictures/toolbar_%1.png").arg(i)), captions[i - 1]);
  }
  toolbar.show();
  // Mouse events and grab need the toolbar to be on screen; if it never appears, the test fails
  // here rather than saving an empty picture.
  QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
  const QPoint centre = toolbar.itemRect(item).center();
  // Every action except "none" starts with a move, so a press or click arrives at an item the
  // pointer is already over.
  if (action != QStringLiteral("none")) QTest::mouseMove(&toolbar, centre);
  if (action == QStringLiteral("press")) QTest::mousePress(&toolbar, Qt::LeftButton, {}, centre);
  if (action == QStringLiteral("click")) {
    QTest::mouseClick(&toolbar, Qt::LeftButton, {}, centre);
    // The pointer is moved away to (720, 30), inside the 736-wide toolbar, so the picture shows
    // item 6 selected without a hover on top.
    QTest::mouseMove(&toolbar, QPoint(720, 30));
  }

  // MIRABEX_SCREENSHOT_DIR must be defined as a string when the test is compiled; mkpath creates
  // the folder if it is missing.
  const QString folder = QStringLiteral(MIRABEX_SCREENSHOT_DIR);
  QVERIFY(QDir().mkpath(folder));
  const QString path =
      QDir(folder).filePath(QStringLiteral("toolbar_%1.png").arg(QLatin1String(QTest::currentDataTag())));
  QVERIFY2(toolbar.grab().save(path), qPrintable(path));
}

QTEST_MAIN(ToolbarScreenshotsTest)
#include "toolbar_screenshots_test.moc"

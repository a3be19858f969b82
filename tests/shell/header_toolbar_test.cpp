/*
 * Qt Test checks of the header toolbar's hit testing, selection, hover and painting. Each test
 * builds a fresh 736x64 toolbar of seven captioned items with a separator, and records itemClicked
 * indices both in a list and through QSignalSpy. Items are numbered from 1, and 0 means no item.
 * Geometry and looks are checked by reading the red channel of grabbed pixels against the
 * background blended with white or black at a given alpha. The last test checks that the caption
 * font covers every caption character.
 */
#include <cstdlib>

#include <QFontDatabase>
#include <QPainter>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>

#include "shell/header_toolbar.h"
#include "shell/toolbar_item_painter.h"

using mirabex::shell::HeaderToolbar;
using mirabex::shell::ToolbarItemPainter;

namespace {

// Red is 179, so a probe equal to this colour means nothing was drawn there.
const QColor kBackground(179, 71, 24);
const QStringList kCaptions = {QStringLiteral("开始页面"), QStringLiteral("单个采集"), QStringLiteral("列表采集"),
                               QStringLiteral("店铺采集"), QStringLiteral("下载配置"), QStringLiteral("使用帮助"),
                               QStringLiteral("退出系统")};

// A picture that leaves the probed columns of an item alone: a dark disc in the middle.
QImage disc() {
  QImage picture(128, 128, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(40, 20, 10));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(24, 24, 80, 80));
  return picture;
}

// Built in the order the window builds it: two items, the separator, the other five.
struct Toolbar {
  // addSeparatorAfter is called once, between the second and third addItem calls. The hit-test
  // rows show its gap at x=352, between items 5 and 6.
  Toolbar() : widget(nullptr) {
    widget.setGeometry(0, 0, 736, 64);
    QObject::connect(&widget, &HeaderToolbar::itemClicked, [this](int index) { calls.append(index); });
    for (int i = 0; i < kCaptions.size(); ++i) {
      if (i == 2) widget.addSeparatorAfter(5);
      widget.addItem(disc(), kCaptions[i]);
    }
    widget.show();
  }
  // Grabs the whole widget on every call, so the pixel reflects the latest paint.
  QColor pixel(int x, int y) { return widget.grab().toImage().pixelColor(x, y); }
  QPoint centre(int index) const { return widget.itemRect(index).center(); }

  HeaderToolbar widget;
  QList<int> calls;
};

// The red channel of white or black at `alpha` laid over `red`.
int over(double red, int white, int alpha) { return qRound(red + ((white ? 255 : 0) - red) * alpha / 255.0); }

}  // namespace

class HeaderToolbarTest : public QObject {
  Q_OBJECT

 private slots:
  void itemAtFollowsTheItemColumns_data();
  void itemAtFollowsTheItemColumns();
  void startsWithTheFirstItemSelectedAndNothingReported();
  void clicksSelectAndReportNewItemsOnly_data();
  void clicksSelectAndReportNewItemsOnly();
  void hoverFollowsTheMouseAndLeavesGapsAlone();
  void looksArePaintedAtTheirProbes_data();
  void looksArePaintedAtTheirProbes();
  void captionsAreDrawnWithACjkFont();
};

// Items are 65 px wide with 70 px between left edges: item 1 is at 5, item 2 at 75 and item 7 at
// 425 (5 + 6*70). The left edge pixel hits nothing, while left+1 through left+64 hit the item, so
// 70 and 75 return 0. y is not tested, so y=63 and y=-10 still hit item 2.
void HeaderToolbarTest::itemAtFollowsTheItemColumns_data() {
  QTest::addColumn<int>("x");
  QTest::addColumn<int>("y");
  QTest::addColumn<int>("item");
  QTest::newRow("left of the first item") << 2 << 20 << 0;
  QTest::newRow("on the first item's left edge") << 5 << 20 << 0;
  QTest::newRow("just inside the first item") << 6 << 20 << 1;
  QTest::newRow("just inside its right edge") << 69 << 20 << 1;
  QTest::newRow("on its right edge") << 70 << 20 << 0;
  QTest::newRow("in the gap") << 72 << 20 << 0;
  QTest::newRow("on the second item's left edge") << 75 << 20 << 0;
  QTest::newRow("inside the second item") << 76 << 20 << 2;
  QTest::newRow("below the items (y is not tested)") << 100 << 63 << 2;
  QTest::newRow("above the widget") << 100 << -10 << 2;
  QTest::newRow("the separator gap after item 5") << 352 << 20 << 0;
  QTest::newRow("inside the last item") << 489 << 20 << 7;
  QTest::newRow("on the last item's right edge") << 490 << 20 << 0;
  QTest::newRow("beyond the last item") << 700 << 20 << 0;
}

void HeaderToolbarTest::itemAtFollowsTheItemColumns() {
  QFETCH(int, x);
  QFETCH(int, y);
  QFETCH(int, item);
  Toolbar toolbar;
  QCOMPARE(toolbar.widget.itemAt(QPoint(x, y)), item);
  QCOMPARE(toolbar.widget.itemRect(7), QRect(425, 0, 65, 58));
}

void HeaderToolbarTest::startsWithTheFirstItemSelectedAndNothingReported() {
  Toolbar toolbar;
  QSignalSpy clicked(&toolbar.widget, &HeaderToolbar::itemClicked);
  QVERIFY(QTest::qWaitForWindowExposed(&toolbar.widget));
  QCOMPARE(toolbar.widget.itemCount(), 7);
  QCOMPARE(toolbar.widget.selectedItem(), 1);
  QCOMPARE(toolbar.widget.highlightedItem(), 0);
  QVERIFY(toolbar.calls.isEmpty());
  QCOMPARE(clicked.count(), 0);
  // Item 1 carries the selected outline, item 2 none; the separator runs from y = 4 down in the gap.
  QCOMPARE(toolbar.pixel(5, 30).red(), over(kBackground.red(), 0, 60));
  QCOMPARE(toolbar.pixel(75, 30), kBackground);
  QCOMPARE(toolbar.pixel(352, 30).red(), over(kBackground.red(), 0, 80));
  QCOMPARE(toolbar.pixel(352, 2), kBackground);
  QCOMPARE(toolbar.pixel(700, 30), kBackground);
}

void HeaderToolbarTest::clicksSelectAndReportNewItemsOnly_data() {
  // Each click is a press at one x and a release at another.
  QTest::addColumn<QList<QPoint>>("clicks");
  QTest::addColumn<int>("selected");
  QTest::addColumn<QList<int>>("reported");
  QTest::addColumn<int>("releaseY");  // every release's height; the presses are at 30
  QTest::newRow("a new item") << QList<QPoint>{{460, 460}} << 7 << QList<int>{7} << 30;
  QTest::newRow("the selected item") << QList<QPoint>{{40, 40}} << 1 << QList<int>{} << 30;
  // The release position decides: x=250 lies in item 4 (215 to 280), so item 4 is selected
  // although the press was on item 2.
  QTest::newRow("pressed on one item, released on another")
      << QList<QPoint>{{100, 250}} << 4 << QList<int>{4} << 30;
  QTest::newRow("released in a gap") << QList<QPoint>{{100, 72}} << 1 << QList<int>{} << 30;
  QTest::newRow("released beyond the last item") << QList<QPoint>{{460, 600}} << 1 << QList<int>{} << 30;
  // A press dragged off the toolbar and let go over the page below (or the menu bar above) selects nothing.
  QTest::newRow("released 350 px below the item") << QList<QPoint>{{100, 100}} << 1 << QList<int>{} << 380;
  QTest::newRow("released above the toolbar") << QList<QPoint>{{250, 250}} << 1 << QList<int>{} << -20;
  // An exit that was declined: the second click on item 7 does nothing until another item was chosen.
  QTest::newRow("the same item again, then another, then it again")
      << QList<QPoint>{{460, 460}, {460, 460}, {100, 100}, {460, 460}} << 7 << QList<int>{7, 2, 7} << 30;
}

// The mouse moves before each press and release so that hover state follows as it would for a real
// mouse. Afterwards the outline pixel at an item's left x must differ from the background for the
// selected item and for no other.
void HeaderToolbarTest::clicksSelectAndReportNewItemsOnly() {
  QFETCH(QList<QPoint>, clicks);
  QFETCH(int, selected);
  QFETCH(QList<int>, reported);
  QFETCH(int, releaseY);
  Toolbar toolbar;
  QVERIFY(QTest::qWaitForWindowExposed(&toolbar.widget));
  QSignalSpy clicked(&toolbar.widget, &HeaderToolbar::itemClicked);
  for (const QPoint& click : clicks) {
    QTest::mouseMove(&toolbar.widget, QPoint(click.x(), 30));
    QTest::mousePress(&toolbar.widget, Qt::LeftButton, {}, QPoint(click.x(), 30));
    QTest::mouseMove(&toolbar.widget, QPoint(click.y(), releaseY));
    QTest::mouseRelease(&toolbar.widget, Qt::LeftButton, {}, QPoint(click.y(), releaseY));
  }
  QCOMPARE(toolbar.widget.selectedItem(), selected);
  QCOMPARE(toolbar.calls, reported);
  QCOMPARE(clicked.count(), reported.size());
  // The selected outline is on the selected item only.
  for (int i = 1; i <= 7; ++i) {
    const int outline = toolbar.pixel(toolbar.widget.itemRect(i).x(), 30).red();
    QCOMPARE(outline == kBackground.red(), i != selected);
  }
}

void HeaderToolbarTest::hoverFollowsTheMouseAndLeavesGapsAlone() {
  Toolbar toolbar;
  QVERIFY(QTest::qWaitForWindowExposed(&toolbar.widget));
  // Probes the upper half of item 3 (left 145). It must change under hover and return to the
  // background once hover ends.
  const QPoint probe(toolbar.widget.itemRect(3).x() + 6, 8);
  QTest::mouseMove(&toolbar.widget, toolbar.centre(3));
  QCOMPARE(toolbar.widget.highlightedItem(), 3);
  QVERIFY(toolbar.pixel(probe.x(), probe.y()) != kBackground);

  // x=142 lies between item 2's right end at 140 and item 3's left at 145, so hover clears.
  QTest::mouseMove(&toolbar.widget, QPoint(142, 30));  // the gap between items 2 and 3
  QCOMPARE(toolbar.widget.highlightedItem(), 0);
  QCOMPARE(toolbar.pixel(probe.x(), probe.y()), kBackground);

  QTest::mouseMove(&toolbar.widget, toolbar.centre(3));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&toolbar.widget, &leave);
  QCOMPARE(toolbar.widget.highlightedItem(), 0);
  QCOMPARE(toolbar.pixel(probe.x(), probe.y()), kBackground);

  // A full repaint (window activated) draws the same picture.
  QTest::mouseMove(&toolbar.widget, toolbar.centre(5));
  const QImage before = toolbar.widget.grab().toImage();
  toolbar.widget.requestRedraw();
  QCOMPARE(toolbar.widget.grab().toImage(), before);
}

// For example, hover's upper layer, white at 100, gives qRound(179 + 76*100/255) = 209. The
// pressed inner probe applies white at 80 and then white at 71 on that result.
void HeaderToolbarTest::looksArePaintedAtTheirProbes_data() {
  // How the toolbar is brought into the look, the item, and the white (+) or black (-) alpha
  // expected at four probes of the item at x: the upper half (x+6, 8), the lower part (x+5, 50),
  // the inner outline (x+1, 40) and the outer outline (x, 40). A list gives layers in order.
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("item");
  QTest::addColumn<QList<int>>("upper");
  QTest::addColumn<QList<int>>("lower");
  QTest::addColumn<QList<int>>("inner");
  QTest::addColumn<QList<int>>("outer");
  QTest::newRow("plain") << "none" << 2 << QList<int>{} << QList<int>{} << QList<int>{} << QList<int>{};
  QTest::newRow("hover") << "move" << 3 << QList<int>{100} << QList<int>{3} << QList<int>{170} << QList<int>{-60};
  QTest::newRow("pressed") << "press" << 4 << QList<int>{13} << QList<int>{89} << QList<int>{80, 71}
                           << QList<int>{-60};
  QTest::newRow("selected") << "click" << 6 << QList<int>{75} << QList<int>{} << QList<int>{80} << QList<int>{-60};
  QTest::newRow("hover over the selected item")
      << "move" << 1 << QList<int>{75} << QList<int>{} << QList<int>{80} << QList<int>{-60};
}

// Starting from the background red, each layer is blended in turn. A difference of up to 4 is
// tolerated for antialiasing and rounding.
void HeaderToolbarTest::looksArePaintedAtTheirProbes() {
  QFETCH(QString, action);
  QFETCH(int, item);
  Toolbar toolbar;
  QVERIFY(QTest::qWaitForWindowExposed(&toolbar.widget));
  const QPoint centre = toolbar.centre(item);
  if (action != QStringLiteral("none")) QTest::mouseMove(&toolbar.widget, centre);
  if (action == QStringLiteral("press")) QTest::mousePress(&toolbar.widget, Qt::LeftButton, {}, centre);
  if (action == QStringLiteral("click")) QTest::mouseClick(&toolbar.widget, Qt::LeftButton, {}, centre);
  // After the click the mouse moves to x=720, past the last item's end at 490, so the selected
  // look is checked without hover.
  if (action == QStringLiteral("click")) QTest::mouseMove(&toolbar.widget, QPoint(720, 30));

  QFETCH(QList<int>, upper);
  QFETCH(QList<int>, lower);
  QFETCH(QList<int>, inner);
  QFETCH(QList<int>, outer);
  const int x = toolbar.widget.itemRect(item).x();
  const QImage picture = toolbar.widget.grab().toImage();
  const struct {
    const char* name;
    QPoint at;
    QList<int> layers;
  } probes[] = {{"upper", {x + 6, 8}, upper},
                {"lower", {x + 5, 50}, lower},
                {"inner", {x + 1, 40}, inner},
                {"outer", {x, 40}, outer}};
  for (const auto& probe : probes) {
    int expected = kBackground.red();
    for (int layer : probe.layers) expected = over(expected, layer > 0, std::abs(layer));
    const int red = picture.pixelColor(probe.at).red();
    QVERIFY2(std::abs(red - expected) <= 4, qPrintable(QStringLiteral("%1 probe: red %2, expected %3")
                                                           .arg(QLatin1String(probe.name))
                                                           .arg(red)
                                                           .arg(expected)));
  }
}

// The painter's font resolved as a raw font for simplified Chinese must report every caption
// character as supported.
void HeaderToolbarTest::captionsAreDrawnWithACjkFont() {
  const QFont font = ToolbarItemPainter(Qt::white).font();
  const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
  QVERIFY(raw.isValid());
  for (const QString& caption : kCaptions)
    for (QChar c : caption) QVERIFY2(raw.supportsCharacter(c), qPrintable(caption));

  // Missing glyphs would all draw the same box, so two different captions would look alike.
  Toolbar toolbar;
  QVERIFY(QTest::qWaitForWindowExposed(&toolbar.widget));
  const QImage picture = toolbar.widget.grab().toImage();
  auto caption = [&](int index) {
    const QRect item = toolbar.widget.itemRect(index);
    // Takes the caption strip of an item, 17 rows from y=41, across the item's full width.
    return picture.copy(item.x(), 41, item.width(), 17);
  };
  QVERIFY(caption(2) != caption(3));
  // Background blue is 24, so more than 20 pixels with blue above 200 shows that light text was
  // actually drawn in item 2's caption.
  int light = 0;
  const QImage text = caption(2);
  for (int y = 0; y < text.height(); ++y)
    for (int x = 0; x < text.width(); ++x) light += text.pixelColor(x, y).blue() > 200;
  QVERIFY(light > 20);
}

// Creates the application object that widgets need and runs each private slot. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(HeaderToolbarTest)
#include "header_toolbar_test.moc"

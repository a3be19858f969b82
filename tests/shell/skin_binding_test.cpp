/*
 * Checks the skin tint from three sides: the tintedColour function against a table of colours, the
 * application palette that SkinBinding tints, and the SkinTint sliders that set the tint after
 * start-up. init installs a known Window colour before every test, and cleanup puts the saved
 * palette back. Each expectation is therefore computed from m_window, whatever the platform style
 * supplies. Every palette change goes through adjust, which pumps the event loop so widgets have
 * taken the new palette before they are compared. Each binding test calls SkinH_AttachRes before
 * its first tint.
 */
#include <cstdlib>

#include <QApplication>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include "shell/skin_binding.h"

using mirabex::shell::SkinBinding;
using mirabex::shell::SkinTint;
using mirabex::shell::tintedColour;

namespace {

// Widgets learn of a new application palette through posted events.
void adjust(SkinBinding& binding, int hue, int saturation, int brightness) {
  binding.SkinH_AdjustHSV(hue, saturation, brightness);
  QCoreApplication::processEvents();
}

}  // namespace

class SkinBindingTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void tintTurnsHueAndScalesSaturationAndValue_data();
  void tintTurnsHueAndScalesSaturationAndValue();
  void tintsTheApplicationPaletteFromTheUntintedOne();
  void detachedWidgetKeepsItsOwnColours();
  void slidersRetintWithoutTheStartupTint_data();
  void slidersRetintWithoutTheStartupTint();

 private:
  QPalette m_original;
  // The Window colour every test tints from; it is the same colour as the plain rows of the tint
  // table.
  const QColor m_window{200, 100, 50};
};

void SkinBindingTest::init() {
  // Saved so cleanup can undo both the known Window colour and any tint a test leaves behind.
  m_original = QApplication::palette();
  QPalette known = m_original;
  known.setColor(QPalette::Window, m_window);
  QApplication::setPalette(known);
}

// Without this, a tint left by one test would become the base colour of the next.
void SkinBindingTest::cleanup() { QApplication::setPalette(m_original); }

void SkinBindingTest::tintTurnsHueAndScalesSaturationAndValue_data() {
  QTest::addColumn<QColor>("colour");
  QTest::addColumn<int>("hue");
  QTest::addColumn<int>("saturation");
  QTest::addColumn<int>("brightness");
  QTest::addColumn<QColor>("tinted");
  // With zero adjustments the colour must come back unchanged, so tintedColour has no rounding
  // drift of its own beyond the one-step tolerance.
  QTest::newRow("nothing") << QColor(200, 100, 50) << 0 << 0 << 0 << QColor(200, 100, 50);
  QTest::newRow("hue forward") << QColor(255, 0, 0) << 120 << 0 << 0 << QColor(0, 255, 0);
  QTest::newRow("hue backward past 0") << QColor(255, 0, 0) << -120 << 0 << 0 << QColor(0, 0, 255);
  QTest::newRow("hue half a turn") << QColor(255, 0, 0) << 180 << 0 << 0 << QColor(0, 255, 255);
  QTest::newRow("grey has no hue to turn") << QColor(128, 128, 128) << 90 << 0 << 0 << QColor(128, 128, 128);
  // Saturation is scaled by (100 + s) / 100: at -100 every channel rises to the value 200; at -50
  // the minimum goes from 50 to 200 × (1 − 0.375) = 125.
  QTest::newRow("saturation removed") << QColor(200, 100, 50) << 0 << -100 << 0 << QColor(200, 200, 200);
  QTest::newRow("saturation halved") << QColor(200, 100, 50) << 0 << -50 << 0 << QColor(200, 150, 125);
  QTest::newRow("value halved") << QColor(200, 100, 50) << 0 << 0 << -50 << QColor(100, 50, 25);
  // Value is scaled the same way and clamped at 255 with the channel ratios kept: 200 → 255, 100 →
  // 127.5 → 128, 50 → 63.75 → 64.
  QTest::newRow("value doubled, clamped") << QColor(200, 100, 50) << 0 << 0 << 100 << QColor(255, 128, 64);
  QTest::newRow("alpha kept") << QColor(255, 0, 0, 90) << 120 << 0 << 0 << QColor(0, 255, 0, 90);
}

void SkinBindingTest::tintTurnsHueAndScalesSaturationAndValue() {
  QFETCH(QColor, colour);
  QFETCH(int, hue);
  QFETCH(int, saturation);
  QFETCH(int, brightness);
  QFETCH(QColor, tinted);
  const QColor result = tintedColour(colour, hue, saturation, brightness);
  // A difference of one step per channel is allowed, since the HSV round trip rounds. Alpha must
  // match exactly. On failure the message shows the result as #AARRGGBB.
  QVERIFY2(std::abs(result.red() - tinted.red()) <= 1 && std::abs(result.green() - tinted.green()) <= 1 &&
               std::abs(result.blue() - tinted.blue()) <= 1 && result.alpha() == tinted.alpha(),
           qPrintable(result.name(QColor::HexArgb)));
}

void SkinBindingTest::tintsTheApplicationPaletteFromTheUntintedOne() {
  SkinBinding binding;
  binding.SkinH_AttachRes({});
  QWidget plain;
  // The expected colour comes from tintedColour, so the palette is checked against the function
  // tested above rather than against fixed numbers.
  const QColor tinted = tintedColour(m_window, 180, -14, 10);
  adjust(binding, 180, -14, 10);
  // Reading the Inactive group checks that the tint reaches more than the active colours.
  QCOMPARE(QApplication::palette().color(QPalette::Inactive, QPalette::Window), tinted);
  // The widget was created before the tint and has no palette of its own, so it must follow the
  // application palette once events are processed.
  QCOMPARE(plain.palette().color(QPalette::Window), tinted);
  // Tints replace each other; they do not add up.
  adjust(binding, 180, -14, 10);
  QCOMPARE(QApplication::palette().color(QPalette::Window), tinted);
  // A zero tint must give back exactly m_window. This shows the untinted palette is kept as the
  // base and not rebuilt from the tinted one.
  adjust(binding, 0, 0, 0);
  QCOMPARE(QApplication::palette().color(QPalette::Window), m_window);
  QCOMPARE(plain.palette().color(QPalette::Window), m_window);
}

void SkinBindingTest::detachedWidgetKeepsItsOwnColours() {
  SkinBinding binding;
  QWidget window;
  auto* host = new QWidget(&window);
  auto* child = new QWidget(host);
  // The host carries its own WindowText, so the test can check that detaching keeps a widget's own
  // settings as well as the untinted Window colour.
  QPalette own = host->palette();
  own.setColor(QPalette::WindowText, QColor(10, 20, 30));
  host->setPalette(own);
  // The start-up order: the tint comes before the host is detached.
  binding.SkinH_AttachRes({});
  adjust(binding, 180, -14, 10);
  // Detached after a tint is already applied. The host and its child must still show m_window, not
  // the colour of the start-up tint.
  binding.SkinH_DetachEx(host);
  // Hue 0 ends the loop so the last tint differs from the earlier ones only by hue. The window
  // follows every change, while the detached pair never does.
  for (int hue : {90, -45, 0}) {
    adjust(binding, hue, 20, -10);
    QCOMPARE(window.palette().color(QPalette::Window), tintedColour(m_window, hue, 20, -10));
    for (QWidget* detached : {host, child}) {
      QCOMPARE(detached->palette().color(QPalette::Window), m_window);
      QCOMPARE(detached->palette().color(QPalette::WindowText), QColor(10, 20, 30));
    }
  }
}

void SkinBindingTest::slidersRetintWithoutTheStartupTint_data() {
  // The expected values imply hue = position − 181 and saturation or brightness = position − 101.
  // For example, slider 1 at 300 gives 119, and slider 3 at 131 gives 30.
  QTest::addColumn<QList<QPoint>>("releases");  // slider, position
  QTest::addColumn<int>("hue");
  QTest::addColumn<int>("saturation");
  QTest::addColumn<int>("brightness");
  // A single hue release must also reset saturation and brightness to 0, not keep the -14 and 10
  // of the start-up tint.
  QTest::newRow("first release drops the start-up tint") << QList<QPoint>{{1, 300}} << 119 << 0 << 0;
  QTest::newRow("saturation at its middle") << QList<QPoint>{{1, 200}, {3, 131}, {2, 101}} << 19 << 0 << 30;
  // Slider 2 is released twice, and only its last position, 120 → 19, counts.
  QTest::newRow("each slider keeps its last value")
      << QList<QPoint>{{2, 50}, {3, 80}, {2, 120}, {1, 181}} << 0 << 19 << -21;
}

void SkinBindingTest::slidersRetintWithoutTheStartupTint() {
  QFETCH(QList<QPoint>, releases);
  QFETCH(int, hue);
  QFETCH(int, saturation);
  QFETCH(int, brightness);
  SkinBinding binding;
  binding.SkinH_AttachRes({});
  adjust(binding, 180, -14, 10);
  // SkinTint is built after the start-up tint, the same order the binding test above uses.
  SkinTint tint(binding);
  for (const QPoint& release : releases) tint.sliderReleased(release.x(), release.y());
  // Slider releases change the palette, so pending events must run before the widget colours are
  // read.
  QCoreApplication::processEvents();
  QCOMPARE(QList<int>({tint.hue(), tint.saturation(), tint.brightness()}),
           QList<int>({hue, saturation, brightness}));
  // The palette must be the slider tint applied to m_window, not that tint stacked on the start-up
  // one.
  QCOMPARE(QApplication::palette().color(QPalette::Window), tintedColour(m_window, hue, saturation, brightness));
}

QTEST_MAIN(SkinBindingTest)
#include "skin_binding_test.moc"

#pragma once

#include <memory>

#include <QColor>

class QWidget;
class QByteArray;

namespace mirabex::shell {

// `colour` with its hue turned by `hue` degrees and its saturation and value scaled by the given
// percentages (0 leaves a component as it is); alpha is kept.
QColor tintedColour(const QColor& colour, int hue, int saturation, int brightness);

// The calls the program makes of its skin engine. This platform has no such engine: the binding
// tints the application palette by hue, saturation and brightness instead, and a widget detached
// from the skin keeps its own colours. Captions and menu bars are the window manager's and Qt's,
// so the engine's title and menu bar call has nothing to do here and is not made.
class SkinBinding {
 public:
  SkinBinding();
  ~SkinBinding();
  SkinBinding(const SkinBinding&) = delete;
  SkinBinding& operator=(const SkinBinding&) = delete;

  // Takes the skin data (may be empty here) and remembers the application's own palette.
  void SkinH_AttachRes(const QByteArray& skinData);
  // Tints every widget's palette except the detached ones; (0, 0, 0) gives the untinted palette.
  void SkinH_AdjustHSV(int hue, int saturation, int brightness);
  // `widget` keeps its own colours (the untinted ones where it set none), whatever later tints do.
  void SkinH_DetachEx(QWidget* widget);

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

// The three sliders "滑块条1", "滑块条2", "滑块条3": each release sets one component from the
// slider's position and re-tints with all three as they stand (0 for one never moved; the
// start-up tint is not kept).
class SkinTint {
 public:
  explicit SkinTint(SkinBinding& binding) : m_binding(binding) {}
  // slider: 1 hue (position - 181), 2 saturation (position - 101), 3 brightness (position - 101).
  void sliderReleased(int slider, int position);
  int hue() const { return m_hue; }
  int saturation() const { return m_saturation; }
  int brightness() const { return m_brightness; }

 private:
  SkinBinding& m_binding;
  int m_hue = 0;
  int m_saturation = 0;
  int m_brightness = 0;
};

}  // namespace mirabex::shell

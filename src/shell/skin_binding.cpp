/*
 * Applies a hue, saturation and brightness tint to the whole application palette while letting
 * chosen widgets keep their own colours. SkinBinding records the untinted application palette the
 * first time it needs it, and every tint is computed from that palette. SkinH_DetachEx pins a
 * widget to a full copy of its current colours and records it, and each later SkinH_AdjustHSV
 * re-applies the pinned palettes after changing the application palette. SkinTint turns slider
 * positions into the three offsets and forwards them.
 */
#include "shell/skin_binding.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace mirabex::shell {

namespace {

// The colour groups eachColour rewrites; the roles are walked by number up to NColorRoles.
constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Disabled, QPalette::Inactive};

template <typename Change>
QPalette eachColour(const QPalette& source, Change change) {
  QPalette result = source;
  for (QPalette::ColorGroup group : kGroups) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      const auto r = static_cast<QPalette::ColorRole>(role);
      QBrush brush = source.brush(group, r);
      brush.setColor(change(brush.color()));
      // setBrush marks the role as set, which is what makes a widget's palette its own.
      result.setBrush(group, r, brush);
    }
  }
  return result;
}

}  // namespace

QColor tintedColour(const QColor& colour, int hue, int saturation, int brightness) {
  float h = 0;
  float s = 0;
  float v = 0;
  float a = 0;
  colour.toHsv().getHsvF(&h, &s, &v, &a);
  // getHsvF reports h as -1 for colours with no hue, such as greys, and those are left without
  // one; otherwise the shift wraps, so h 0.9 plus 72 degrees gives 0.1.
  if (h >= 0) {
    h = std::fmod(h + static_cast<float>(hue) / 360.0F, 1.0F);
    // fmod keeps the sign of its first operand, so a negative shift can leave h below 0.
    if (h < 0) h += 1.0F;
  }
  // Saturation and brightness are scaled by a percentage and clamped: brightness 50 turns v 0.8
  // into 1.2, which is clamped to 1.
  s = std::clamp(s * (1.0F + static_cast<float>(saturation) / 100.0F), 0.0F, 1.0F);
  v = std::clamp(v * (1.0F + static_cast<float>(brightness) / 100.0F), 0.0F, 1.0F);
  return QColor::fromHsvF(h, s, v, a).toRgb();
}

struct SkinBinding::Private {
  // The palette in force before any tint, taken once.
  std::optional<QPalette> untinted;
  // Pinned widgets with their palettes; a QPointer turns null when its widget is destroyed, and
  // such entries are dropped at the next adjust.
  std::vector<std::pair<QPointer<QWidget>, QPalette>> detached;
};

SkinBinding::SkinBinding() : d(std::make_unique<Private>()) {}
SkinBinding::~SkinBinding() = default;

// Loading a resource resets the baseline to the current application palette; the data argument is
// not read.
void SkinBinding::SkinH_AttachRes(const QByteArray&) { d->untinted = QApplication::palette(); }

void SkinBinding::SkinH_AdjustHSV(int hue, int saturation, int brightness) {
  if (!d->untinted) d->untinted = QApplication::palette();
  // Always from the untinted palette, so that tints replace each other instead of adding up.
  if (hue == 0 && saturation == 0 && brightness == 0) {
    QApplication::setPalette(*d->untinted);
  } else {
    QApplication::setPalette(eachColour(
        *d->untinted, [&](const QColor& colour) { return tintedColour(colour, hue, saturation, brightness); }));
  }
  std::erase_if(d->detached, [](const auto& entry) { return entry.first.isNull(); });
  for (const auto& [widget, palette] : d->detached) {
    // Only a widget whose palette has drifted from its pinned copy is reset.
    if (widget->palette() != palette) widget->setPalette(palette);
  }
}

void SkinBinding::SkinH_DetachEx(QWidget* widget) {
  if (widget == nullptr) return;
  // The widget's own colours: what it set itself, the untinted application colours for the rest.
  const QPalette base = d->untinted ? widget->palette().resolve(*d->untinted) : widget->palette();
  const QPalette own = eachColour(base, [](const QColor& colour) { return colour; });
  widget->setPalette(own);
  // A widget detached again has its pinned palette replaced instead of being listed twice.
  for (auto& entry : d->detached) {
    if (entry.first == widget) {
      entry.second = own;
      return;
    }
  }
  d->detached.emplace_back(widget, own);
}

void SkinTint::sliderReleased(int slider, int position) {
  // Slider positions are offset so that 181 means no hue change and 101 no saturation or
  // brightness change, so brightness position 121 gives +20; any other slider number only
  // re-applies the current tint.
  if (slider == 1) m_hue = position - 181;
  if (slider == 2) m_saturation = position - 101;
  if (slider == 3) m_brightness = position - 101;
  m_binding.SkinH_AdjustHSV(m_hue, m_saturation, m_brightness);
}

}  // namespace mirabex::shell

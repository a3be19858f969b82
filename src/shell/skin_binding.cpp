#include "shell/skin_binding.h"

// Placeholder so the window builds while the binding is written; replaced by the real tint.
namespace mirabex::shell {

struct SkinBinding::Private {};

SkinBinding::SkinBinding() : d(new Private) {}
SkinBinding::~SkinBinding() { delete d; }
void SkinBinding::SkinH_AttachRes(const QByteArray&) {}
void SkinBinding::SkinH_SetTitleMenuBar(QWidget*, int, int, int, int) {}
void SkinBinding::SkinH_AdjustHSV(int, int, int) {}
void SkinBinding::SkinH_DetachEx(QWidget*) {}

void SkinTint::sliderReleased(int slider, int position) {
  if (slider == 1) m_hue = position - 181;
  if (slider == 2) m_saturation = position - 101;
  if (slider == 3) m_brightness = position - 101;
  m_binding.SkinH_AdjustHSV(m_hue, m_saturation, m_brightness);
}

}  // namespace mirabex::shell

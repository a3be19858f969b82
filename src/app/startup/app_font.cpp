/*
 * Sets the application-wide font to CJK families tried in order, ending with sans-serif, at 9
 * points.
 */
#include "app/startup/app_font.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace mirabex::app {

void useCjkFont() {
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Source Han Sans SC"), QStringLiteral("SimSun"), QStringLiteral("sans-serif")});
  font.setPointSize(9);
  QApplication::setFont(font);
}

}  // namespace mirabex::app

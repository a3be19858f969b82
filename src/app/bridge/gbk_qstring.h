#pragma once

#include <QString>

#include "toolkit/gbk_text.h"

namespace mirabex::app {

// The window's only crossing between the engine's GBK texts and Qt's strings.
QString fromGbk(const Text& text);
Text toGbk(const QString& text);

}  // namespace mirabex::app

#pragma once

#include <QString>

namespace mirabex::app {

// The news and help pages that ship with the program, shown when network.ini names no web host.
QString shippedNewsPage();
QString shippedHelpPage();

}  // namespace mirabex::app

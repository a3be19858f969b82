#pragma once

#include <QString>

namespace mirabex::app {

// Why a file could not be written or a folder could not be made, judged from what is at the path
// now, in words a seller can act on.
QString fileWriteFailureReason(const QString& path);
QString folderCreateFailureReason(const QString& path);

}  // namespace mirabex::app
